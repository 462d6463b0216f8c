// Black-box tests of the simulated Payer checkout over HTTP: the result query answers for the most recent
// order only (400 with the null pair before the first), orders are checked like the relay checks them, and
// the knobs (answer late, settle, lose the order's answer, reject, abort, SIMULATOR provider, forced
// answers, login) do what the terminal's tests rely on.
#include <chrono>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "payer_sim_process.hpp"

namespace {

using json = nlohmann::json;
using payersim_test::PayerSimProcess;

struct Reply {
  int status = 0;  // 0: no answer (the connection closed first)
  std::string text;
  json body;
};

// Builds an order the simulator accepts when the document number starts with "TAVRIN-". The
// defaults can be overridden to make an invalid one, such as value 0 or the type "debit".
json order(const std::string& document, double value = 10.5, const std::string& type = "DEBIT") {
  return {{"command", "PAYMENT"}, {"value", value}, {"paymentMethod", "CARD"}, {"paymentType", type},
          {"paymentMethodSubType", "FULL_PAYMENT"}, {"documentNumber", document}};
}

// One simulator process serves all the tests, and each call opens a new client. No connection
// outlives a request, so one that was cut off on purpose cannot disturb the next.
class PayerSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new PayerSimProcess(PAYER_SIM_BIN); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // Needed for more than the orders: a test that logs the operator out leaves that behind, and the
  // tests after it expect to be logged in.
  void SetUp() override { ASSERT_EQ(post("/__sim/reset").status, 200); }

  Reply get(const std::string& path) { return reply(client().Get(path.c_str())); }
  Reply post(const std::string& path, const json& body = json::object()) {
    return reply(client().Post(path.c_str(), body.dump(), "application/json"));
  }
  // Sends the text as it is. The helper above serialises a JSON value and so could never produce a
  // malformed body.
  Reply postText(const std::string& path, const std::string& text) {
    return reply(client().Post(path.c_str(), text, "application/json"));
  }
  json state() { return get("/__sim/state").body; }

  static PayerSimProcess* sim_;

