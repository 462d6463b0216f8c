// Strict Base64 decoding in both forms: tables of accepted and refused texts, and every byte value
// through a round trip.
#include <gtest/gtest.h>

#include <optional>

#include "base/base64.hpp"
#include "tests/support/base64.hpp"

namespace tavrin {
namespace {
using tavrin::testing::base64;

// The same bytes in the URL alphabet without padding.
std::string url_form(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

TEST(Base64Strict, AcceptsOnlyCanonicalStandardBase64) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TQ==", std::string("M")},
      {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"+/+/", std::string("\xFB\xFF\xBF", 3)},
      {"TR==", std::nullopt},    // non-zero bits under the padding
      {"TWF=", std::nullopt},
      {"TQ", std::nullopt},      // padding required
      {"TQ=", std::nullopt},
      {"T===", std::nullopt},
      {"=TQ=", std::nullopt},
      {"TQ==TWFu", std::nullopt},  // padding only at the very end
      {"TW=u", std::nullopt},
      {"TWFu ", std::nullopt},
      {" TWFu", std::nullopt},
      {"TW\nFu", std::nullopt},
      {"-_-_", std::nullopt},    // the URL alphabet is not this one
      {"TWF\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text, Base64Form::StandardPadded), c.bytes) << "[" << c.text << "]";
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t n = 0; n < 7; ++n) EXPECT_EQ(decode_base64(base64(all.substr(0, 250 + n)), Base64Form::StandardPadded), all.substr(0, 250 + n));
}

TEST(Base64Strict, AcceptsOnlyCanonicalUnpaddedUrlBase64) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TQ", std::string("M")},
      {"TWE", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"-_-_", std::string("\xFB\xFF\xBF", 3)},
      {"TR", std::nullopt},     // non-zero bits the short group drops
      {"TWF", std::nullopt},
      {"T", std::nullopt},      // one character carries no whole byte
      {"TWFuT", std::nullopt},
      {"TQ==", std::nullopt},   // no padding in this form
      {"TWE=", std::nullopt},
      {"+/+/", std::nullopt},   // the standard alphabet is not this one
      {"TW Fu", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text, Base64Form::UrlUnpadded), c.bytes) << "[" << c.text << "]";
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t n = 0; n < 7; ++n)
    EXPECT_EQ(decode_base64(url_form(base64(all.substr(0, 250 + n))), Base64Form::UrlUnpadded), all.substr(0, 250 + n));
}

}  // namespace
}  // namespace tavrin
