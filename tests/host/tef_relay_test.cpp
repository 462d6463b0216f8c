// The local TEF relay: the operation table (method, path, payment order), the order of the checks
// and what reaches the connector, as tables of cases.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/command_table.hpp"
#include "host/tef_connector.hpp"
#include "host/tef_relay.hpp"

namespace tavrin::host {
namespace {

// A loopback port that was free a moment ago (bound, read, released).
int closed_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address leaves the port at 0, which asks the kernel to pick a free one.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // Reads back the port the kernel chose. The length goes in as the buffer size and comes out as
  // the size of the address, hence the variable.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The socket never listened and is closed before the port is handed out, so a connection to it
  // should be refused.
  close(fd);
  return ntohs(addr.sin_port);
}

// Starts from an order the relay accepts and changes at most one key, so a refused case has a
// single cause. A known key is replaced, an unknown one such as "merchantId" is added, and drop
// removes the key and ignores the value.
std::string order(const std::string& replace_key = "", const json& value = nullptr, bool drop = false) {
  json o = {{"value", 12.5},
            {"command", "PAYMENT"},
            {"paymentType", "DEBIT"},
            {"paymentMethod", "CARD"},
            {"documentNumber", "TAVRIN-123"},
            {"paymentMethodSubType", "FULL_PAYMENT"}};
  // The empty default name means "no change" and gives the valid order.
  if (!replace_key.empty()) {
    if (drop) o.erase(replace_key);
    else o[replace_key] = value;
  }
  return o.dump();
}

// A JSON object whose text is exactly `size` bytes long.
std::string big_object(std::size_t size) {
  std::string text = R"({"note":"")" "}";
  // The bare object has 11 bytes and the filler goes in before the closing quote and brace, so a
  // size of 20 inserts 9 letters. Sizes below 11 must not be passed, since the unsigned
  // subtraction would wrap round.
  text.insert(text.size() - 2, size - text.size(), 'x');
  return text;
}

TEST(TefRelay, AllowsOnlyTheListedOperations) {
  struct Case {
    const char* method;
    std::string path;
    std::optional<std::string> payload;
    bool allowed;
  };
  // Methods are trimmed and compared without regard to case, whereas paths must match exactly,
  // down to a trailing slash. A cancellation needs no body, but a transaction and a payment order
  // do. The document number may have 140 bytes: "TAVRIN-" is 7, so 133 more pass and 134 do not.
  // The number 1e999 is well-formed JSON but too large for a double.
  const Case cases[] = {
      {"GET", "/health", std::nullopt, true},
      {" post ", "/transactions", std::string(R"({"amount":12.5,"type":"DEBIT"})"), true},
      // The transaction body: a JSON object of at most 64 KiB.
      {"POST", "/transactions", std::nullopt, false},
      {"POST", "/transactions", std::string("[]"), false},
      {"POST", "/transactions", std::string("\"text\""), false},
      {"POST", "/transactions", std::string("{\"amount\":"), false},
      {"POST", "/transactions", std::string("{}"), true},
      {"POST", "/transactions", big_object(kTefTransactionBodyLimit), true},
      {"POST", "/transactions", big_object(kTefTransactionBodyLimit + 1), false},
      {"post", "/transactions/", std::nullopt, false},
      {"\tGeT\n", "/Client/login", std::nullopt, true},
      {"GET", "/Client/response", std::nullopt, true},
      {"GET", "/client/response", std::nullopt, false},  // paths are case-sensitive
      {"PUT", "/health", std::nullopt, false},
      {"POST", "/health", std::nullopt, false},
      {"GET", "/health/", std::nullopt, false},
      {"POST", "/transactions/abc-123-XYZ/cancel", std::nullopt, true},
      {"POST", "/transactions//cancel", std::nullopt, false},
      {"POST", "/transactions/./cancel", std::nullopt, false},   // dot segments would move the request
      {"POST", "/transactions/../cancel", std::nullopt, false},
      {"POST", "/transactions/.../cancel", std::nullopt, true},  // three dots are a plain id
      {"POST", "/transactions/.a/cancel", std::nullopt, true},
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
      // Each key once: a reader that keeps the last of two equal keys would see a valid order.
      {"POST", "/Client/request", R"({"value":-5,"value":10,"command":"PAYMENT","paymentType":"DEBIT",)"
                                  R"("paymentMethod":"CARD","documentNumber":"TAVRIN-1","paymentMethodSubType":"FULL_PAYMENT"})",
       false},
      {"POST", "/Client/request", R"({"value":10,"command":"PAYMENT","paymentType":"DEBIT","paymentType":"DEBIT",)"
                                  R"("paymentMethod":"CARD","documentNumber":"TAVRIN-1","paymentMethodSubType":"FULL_PAYMENT"})",
       false},
  };
  // The predicate is called directly, without endpoint or connector, so a failure here lies in the
  // operation rules alone.
  for (const auto& c : cases)
    EXPECT_EQ(local_tef_operation_allowed(c.method, c.path, c.payload), c.allowed)
        << c.method << " " << c.path << " " << c.payload.value_or("<null>");
}

TEST(TefRelay, RefusesAPaymentOrderThatRepeatsAKeyNamingTheKey) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> repeated;
  };
  const Case cases[] = {
      {"distinct keys", order(), std::nullopt},
      {"value twice, last one valid", R"({"value":-5,"value":10})", "value"},
      {"first repeat is named", R"({"b":1,"a":2,"a":3,"b":4})", "a"},
      {"escaped spelling of the same key", R"({"value":1,"val\u0075e":2})", "value"},
      {"same key in two objects", R"({"a":{"k":1},"b":{"k":2}})", std::nullopt},
      {"repeat inside a nested object", R"({"a":{"k":1,"k":2}})", "k"},
      {"repeat inside an array's object", R"([{"k":1},{"k":1,"k":1}])", "k"},
      {"keys differ only in case", R"({"value":1,"Value":2})", std::nullopt},
      {"not JSON", R"({"value":1,"value":)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_repeated_key(c.text), c.repeated) << c.what;

  // Counts the calls that get through to the connector's place. A refusal has to leave it at 0,
  // whatever error text the relay returns.
  int forwarded = 0;
  const TefForwarder forward = [&](const std::string&, const LocalTefRequest&) -> Result<LocalTefHttpResponse> {
    ++forwarded;
    return LocalTefHttpResponse{200, "{}"};
  };
  const std::string twice = R"({"value":-5,"value":10,"command":"PAYMENT","paymentType":"DEBIT",)"
                            R"("paymentMethod":"CARD","documentNumber":"TAVRIN-1","paymentMethodSubType":"FULL_PAYMENT"})";
  // The method has a leading blank and lower-case letters, so the check for repeated keys has to
  // apply to the normalised method; comparing the raw text with "POST" would let this order slip
  // past it.
  const auto refused = local_tef_request({"http://127.0.0.1:9090", "/Client/request", " post", std::nullopt, twice, 5}, forward);
  ASSERT_FALSE(refused);
  // The answer names the field, unlike the general refusal kTefOperationRefused, so whoever sent
  // the order can see what to correct.
  EXPECT_EQ(refused.error(), "Ordem de pagamento recusada: o campo \"value\" aparece mais de uma vez");
  EXPECT_EQ(forwarded, 0);
  // The counterpart with distinct keys reaches the same forwarder, which shows that the 0 above
  // came from the refusal and not from a forwarder that is never called.
  EXPECT_TRUE(local_tef_request({"http://127.0.0.1:9090", "/Client/request", "POST", std::nullopt, order(), 5}, forward));
  EXPECT_EQ(forwarded, 1);
}

TEST(TefRelay, ChecksTheOperationBeforeTheEndpointAndForwardsNothingWithoutAConnector) {
  // The forwarder argument is left out, so a request that passes all the checks ends at the
  // missing connector. That makes the last check visible without any network.
  auto run = [](const char* method, const char* path, const char* endpoint) {
    return local_tef_request({endpoint, path, method, std::nullopt, std::nullopt, 30});
  };
  // Operation and endpoint are both unacceptable here, and the operation's error has to win. The
  // next three lines use an allowed operation and get one step further: wrong scheme, then an
  // address that is not local, then no connector.
  EXPECT_EQ(run("DELETE", "/health", "https://evil.example").error(), kTefOperationRefused);
  EXPECT_EQ(run("GET", "/health", "https://127.0.0.1").error(), platform::kTefEndpointNotHttp);
  EXPECT_EQ(run("GET", "/health", "http://10.0.0.1").error(), platform::kTefEndpointNotLocal);
  EXPECT_EQ(run("GET", "/health", "http://localhost:8080/").error(), kTefConnectorUnavailable);
}

TEST(TefRelay, HandsTheConnectorOnlyCheckedRequestsInNormalForm) {
  // Keeps a copy of what the connector was given, so the normalised request can be inspected after
  // the relay has returned.
  std::vector<std::pair<std::string, LocalTefRequest>> forwarded;
  const TefForwarder forward = [&](const std::string& endpoint, const LocalTefRequest& r) -> Result<LocalTefHttpResponse> {
    forwarded.emplace_back(endpoint, r);
    // An unusual status and a body that is not JSON show that the relay hands the connector's
    // answer through instead of making up a 200.
    return LocalTefHttpResponse{418, "bule"};
  };
  auto run = [&](const char* method, const char* path, const char* endpoint) {
    return local_tef_request({endpoint, path, method, "tok", "{}", 7}, forward);
  };
  EXPECT_EQ(run("DELETE", "/health", "http://127.0.0.1:9090").error(), kTefOperationRefused);
  // "{}" is an acceptable transaction body, so the address is the only thing left to refuse.
  EXPECT_EQ(run("post", "/transactions", "http://10.0.0.1").error(), platform::kTefEndpointNotLocal);
  EXPECT_TRUE(forwarded.empty());

  // Method and endpoint arrive untidy: blanks around both, a lower-case method, an upper-case host
  // and a trailing slash.
  const auto answer = run(" post\t", "/transactions/TX-1/cancel", " http://LOCALHOST:9090/tef/ ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 418);
  ASSERT_EQ(forwarded.size(), 1u);
  const auto& [endpoint, sent] = forwarded[0];
  // Blanks and the last slash are gone and the host is in lower case, but the port and the base
  // path "/tef" stay. The slash has to go because the request path brings its own.
  EXPECT_EQ(endpoint, "http://localhost:9090/tef");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/transactions/TX-1/cancel");
  EXPECT_EQ(sent.token, "tok");
  EXPECT_EQ(sent.payload_json, "{}");
  EXPECT_EQ(sent.timeout_seconds, 7);
}

TEST(TefRelay, CommandReadsItsArgumentsAndAnswersTheRelayMessage) {
  const auto table = build_command_table();
  const Command* c = table.find("local_tef_request");
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(c, nullptr);
  // The call may wait on the integrator for its whole time limit, so a change of the command's
  // kind should not go unnoticed.
  EXPECT_EQ(c->kind, CommandKind::Blocking);
  // The order travels as text inside the arguments, so "payloadJson" is a string and not a nested
  // object. Every value here is acceptable; the steps below then spoil one at a time.
  json args = {{"endpoint", "http://127.0.0.1:6060"}, {"path", "/Client/request"}, {"method", "post"},
               {"token", nullptr}, {"payloadJson", order()}, {"timeoutSeconds", 30}};
  // The relay never touches the store, so a state without a usable store is enough here.
  auto db = LocalDatabase::adopt_unencrypted_for_tests(":memory:", sql::Connection());
  AppState state(std::move(db));
  // Nothing listens on the address: the build's connector, when it has one, reports the transport failure.
  args["endpoint"] = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  EXPECT_EQ(table.run(state, "local_tef_request", args).error(),
            native_tef_connector() ? kTefIntegratorUnreachable : kTefConnectorUnavailable);
  args["timeoutSeconds"] = -1;
  // Only the argument's name is looked for in the message, which leaves the rest of the wording
  // free to change.
  EXPECT_NE(table.run(state, "local_tef_request", args).error().find("timeoutSeconds"), std::string::npos);
  // Back to a valid limit first, so that the token is the only bad argument left. A token may be
  // null, as above, but not a number.
  args["timeoutSeconds"] = 5;
  args["token"] = 7;
  EXPECT_NE(table.run(state, "local_tef_request", args).error().find("token"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::host