 private:
  httplib::Client client() {
    httplib::Client cli("127.0.0.1", sim_->port());
    // Bounds the wait for an answer at 5 s, so a simulator that stops answering fails the test
    // instead of hanging it.
    cli.set_read_timeout(5, 0);
    return cli;
  }
  static Reply reply(const httplib::Result& r) {
    Reply out;
    // No response at all leaves the defaults, so the status is 0, which no real HTTP answer has.
    if (!r) return out;
    out.status = r->status;
    out.text = r->body;
    // With exceptions switched off, text that is not JSON gives a discarded value instead of
    // throwing. The test of the lost answer asks for exactly that state.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }
};

PayerSimProcess* PayerSim::sim_ = nullptr;

TEST_F(PayerSim, BeforeAnyOrderTheResultQueryAnswers400WithTheNullPair) {
  const Reply result = get("/Client/response");
  EXPECT_EQ(result.status, 400);
  // The raw text is compared, so the order and the spelling of the pair are fixed, not just the
  // two nulls.
  EXPECT_EQ(result.text, R"({"request":null,"statusTransaction":null})");
}

TEST_F(PayerSim, LoginAnswersFalseOnlyWhileNoOperatorIsLoggedIn) {
  EXPECT_NE(get("/Client/login").text, "false");
  ASSERT_EQ(post("/__sim/login", {{"loggedIn", false}}).status, 200);
  EXPECT_EQ(get("/Client/login").text, "false");
  // Without an operator an order gets 401 and, as the next line checks, leaves no trace in the
  // state.
  EXPECT_EQ(post("/Client/request", order("TAVRIN-a")).status, 401);
  EXPECT_TRUE(state()["orders"].empty());
}

TEST_F(PayerSim, AnOrderIsPendingAtTheFirstQueryThenApprovedWithEveryFieldTheTerminalChecks) {
  ASSERT_EQ(post("/Client/request", order("TAVRIN-a", 10.5, "CREDIT")).status, 200);
  // The first query after an order reports PENDING and moves it on, so the order of these two
  // queries matters.
  const json pending = get("/Client/response").body;
  EXPECT_EQ(pending["statusTransaction"], "PENDING");
  // The whole object is compared: the echo holds these three fields and nothing else, so a further
  // field would fail too.
  EXPECT_EQ(pending["request"], json({{"documentNumber", "TAVRIN-a"}, {"command", "PAYMENT"}, {"value", 10.5}}));
  EXPECT_TRUE(pending["idPayer"].is_null());

  const json approved = get("/Client/response").body;
  EXPECT_EQ(approved["statusTransaction"], "APPROVED");
  EXPECT_FALSE(approved["idPayer"].get<std::string>().empty());
  EXPECT_FALSE(approved["authorizerId"].get<std::string>().empty());
  EXPECT_EQ(approved["operationType"], "PAYMENT");
  EXPECT_EQ(approved["value"], 10.5);
  EXPECT_EQ(approved["paymentMethod"], "CARD");
  EXPECT_EQ(approved["paymentType"], "CREDIT");
  // "SIMULATOR" marks a payment that was not a real one. The normal answer must not carry it; a
  // test below asks for it explicitly.
  EXPECT_NE(approved["paymentProvider"], "SIMULATOR");
  // The third query has to match the second field by field, so the ids must not be generated
  // afresh each time.
  EXPECT_EQ(get("/Client/response").body, approved) << "a settled result stays the same";
}

TEST_F(PayerSim, TheResultQueryAnswersForTheMostRecentOrderOnly) {
  ASSERT_EQ(post("/Client/request", order("TAVRIN-a")).status, 200);
  ASSERT_EQ(post("/Client/request", order("TAVRIN-b", 20)).status, 200);
  // Three queries reach past the PENDING answer to the settled one, so neither stage may fall back
  // to the earlier order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/Client/response").body["request"]["documentNumber"], "TAVRIN-b");
  const json s = state();
  EXPECT_EQ(s["latest"], "TAVRIN-b");
  EXPECT_EQ(s["ordersByDocument"], json({{"TAVRIN-a", 1}, {"TAVRIN-b", 1}}));
  // The first order was never the latest when a query came in, so its count stays at 0: queries
  // are charged to the latest order alone.
  EXPECT_EQ(s["orders"][0]["queries"], 0);

  // After this the result query answers as if no order had been placed.
  ASSERT_EQ(post("/__sim/forget").status, 200);
  EXPECT_EQ(get("/Client/response").status, 400);
}

TEST_F(PayerSim, OrdersTheRelayWouldRefuseAreRefusedAndNotKept) {
  json extra = order("TAVRIN-a");
  extra["merchantId"] = "LOJA-1";
  json missing = order("TAVRIN-a");
  missing.erase("paymentMethodSubType");
  // Each body differs from a valid order in one respect, so a wrong 400 or 200 points at a single
  // rule.
  for (const auto& [name, body] : std::vector<std::pair<std::string, json>>{
           {"extra key", extra},
           {"missing key", missing},
           {"no TAVRIN- prefix", order("VENDA-1")},
           {"document over 140 bytes", order("TAVRIN-" + std::string(134, 'x'))},
           {"value 0", order("TAVRIN-a", 0)},
           {"lower-case type", order("TAVRIN-a", 1, "debit")},
       }) {
    EXPECT_EQ(post("/Client/request", body).status, 400) << name;
  }
  EXPECT_EQ(postText("/Client/request", "não é json").status, 400);
  // "TAVRIN-" has 7 bytes, and 133 more make exactly 140. The row above with 134 is one over.
  EXPECT_EQ(post("/Client/request", order("TAVRIN-" + std::string(133, 'x'))).status, 200) << "140 bytes is allowed";
  // The one order kept is the valid one just sent, which proves that none of the refused ones was
  // stored.
  EXPECT_EQ(state()["orders"].size(), 1u);
}

TEST_F(PayerSim, ThePlannedOutcomeOfTheNextOrder) {
  using Case = std::tuple<const char*, json, json>;
  // Gives each round its own document number, so no case repeats an order of the one before.
  int n = 0;
  // The second member is the plan sent to the simulator, the third just the result fields worth
  // checking. The last row shows that written-over fields win even with values a terminal should
  // not accept, such as a blank "idPayer".
  for (const auto& [name, plan, expected] : {
           Case{"reject", {{"outcome", "REJECTED"}}, {{"statusTransaction", "REJECTED"}, {"authorizerId", nullptr}}},
           Case{"abort", {{"outcome", "ABORTED"}}, {{"statusTransaction", "ABORTED"}, {"authorizerId", nullptr}}},
           Case{"the checkout's own simulator", {{"provider", "SIMULATOR"}},
                {{"statusTransaction", "APPROVED"}, {"paymentProvider", "SIMULATOR"}}},
           Case{"fields written over", {{"fields", {{"paymentType", "CREDIT"}, {"idPayer", " "}}}},
                {{"statusTransaction", "APPROVED"}, {"paymentType", "CREDIT"}, {"idPayer", " "}}},
       }) {
    ASSERT_EQ(post("/__sim/next", plan).status, 200) << name;
    // The plan has to be in place first, as it governs the next order and not the current one.
    ASSERT_EQ(post("/Client/request", order("TAVRIN-" + std::to_string(++n))).status, 200);
    get("/Client/response");
    // The query just before used up the PENDING answer, so this one sees the planned outcome.
    const json result = get("/Client/response").body;
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(result[key], value) << name << ": " << key;
  }
}

TEST_F(PayerSim, AnswerLateByQueriesOrUntilSettledOrByTime) {
  // With 3 the first three queries report PENDING and the fourth gives the result.
  ASSERT_EQ(post("/__sim/next", {{"pendingQueries", 3}}).status, 200);
  ASSERT_EQ(post("/Client/request", order("TAVRIN-a")).status, 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/Client/response").body["statusTransaction"], "PENDING");
  EXPECT_EQ(get("/Client/response").body["statusTransaction"], "APPROVED");

  // The value -1 keeps the order pending however often it is asked, until it is settled. Planning
  // a rejection shows that settling reveals the planned outcome and does not simply approve.
  ASSERT_EQ(post("/__sim/next", {{"pendingQueries", -1}, {"outcome", "REJECTED"}}).status, 200);
  ASSERT_EQ(post("/Client/request", order("TAVRIN-b")).status, 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("/Client/response").body["statusTransaction"], "PENDING");
  ASSERT_EQ(post("/__sim/settle").status, 200);
  EXPECT_EQ(get("/Client/response").body["statusTransaction"], "REJECTED");

  // With 0 pending queries, time alone holds the result back, so the immediate query is still
  // PENDING. The 350 ms sleep then outlasts the 300 ms.
  ASSERT_EQ(post("/__sim/next", {{"pendingQueries", 0}, {"pendingMs", 300}}).status, 200);
  ASSERT_EQ(post("/Client/request", order("TAVRIN-c")).status, 200);
  EXPECT_EQ(get("/Client/response").body["statusTransaction"], "PENDING");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(get("/Client/response").body["statusTransaction"], "APPROVED");
}

TEST_F(PayerSim, ALostAnswerStillLeavesTheOrderTaken) {
  ASSERT_EQ(post("/__sim/next", {{"loseAnswer", true}}).status, 200);
  const Reply lost = post("/Client/request", order("TAVRIN-a"));
  // The cut can show in two ways: no response at all, or a status line whose body is missing or
  // broken and so does not parse.
  EXPECT_TRUE(lost.status == 0 || lost.body.is_discarded()) << "the answer's body never arrives";
  // The order counts once although its sender heard nothing, and the result query is the way to
  // find out about it.
  EXPECT_EQ(state()["ordersByDocument"]["TAVRIN-a"], 1);
  EXPECT_EQ(get("/Client/response").body["request"]["documentNumber"], "TAVRIN-a");
}

TEST_F(PayerSim, ForcedAnswersForAPathThenBackToNormal) {
  ASSERT_EQ(post("/Client/request", order("TAVRIN-a")).status, 200);
  // The forced answer copies the one given before any order, so a terminal can be shown "nothing
  // yet" while an order does exist.
  ASSERT_EQ(post("/__sim/fail", {{"path", "/Client/response"}, {"status", 400}, {"count", 2},
                                 {"body", {{"request", nullptr}, {"statusTransaction", nullptr}}}})
                .status,
            200);
  for (int i = 0; i < 2; ++i) {
    const Reply forced = get("/Client/response");
    EXPECT_EQ(forced.status, 400);
    EXPECT_EQ(forced.text, R"({"request":null,"statusTransaction":null})");
  }
  // The third query is past the count of 2 and gets the real answer again; the order was kept all
  // the while.
  EXPECT_EQ(get("/Client/response").status, 200);
  EXPECT_EQ(get("/Client/login").status, 200) << "the knob matched its path only";
}

TEST_F(PayerSim, KnobsRefuseBodiesTheyCannotUse) {
  // Each body is valid JSON with one unusable part: an unknown outcome, a count below -1, fields
  // that are no object, a success status as a failure, a path without its leading slash, no
  // "loggedIn", and a settle with no order to settle.
  for (const auto& [path, body] : std::vector<std::pair<std::string, json>>{
           {"/__sim/next", {{"outcome", "MAYBE"}}},
           {"/__sim/next", {{"pendingQueries", -2}}},
           {"/__sim/next", {{"fields", "x"}}},
           {"/__sim/fail", {{"status", 200}}},
           {"/__sim/fail", {{"path", "Client/response"}}},
           {"/__sim/login", json::object()},
           {"/__sim/settle", json::object()},
       }) {
    EXPECT_EQ(post(path, body).status, 422) << path << " " << body;
  }
  // Text that cannot be parsed gets 400, while the readable but unusable bodies above get 422, so
  // a test's author can tell a typing slip from a wrong value.
  EXPECT_EQ(postText("/__sim/next", "[").status, 400);
}

}  // namespace
