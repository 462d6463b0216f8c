// Black-box tests of the simulated TEF integrator over HTTP: idempotent authorisation, cancellation, the
// knobs (refusal, delay, forced 401/404, late approval, required token), CORS and the state read.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "tef_sim_process.hpp"

namespace {

using tefsim_test::json;
using tefsim_test::TefSimProcess;
using Clock = std::chrono::steady_clock;

// What call() brings back from one request. Without an answer it keeps its defaults: status 0, a
// null body and no headers.
struct Reply {
  int status = 0;  // 0: no answer (transport failure or time-out)
  json body;
  httplib::Headers headers;
};

// Builds the body of an authorisation. Equal arguments give equal bodies, which the replay tests
// rely on; changing the amount or card type under the same key makes a conflicting charge.
json charge(const std::string& key, double amount = 25.9, const std::string& cardType = "CREDIT") {
  return {{"amount", amount}, {"paymentMethod", "CARD"}, {"idempotencyKey", key}, {"saleId", "sale-1"},
          {"cardType", cardType}};
}

// The lookup ignores case, as httplib compares header names that way. A missing header reads as an
// empty string, so comparing it with an expected origin fails without a separate check.
std::string header(const httplib::Headers& headers, const std::string& name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The cast truncates, so 399.9 ms counts as 399 and a lower bound of 400 holds only once the full
// time has passed.
long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs the tests against one simulator process shared by the suite. Transactions, request counts,
// knobs and the required token live in that process, so the reset before each test is what keeps
// the tests independent of each other and of their order.
class TefSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new TefSimProcess(TEF_SIM_BIN); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // A fatal failure here keeps the test body from running on state left by an earlier test.
  void SetUp() override { ASSERT_EQ(sim_->control("/__sim/reset").first, 200); }

  // One request; `readTimeoutMs` is how long this client waits for the answer.
  Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
             httplib::Headers headers = {}, int readTimeoutMs = 10000) {
    httplib::Client cli("127.0.0.1", sim_->port());
    // httplib takes whole seconds and the remaining microseconds: 300 ms becomes 0 and 300000,
    // 10000 ms becomes 10 and 0.
    cli.set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
    // A null body is turned into empty text, since dump() would produce the word "null".
    const std::string text = body.is_null() ? std::string() : body.dump();
    // A method other than GET or OPTIONS is sent as POST. The body goes out with POST only.
    httplib::Result r = method == "GET"       ? cli.Get(path.c_str(), headers)
                        : method == "OPTIONS" ? cli.Options(path.c_str(), headers)
                                              : cli.Post(path.c_str(), headers, text, "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.headers = r->headers;
    // Exceptions are off for this parse: an empty or non-JSON body gives a discarded value, so
    // tests can still check the status, as with the 204 of a preflight.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

  static TefSimProcess* sim_;
};

TefSimProcess* TefSim::sim_ = nullptr;

TEST_F(TefSim, HealthAnswersAndUnknownRoutesAre404) {
  EXPECT_EQ(call("GET", "/health").status, 200);
  // An unknown route must answer with a JSON message as well as the status.
  const Reply missing = call("GET", "/Client/login");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["message"], "Rota não encontrada");
}

// A replayed key must return the stored transaction. The replies alone would not show a second
// charge, so the state is read too: three requests, two transactions.
TEST_F(TefSim, SameKeyAnswersTheSameTransactionAndChargesOnce) {
  const Reply first = call("POST", "/transactions", charge("pay-1"));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_FALSE(first.body.value("transactionId", "").empty());
  EXPECT_FALSE(first.body.value("authorizationCode", "").empty());
  const Reply again = call("POST", "/transactions", charge("pay-1"));
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["transactionId"], first.body["transactionId"]);
  EXPECT_EQ(again.body["authorizationCode"], first.body["authorizationCode"]);
  const Reply other = call("POST", "/transactions", charge("pay-2"));
  EXPECT_NE(other.body["transactionId"], first.body["transactionId"]);

