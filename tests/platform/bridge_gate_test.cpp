#include "platform/bridge_gate.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::platform {
namespace {

TEST(BridgeGate, AnswersOnlyTheSecretFromADocumentOfTheApplicationsOrigin) {
  const std::string secret(64, 'a');
  struct Case {
    const char* name;
    std::string top, sent;
    bool allowed;
  };
  const Case cases[] = {
      {"the application's page with the secret", "pdv://app/index.html", secret, true},
      {"any path of the origin", "pdv://app/", secret, true},
      {"no secret (a frame inside the page)", "pdv://app/index.html", "", false},
      {"another secret", "pdv://app/index.html", std::string(63, 'a') + "b", false},
      {"a longer secret", "pdv://app/index.html", secret + "a", false},
      {"a prefix of the secret", "pdv://app/index.html", secret.substr(0, 32), false},
      {"top-level document elsewhere", "https://evil.example/", secret, false},
      {"origin as a host prefix", "pdv://app.evil/index.html", secret, false},
      {"origin as a longer host", "pdv://application/", secret, false},
      {"origin without a path", "pdv://app", secret, false},
      {"another scheme, same host", "http://app/index.html", secret, false},
      {"no document yet", "", secret, false},
      {"about:blank", "about:blank", secret, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bridge_message_allowed(c.top, "pdv://app", c.sent, secret), c.allowed) << c.name;
  EXPECT_FALSE(bridge_message_allowed("pdv://app/index.html", "pdv://app", "", "")) << "no secret made yet";
}

TEST(BridgeGate, EachWindowGetsItsOwnUnguessableSecret) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto secret = new_bridge_secret();
    ASSERT_TRUE(secret.ok()) << secret.error();
    EXPECT_EQ(secret->size(), 64u);
    EXPECT_EQ(secret->find_first_not_of("0123456789abcdef"), std::string::npos) << *secret;
    seen.insert(*secret);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace tavrin::platform
