// The local TEF relay: the operation table (method, path, payment order) and the order of the
// checks, as tables of cases.
#include <gtest/gtest.h>

#include "host/command_table.hpp"
#include "host/tef_relay.hpp"

namespace tavrin::host {
namespace {

std::string order(const std::string& replace_key = "", const json& value = nullptr, bool drop = false) {
  json o = {{"value", 12.5},
            {"command", "PAYMENT"},
            {"paymentType", "DEBIT"},
            {"paymentMethod", "CARD"},
            {"documentNumber", "TAVRIN-123"},
            {"paymentMethodSubType", "FULL_PAYMENT"}};
  if (!replace_key.empty()) {
    if (drop) o.erase(replace_key);
    else o[replace_key] = value;
  }
  return o.dump();
}

TEST(TefRelay, AllowsOnlyTheListedOperations) {
  struct Case {
    const char* method;
    std::string path;
    std::optional<std::string> payload;
    bool allowed;
  };
  const Case cases[] = {
      {"GET", "/health", std::nullopt, true},
      {" post ", "/transactions", std::nullopt, true},
      {"post", "/transactions/", std::nullopt, false},
      {"\tGeT\n", "/Client/login", std::nullopt, true},
      {"GET", "/Client/response", std::nullopt, true},
      {"GET", "/client/response", std::nullopt, false},  // paths are case-sensitive
      {"PUT", "/health", std::nullopt, false},
      {"POST", "/health", std::nullopt, false},
      {"GET", "/health/", std::nullopt, false},
      {"POST", "/transactions/abc-123-XYZ/cancel", std::nullopt, true},
      {"POST", "/transactions//cancel", std::nullopt, false},
      {"POST", "/transactions/cancel", std::nullopt, false},
      {"POST", "/transactions/a/b/cancel", std::nullopt, false},
      {"POST", "/transactions/a?b/cancel", std::nullopt, false},
      {"POST", "/transactions/a#b/cancel", std::nullopt, false},
      {"POST", "/transactions/a\\b/cancel", std::nullopt, false},
      {"POST", "/transactions/a\x01" "b/cancel", std::nullopt, false},
      {"POST", "/transactions/a\x7f" "b/cancel", std::nullopt, false},
      {"POST", "/transactions/a\xC2\x85" "b/cancel", std::nullopt, false},  // U+0085, a C1 control
      {"POST", "/transactions/\xC3\xA9/cancel", std::nullopt, true},        // "é" is no control
      {"GET", "/transactions/1/cancel", std::nullopt, false},
      {"POST", "/Client/request", order(), true},
      {"GET", "/Client/request", order(), false},
      {"POST", "/Client/request", std::nullopt, false},
      {"POST", "/Client/request", order("paymentType", "CREDIT"), true},
      {"POST", "/Client/request", order("value", 3), true},
      {"POST", "/Client/request", order("paymentType", "debit"), false},
      {"POST", "/Client/request", order("documentNumber", "PDV-123"), false},
      {"POST", "/Client/request", order("documentNumber", "TAVRIN-"), true},
      {"POST", "/Client/request", order("documentNumber", "TAVRIN-" + std::string(133, 'x')), true},
      {"POST", "/Client/request", order("documentNumber", "TAVRIN-" + std::string(134, 'x')), false},
      {"POST", "/Client/request", order("value", 0), false},
      {"POST", "/Client/request", order("value", -1), false},
      {"POST", "/Client/request", order("value", "12.50"), false},
      {"POST", "/Client/request", order("command", "REFUND"), false},
      {"POST", "/Client/request", order("paymentMethod", "PIX"), false},
      {"POST", "/Client/request", order("paymentMethodSubType", "SPLIT"), false},
      {"POST", "/Client/request", order("merchantId", "42"), false},
      {"POST", "/Client/request", order("documentNumber", nullptr, true), false},
      {"POST", "/Client/request", std::string("[1]"), false},
      {"POST", "/Client/request", std::string("{\"value\": 1e999}"), false},
      {"POST", "/Client/request", std::string("not json"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_tef_operation_allowed(c.method, c.path, c.payload), c.allowed)
        << c.method << " " << c.path << " " << c.payload.value_or("<null>");
}

TEST(TefRelay, ChecksTheOperationBeforeTheEndpointAndForwardsNothingOnThisBuild) {
  auto run = [](const char* method, const char* path, const char* endpoint) {
    return local_tef_request({endpoint, path, method, std::nullopt, std::nullopt, 30});
  };
  EXPECT_EQ(run("DELETE", "/health", "https://evil.example").error(), kTefOperationRefused);
  EXPECT_EQ(run("GET", "/health", "https://127.0.0.1").error(), platform::kTefEndpointNotHttp);
  EXPECT_EQ(run("GET", "/health", "http://10.0.0.1").error(), platform::kTefEndpointNotLocal);
  EXPECT_EQ(run("GET", "/health", "http://localhost:8080/").error(), kTefConnectorUnavailable);
}

TEST(TefRelay, CommandReadsItsArgumentsAndAnswersTheRelayMessage) {
  const auto table = build_command_table();
  const Command* c = table.find("local_tef_request");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, CommandKind::Blocking);
  json args = {{"endpoint", "http://127.0.0.1:6060"}, {"path", "/Client/request"}, {"method", "post"},
               {"token", nullptr}, {"payloadJson", order()}, {"timeoutSeconds", 30}};
  // The relay never touches the store, so a state without a usable store is enough here.
  auto db = LocalDatabase::adopt_unencrypted_for_tests(":memory:", sql::Connection());
  AppState state(std::move(db));
  EXPECT_EQ(table.run(state, "local_tef_request", args).error(), kTefConnectorUnavailable);
  args["timeoutSeconds"] = -1;
  EXPECT_NE(table.run(state, "local_tef_request", args).error().find("timeoutSeconds"), std::string::npos);
  args["timeoutSeconds"] = 5;
  args["token"] = 7;
  EXPECT_NE(table.run(state, "local_tef_request", args).error().find("token"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::host