  const json state = sim_->state();
  ASSERT_EQ(state["transactions"].size(), 2u);
  EXPECT_EQ(state["transactions"][0]["idempotencyKey"], "pay-1");
  EXPECT_EQ(state["transactions"][0]["requests"], 2);
  // The inner parentheses are needed because the preprocessor would split the macro's arguments at
  // the commas inside the braces.
  EXPECT_EQ(state["requestsByKey"], (json{{"pay-1", 2}, {"pay-2", 1}}));
}

// Sends six requests with one key at once, to catch a simulator that looks up the key and stores
// the charge in separate steps.
TEST_F(TefSim, ParallelRequestsWithOneKeyMakeOneTransaction) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<std::string> ids(6);
  for (size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] { ids[i] = call("POST", "/transactions", charge("pay-par")).body.value("transactionId", ""); });
  for (auto& t : threads) t.join();
  for (const std::string& id : ids) EXPECT_EQ(id, ids[0]);
  // Equal ids are not enough, as six empty strings would also match; the counts show that all six
  // requests arrived and made one transaction.
  EXPECT_EQ(sim_->state()["transactions"].size(), 1u);
  EXPECT_EQ(sim_->state()["requestsByKey"]["pay-par"], 6);
}

TEST_F(TefSim, AuthorisationRefusesBadRequestsAndAKeyReusedForAnotherCharge) {
  // This charge of 10 is what the last two cases conflict with; without it their key would be new
  // and there would be nothing to answer 409 to.
  ASSERT_EQ(call("POST", "/transactions", charge("pay-1", 10)).status, 200);
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"not JSON", "{", 400},
      {"no key", json{{"amount", 10}, {"paymentMethod", "CARD"}, {"cardType", "DEBIT"}}.dump(), 422},
      {"zero amount", charge("pay-z", 0).dump(), 422},
      {"unknown card type", charge("pay-c", 10, "PIX").dump(), 422},
      {"same key, other amount", charge("pay-1", 11).dump(), 409},
      {"same key, other card type", charge("pay-1", 10, "DEBIT").dump(), 409},
  };
  for (const auto& [name, body, status] : cases) {
    // Posts the text directly instead of using call(), which serialises a json value and so could
    // not send the broken body "{".
    httplib::Client cli("127.0.0.1", sim_->port());
    auto r = cli.Post("/transactions", body, "application/json");
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, status) << name;
    EXPECT_FALSE(json::parse(r->body).value("message", "").empty()) << name;
  }
  // Only the first charge is stored: none of the six refusals leaves a transaction behind.
  EXPECT_EQ(sim_->state()["transactions"].size(), 1u);
}

// Cancelling keeps the transaction in the list and its key stays taken, so a replay gets 409
// rather than the old approval or a new charge.
TEST_F(TefSim, CancelMarksTheTransactionAndAReplayOfItsKeyIsRefused) {
  const std::string id = call("POST", "/transactions", charge("pay-1")).body["transactionId"];
  const Reply cancelled = call("POST", "/transactions/" + id + "/cancel", json::object());
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, (json{{"transactionId", id}, {"status", "CANCELLED"}}));
  EXPECT_EQ(sim_->state()["transactions"][0]["status"], "CANCELLED");
  EXPECT_EQ(call("POST", "/transactions", charge("pay-1")).status, 409);
  EXPECT_EQ(call("POST", "/transactions/NAO-EXISTE/cancel", json::object()).status, 404);
  // An encoded "/" reaches the integrator as part of the id.
  const Reply encoded = call("POST", "/transactions/NSU%2F12/cancel", json::object());
  EXPECT_EQ(encoded.status, 404);
  // The 404 would also fit a route that did not match, so the logged target is checked to show
  // that "%2F" arrived still encoded.
  EXPECT_EQ(sim_->state()["requests"].back()["target"], "/transactions/NSU%2F12/cancel");
}

