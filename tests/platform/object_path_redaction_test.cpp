// The keyring's errors reach the operator without the bus's object paths, and as valid UTF-8.
#include <gtest/gtest.h>
#include <glib.h>

#include "platform/credential_store.hpp"

namespace tavrin::platform {
namespace {

TEST(ObjectPathRedaction, TakesOutEveryBusPathWithItsQuotesAndKeepsTheRest) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // GDBus's own curly quotes go with the path.
      {"Object does not exist at path \u201C/org/freedesktop/secrets/aliases/default\u201D",
       "Object does not exist at path (objeto do chaveiro)"},
      {"No such interface at path '/org/freedesktop/secrets/session/s3'",
       "No such interface at path (objeto do chaveiro)"},
      {"bad \"/org/freedesktop/secrets\" here", "bad (objeto do chaveiro) here"},
      // Paths outside /org/freedesktop, at the end of a sentence, in parentheses, several in one text.
      {"Prompt dismissed at /org/gnome/keyring/Prompt/p2", "Prompt dismissed at (objeto do chaveiro)"},
      {"Prompt dismissed at /org/gnome/keyring/Prompt/p2.", "Prompt dismissed at (objeto do chaveiro)."},
      {"(/org/kde/KWallet) and \u2018/a/b_1\u2019", "((objeto do chaveiro)) and (objeto do chaveiro)"},
      // A quote with no partner stays whole: the text remains valid UTF-8.
      {"at \u201C/org/x/y and more", "at \u201C(objeto do chaveiro) and more"},
      {"at /org/x/y\u201D and more", "at (objeto do chaveiro)\u201D and more"},
      // Not object paths: file paths, a lone slash, a slash inside a word, a path with "//".
      {"cannot open /home/op/.local/share/keyrings", "cannot open /home/op/.local/share/keyrings"},
      {"see /usr/bin/tavrin-pdv now", "see /usr/bin/tavrin-pdv now"},
      {"either / or and/or", "either / or and/or"},
      {"odd //org/x", "odd //org/x"},
      {"sem caminho: ação \u201Cnegada\u201D", "sem caminho: ação \u201Cnegada\u201D"},
  };
  for (const auto& c : cases) {
    const std::string out = redact_object_paths(c.text);
    EXPECT_EQ(out, c.expected) << c.text;
    EXPECT_TRUE(g_utf8_validate(out.c_str(), static_cast<gssize>(out.size()), nullptr)) << c.text << " -> " << out;
  }
}

}  // namespace
}  // namespace tavrin::platform
