// The host's TEF relay with its native connector against the simulated Payer checkout: the three Payer calls
// arrive as the interface sends them, every status comes back as an answer (the 400 with the null pair
// too), a lost answer is a failure while the order was taken, and a refused order never leaves the host.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/tef_connector.hpp"
#include "host/tef_relay.hpp"
#include "payer_sim_process.hpp"

namespace {

using json = nlohmann::json;
using payersim_test::PayerSimProcess;
using tavrin::host::LocalTefRequest;

// A complete order that the relay accepts. Its document number is the key under which the tests
// look the order up in the simulator's state.
const std::string kOrder =
    R"({"command":"PAYMENT","value":10.5,"paymentMethod":"CARD","paymentType":"DEBIT","paymentMethodSubType":"FULL_PAYMENT","documentNumber":"TAVRIN-pag-1"})";

// One simulator process serves the whole suite, and the reset before each test clears the orders
// and the request log that the tests count.
class PayerRelay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new PayerSimProcess(PAYER_SIM_BIN); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { simPost("/__sim/reset", "{}"); }

  // Uses the host name and a trailing slash where the direct calls below use the plain address, so
  // the relay's address rule is exercised on each call.
  static std::string endpoint() { return "http://localhost:" + std::to_string(sim_->port()) + "/"; }

  // Fields are set by name and the token is left unset, as these calls carry none. The method is
  // passed on untouched, so tests can send " POST " or "get" and leave the tidying to the relay.
  auto relay(const std::string& method, const std::string& path, std::optional<std::string> payload = std::nullopt) {
    LocalTefRequest request;
    request.endpoint = endpoint();
    request.path = path;
    request.method = method;
    request.payload_json = std::move(payload);
    request.timeout_seconds = 5;
    return tavrin::host::local_tef_request(request, tavrin::host::native_tef_connector());
  }

  // Asks the simulator directly, past the relay, so that what the checkout received is judged
  // independently of the code under test.
  json simState() {
    httplib::Client cli("127.0.0.1", sim_->port());
    auto r = cli.Get("/__sim/state");
    return r ? json::parse(r->body) : json();
  }
  void simPost(const std::string& path, const std::string& body) {
    httplib::Client cli("127.0.0.1", sim_->port());
    // The result counts as true once an answer has arrived, whatever its status.
    ASSERT_TRUE(cli.Post(path.c_str(), body, "application/json"));
  }

  static PayerSimProcess* sim_;
};

PayerSimProcess* PayerRelay::sim_ = nullptr;

TEST_F(PayerRelay, TheThreeCallsOfACharge) {
  auto login = relay("GET", "/Client/login");
  ASSERT_TRUE(login.ok()) << login.error();
  EXPECT_EQ(login.value().status, 200);
  // The body "false" is how the checkout says that no operator is logged in, still with an answer,
  // so the status alone would not tell.
  EXPECT_NE(login.value().body, "false");

  auto fresh = relay("get", "/Client/response");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  // No order has been placed since the reset. The 400 must come back as an answer with its body
  // intact, because the null pair is what tells "nothing yet" from a real failure.
  EXPECT_EQ(fresh.value().status, 400);
  EXPECT_EQ(fresh.value().body, R"({"request":null,"statusTransaction":null})");

  auto order = relay(" POST ", "/Client/request", kOrder);
  ASSERT_TRUE(order.ok()) << order.error();
  EXPECT_EQ(order.value().status, 200);
  const json received = simState()["orders"][0]["body"];
  // Parsed values are compared, so spacing and key order do not matter, but a changed, lost or
  // added field does.
  EXPECT_EQ(received, json::parse(kOrder));

  // This query is needed: it uses up the one PENDING answer, and only the next one shows the
  // settled result.
  ASSERT_TRUE(relay("GET", "/Client/response").ok()) << "the first query answers PENDING";
  auto approved = relay("GET", "/Client/response");
  ASSERT_TRUE(approved.ok()) << approved.error();
  const json result = json::parse(approved.value().body);
  EXPECT_EQ(result["statusTransaction"], "APPROVED");
  EXPECT_EQ(result["request"]["documentNumber"], "TAVRIN-pag-1");
}

TEST_F(PayerRelay, ALostAnswerIsAFailureButTheOrderWasTaken) {
  // Must come before the order, since the knob applies to the next one placed.
  simPost("/__sim/next", R"({"loseAnswer":true})");
  auto order = relay("POST", "/Client/request", kOrder);
  ASSERT_FALSE(order.ok());
  // To the caller this looks just like a checkout that is switched off, although the next line
  // finds the order recorded once. Sending it again blindly could therefore charge twice.
  EXPECT_EQ(order.error(), tavrin::host::kTefIntegratorUnreachable);
  EXPECT_EQ(simState()["ordersByDocument"]["TAVRIN-pag-1"], 1);
}

TEST_F(PayerRelay, AnOrderTheRelayRefusesNeverReachesTheCheckout) {
  json extra = json::parse(kOrder);
  extra["merchantId"] = "LOJA-1";
  // Four separate reasons for refusal: an unknown key, no body, the wrong method for the order,
  // and a POST to the path that only takes a GET. All of them give the same general error.
  for (const auto& [method, path, payload] : std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
           {"POST", "/Client/request", extra.dump()},
           {"POST", "/Client/request", std::nullopt},
           {"GET", "/Client/request", kOrder},
           {"POST", "/Client/response", kOrder},
       }) {
    auto refused = relay(method, path, payload);
    ASSERT_FALSE(refused.ok()) << method << " " << path;
    EXPECT_EQ(refused.error(), tavrin::host::kTefOperationRefused);
  }
  // The whole request log is checked and not just the orders, so a request that the checkout
  // itself turned down would also show up here.
  EXPECT_TRUE(simState()["requests"].empty());
}

}  // namespace