// The count goes 2, still 2 after the replay of pay-old, 1 after pay-1 and 0 after pay-2, so the
// second try of pay-1 is approved.
TEST_F(TefSim, RefuseNextDeclinesNewChargesOnlyAndIsUsedUp) {
  ASSERT_EQ(call("POST", "/transactions", charge("pay-old")).status, 200);
  ASSERT_EQ(sim_->control("/__sim/refuse", {{"count", 2}}).first, 200);
  // An existing charge is still answered as it was: the knob acts on new authorisations.
  EXPECT_EQ(call("POST", "/transactions", charge("pay-old")).status, 200);
  const Reply declined = call("POST", "/transactions", charge("pay-1"));
  EXPECT_EQ(declined.status, 402);
  EXPECT_EQ(declined.body["message"], "Transação negada pelo emissor (simulador)");
  EXPECT_EQ(call("POST", "/transactions", charge("pay-2")).status, 402);
  // A declined key may be charged on a later attempt.
  EXPECT_EQ(call("POST", "/transactions", charge("pay-1")).status, 200);
  const json state = sim_->state();
  // pay-old and pay-1 are stored, the declined pay-2 is not. Requests are counted even when
  // declined, hence 2 for pay-1.
  EXPECT_EQ(state["transactions"].size(), 2u);
  EXPECT_EQ(state["requestsByKey"]["pay-1"], 2);
  EXPECT_EQ(state["pending"]["refuse"], 0);
}

// Each round arms one forced answer, sees it given, then sends the same charge again and expects
// it to pass. The cases cover an exact path, no path and a pattern ending in "*", which also
// matches "/transactions" itself.
TEST_F(TefSim, ForcedStatusesAnswerWithoutTouchingTheIntegrator) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {401, "/transactions", "Token do integrador inválido"},
      {404, "", "Falha simulada pelo integrador TEF"},
      {503, "/transactions*", "Falha simulada pelo integrador TEF"},
  };
  for (const auto& [status, path, message] : cases) {
    json knob = {{"status", status}};
    if (!path.empty()) knob["path"] = path;
    ASSERT_EQ(sim_->control("/__sim/fail", knob).first, 200);
    // The probe runs only when the knob names a path that /health does not match; otherwise it
    // could use up the single forced answer meant for the charge below.
    if (!path.empty()) {
      EXPECT_EQ(call("GET", "/health").status, 200) << "other paths pass: " << status;
    }
    const Reply forced = call("POST", "/transactions", charge("pay-f"));
    EXPECT_EQ(forced.status, status);
    EXPECT_EQ(forced.body["message"], message);
    EXPECT_EQ(call("POST", "/transactions", charge("pay-f")).status, 200) << "used up after one: " << status;
    // The rounds reuse the key pay-f, so the reset makes it a new charge again for the next case.
    ASSERT_EQ(sim_->control("/__sim/reset").first, 200);
  }
}

TEST_F(TefSim, DelayHoldsTheNextRequestsOnly) {
  // With a count of 1 and a path, only the first /health request below is held.
  ASSERT_EQ(sim_->control("/__sim/delay", {{"count", 1}, {"delayMs", 400}, {"path", "/health"}}).first, 200);
  auto start = Clock::now();
  EXPECT_EQ(call("GET", "/health").status, 200);
  EXPECT_GE(millisSince(start), 400);
  start = Clock::now();
  EXPECT_EQ(call("GET", "/health").status, 200);
  // The limit lies below the 400 ms delay, so a second held request would fail here, while a slow
  // machine still has some room.
  EXPECT_LT(millisSince(start), 300);
}

// Covers an approval the client never hears of: the simulator answers after 1500 ms, but this
// client stops waiting after 300 ms and gets status 0.
TEST_F(TefSim, LateApprovalIsRecordedWhileTheClientHasGivenUp) {
  ASSERT_EQ(sim_->control("/__sim/approve-late", {{"delayMs", 1500}}).first, 200);
  const Reply gaveUp = call("POST", "/transactions", charge("pay-late"), {}, 300);
  EXPECT_EQ(gaveUp.status, 0);
  // Read right after the client gives up, well before the delayed answer is due, so the approval
  // has to be stored before the wait and not after it.
  const json state = sim_->state();
  ASSERT_EQ(state["transactions"].size(), 1u);
  EXPECT_EQ(state["transactions"][0]["status"], "APPROVED");
  // The operator's retry with the same key gets that approval at once, not a second charge.
  const auto start = Clock::now();
  const Reply retry = call("POST", "/transactions", charge("pay-late"));
  // Staying under 1000 ms, against a delay of 1500 ms, shows that the retry is not held again.
  EXPECT_LT(millisSince(start), 1000);
  EXPECT_EQ(retry.status, 200);
  EXPECT_EQ(retry.body["transactionId"], state["transactions"][0]["transactionId"]);
  EXPECT_EQ(sim_->state()["transactions"].size(), 1u);
}

// A missing token and a wrong one are both refused. The control and state calls carry no token
// here, so they have to stay reachable while one is required.
TEST_F(TefSim, ARequiredTokenRefusesOtherCallersUntilReset) {
  ASSERT_EQ(sim_->control("/__sim/token", {{"token", "tok-1"}}).first, 200);
  EXPECT_EQ(call("GET", "/health").status, 401);
  EXPECT_EQ(call("GET", "/health", nullptr, {{"Authorization", "Bearer outro"}}).status, 401);
  EXPECT_EQ(call("GET", "/health", nullptr, {{"Authorization", "Bearer tok-1"}}).status, 200);
  EXPECT_EQ(call("POST", "/transactions", charge("pay-t")).status, 401);
  // The refused charge is stopped before it can create a transaction.
  EXPECT_TRUE(sim_->state()["transactions"].empty());
  ASSERT_EQ(sim_->control("/__sim/reset").first, 200);
  EXPECT_EQ(call("GET", "/health").status, 200);
}

TEST_F(TefSim, StateLogsEachRequestWithItsHeadersAndBody) {
  call("POST", "/transactions", charge("pay-1"), {{"Accept", "application/json"}, {"Authorization", "Bearer x"}});
  // The last entry has to be the charge just sent, so this relies on the state read not logging
  // itself ahead of it.
  const json logged = sim_->state()["requests"].back();
  EXPECT_EQ(logged["method"], "POST");
  EXPECT_EQ(logged["path"], "/transactions");
  // Names are logged in lower case. The comparison is exact, so other headers that the HTTP client
  // adds, such as Host, must be absent from the log.
  EXPECT_EQ(logged["headers"], (json{{"accept", "application/json"}, {"content-type", "application/json"}, {"authorization", "Bearer x"}}));
  // The body is logged as text and parsed before comparing, so spacing and key order do not
  // matter.
  EXPECT_EQ(json::parse(logged["body"].get<std::string>()), charge("pay-1"));
}

// Each body lacks a required field, has a value out of range or names a path that the switch does
// not take; "health" fails for want of its leading "/".
TEST_F(TefSim, ControlSwitchesRefuseBodiesTheyCannotUse) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"/__sim/fail", json::object()},
      {"/__sim/fail", {{"status", 200}}},
      {"/__sim/delay", {{"count", 1}}},
      {"/__sim/delay", {{"delayMs", 10}, {"path", "health"}}},
      {"/__sim/refuse", {{"count", 0}}},
      {"/__sim/refuse", {{"path", "/transactions"}}},
      {"/__sim/approve-late", {{"delayMs", -1}}},
      {"/__sim/token", json::object()},
  };
  for (const auto& [path, body] : cases) EXPECT_EQ(sim_->control(path, body).first, 422) << path << " " << body;
  // A refused body must not arm its knob in part: the delay with a count of 1 but no delayMs still
  // leaves that counter at 0.
  EXPECT_EQ(sim_->state()["pending"], (json{{"refuse", 0}, {"delay", 0}, {"fail", 0}, {"approveLate", 0}}));
}

// Checks both halves of CORS: the preflight and the header on an ordinary answer. The origin must
// come back exactly as sent, so a "*" would fail.
TEST_F(TefSim, CorsAdmitsOnlyTheInterfaceOrigins) {
  const Reply preflight = call("OPTIONS", "/transactions", nullptr,
                               {{"Origin", "http://127.0.0.1:5173"},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "authorization, content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(header(preflight.headers, "Access-Control-Allow-Origin"), "http://127.0.0.1:5173");
  // Same route as the accepted preflight, so the foreign origin is what makes the difference.
  EXPECT_EQ(call("OPTIONS", "/transactions", nullptr, {{"Origin", "https://loja.example"}}).status, 403);
  const Reply simple = call("GET", "/health", nullptr, {{"Origin", "pdv://app"}});
  EXPECT_EQ(header(simple.headers, "Access-Control-Allow-Origin"), "pdv://app");
}

}  // namespace
