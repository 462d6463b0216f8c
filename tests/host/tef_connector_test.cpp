// The relay's native connector against the simulated integrator: what is forwarded (method, path,
// headers, body), every status answered as it came, the time limit, transport failures; and, against a
// small server inside the test, redirects left unfollowed, answer bodies as text and a trickling answer.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "host/command_table.hpp"
#include "host/tef_connector.hpp"
#include "host/tef_relay.hpp"
#include "tef_sim_process.hpp"

namespace tavrin::host {
namespace {

using tefsim_test::TefSimProcess;
using Clock = std::chrono::steady_clock;
using sim_json = tefsim_test::json;

// The idempotency key is the one part that varies, so the same key gives the same body text. The
// first test relies on this when it sends "pay-1" twice and expects a single transaction behind
// both.
std::string charge(const std::string& key) {
  return sim_json{{"amount", 25.9}, {"paymentMethod", "CARD"}, {"idempotencyKey", key}, {"saleId", "sale-1"},
                  {"cardType", "DEBIT"}}
      .dump();
}

// Whole milliseconds, rounded down, from a steady clock, so a change of the system time during a
// test cannot upset the time limits checked below.
long long millis_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// All tests of the suite share one simulator process. What keeps them independent is the reset in
// SetUp, so a test may count on an empty request log and transaction list but not on a fresh
// process.
class TefConnector : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new TefSimProcess(TEF_SIM_BIN); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a build without a connector
    // reports this one reason instead of a string of failed relay calls.
    ASSERT_TRUE(native_tef_connector()) << "this build has no native connector";
    ASSERT_EQ(sim_->control("/__sim/reset").first, 200);
  }

  // The braces fill LocalTefRequest by position, and that order (endpoint, path, method, token,
  // payload, seconds) differs from this helper's parameters. Path and method are both strings, so
  // swapping them would still compile. Without an explicit endpoint the request goes to the
  // simulator.
  static Result<LocalTefHttpResponse> relay(const std::string& method, const std::string& path,
                                            std::optional<std::string> payload = std::nullopt,
                                            std::optional<std::string> token = std::nullopt, std::int64_t seconds = 10,
                                            std::optional<std::string> endpoint = std::nullopt) {
    return local_tef_request({endpoint.value_or(sim_->origin()), path, method, token, payload, seconds},
                             native_tef_connector());
  }

  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object, while each
  // test gets a new one.
  static TefSimProcess* sim_;
};

TefSimProcess* TefConnector::sim_ = nullptr;

TEST_F(TefConnector, ForwardsTheMethodPathHeadersAndBodyOfTheBrowserPath) {
  // The method is what the caller passes and sent_method what must arrive, so " get " has to reach
  // the integrator as "GET". The headers are the complete set expected in the simulator's log.
  struct Case {
    const char* method;
    const char* sent_method;
    std::string path;
    std::optional<std::string> payload, token;
    int status;
    sim_json headers;
  };
  // Together the rows cover a token without a body, a body without a token, and both. The last one
  // cancels an unknown transaction: its 404 is the integrator's answer, and its "%2F" shows
  // whether the path is re-encoded on the way.
  const Case cases[] = {
      {" get ", "GET", "/health", std::nullopt, "tok-1", 200, {{"accept", "application/json"}, {"authorization", "Bearer tok-1"}}},
      {"POST", "POST", "/transactions", charge("pay-1"), std::nullopt, 200,
       {{"accept", "application/json"}, {"content-type", "application/json"}}},
      {"post", "POST", "/transactions/NSU%2F12/cancel", "{}", "tok-1", 404,
       {{"accept", "application/json"}, {"content-type", "application/json"}, {"authorization", "Bearer tok-1"}}},
  };
  // The relay's own rule normalises the address: blanks, upper case and the trailing "/" go.
  const std::string endpoint = " http://LOCALHOST:" + std::to_string(sim_->port()) + "/ ";
  for (const Case& c : cases) {
    const auto answer = relay(c.method, c.path, c.payload, c.token, 10, endpoint);
    // A 404 passes here too: the result holds an error only when no answer can be handed back, not
    // when the integrator says no.
    ASSERT_TRUE(answer) << c.path << ": " << answer.error();
    EXPECT_EQ(answer->status, c.status) << c.path;
    const sim_json logged = sim_->state()["requests"].back();
    EXPECT_EQ(logged["method"], c.sent_method) << c.path;
    // "NSU%2F12" must not be decoded on the way, or the one id would become two path segments and
    // name another resource.
    EXPECT_EQ(logged["target"], c.path) << "the path goes out as the relay checked it";
    // Whole objects are compared, so a content type on the GET without a body, or an authorization
    // header without a token, fails as surely as a missing header.
    EXPECT_EQ(logged["headers"], c.headers) << c.path;
    EXPECT_EQ(logged["body"], c.payload.value_or("")) << c.path;
  }
  // The loop has already charged with "pay-1". Sending the key again must give back the id of that
  // first transaction, which shows that the key survives the relay and that a repeat does not
  // charge twice.
  const auto approved = sim_json::parse(relay("POST", "/transactions", charge("pay-1"))->body);
  EXPECT_EQ(approved["transactionId"], sim_->state()["transactions"][0]["transactionId"]);
}

TEST_F(TefConnector, AnswersEveryHttpStatusAsItCame) {
  // Each row sets up one simulator endpoint and the status it must cause, with both client and
  // server errors among them. The body doubles as the expectation, since its "status" is read back
  // below.
  const std::pair<const char*, sim_json> knobs[] = {
      {"/__sim/fail", {{"status", 401}}},
      {"/__sim/fail", {{"status", 404}}},
      {"/__sim/fail", {{"status", 503}, {"message", "Pinpad desconectado"}}},
      {"/__sim/refuse", {{"status", 402}}},
  };
  for (const auto& [knob, body] : knobs) {
    ASSERT_EQ(sim_->control(knob, body).first, 200);
    const auto answer = relay("POST", "/transactions", charge("pay-s"));
    // An error here would mean that the relay had turned an HTTP status into a failure, and the
    // caller would lose the message that explains the refusal.
    ASSERT_TRUE(answer) << body << ": " << answer.error();
    EXPECT_EQ(answer->status, body["status"].get<int>());
    // A missing "message" falls back to the empty string, so this fails both when the key is
    // absent and when its text is empty.
    EXPECT_FALSE(sim_json::parse(answer->body).value("message", "").empty()) << body;
  }
}

TEST_F(TefConnector, GivesUpAtTheTimeLimitWhileTheIntegratorMayStillApprove) {
  // The simulator holds its answer for 4000 ms while the relay may wait 1 s, so the limit must
  // strike first.
  ASSERT_EQ(sim_->control("/__sim/approve-late", {{"delayMs", 4000}}).first, 200);
  auto started = Clock::now();
  const auto late = relay("POST", "/transactions", charge("pay-late"), std::nullopt, 1);
  // The conditional reads the error only when there is one, and a surprising success shows up as
  // "answered" in the failure output.
  EXPECT_EQ(late.ok() ? "answered" : late.error(), kTefIntegratorTimedOut);
  // The lower bound rules out an instant failure that merely carries the timeout error, with 100
  // ms of slack below the 1 s limit. The upper bound lies well under 4000 ms, so waiting for the
  // late answer would fail.
  EXPECT_GE(millis_since(started), 900);
  EXPECT_LT(millis_since(started), 2500);
  // A timeout therefore says nothing about whether the card was charged, and callers must not
  // treat it as a refusal.
  EXPECT_EQ(sim_->state()["transactions"].size(), 1u) << "the approval is recorded although nobody waited";

  // The same limit has to hold for a GET without a body. The delay is tied to "/health", the path
  // requested next.
  ASSERT_EQ(sim_->control("/__sim/delay", {{"delayMs", 4000}, {"path", "/health"}}).first, 200);
  started = Clock::now();
  const auto slow = relay("GET", "/health", std::nullopt, std::nullopt, 1);
  EXPECT_EQ(slow.ok() ? "answered" : slow.error(), kTefIntegratorTimedOut);
  EXPECT_LT(millis_since(started), 2500);
}

TEST_F(TefConnector, NothingListeningIsATransportFailure) {
  // A refused connection must be told apart from a slow integrator. The limit is a generous 10 s,
  // so the expected error is the unreachable one and not the timeout.
  const std::string closed = "http://127.0.0.1:" + std::to_string(tefsim_test::freeLoopbackPort());
  const auto answer = relay("GET", "/health", std::nullopt, std::nullopt, 10, closed);
  EXPECT_EQ(answer.ok() ? "answered" : answer.error(), kTefIntegratorUnreachable);
}

TEST_F(TefConnector, TheCommandAnswersTheIntegratorsStatusAndBody) {
  const auto table = build_command_table();
  auto db = LocalDatabase::adopt_unencrypted_for_tests(":memory:", sql::Connection());
  AppState state(std::move(db));
  // The two nulls stand for "no token" and "no body". The argument names are those the command
  // reads, in camel case, unlike the fields of LocalTefRequest.
  const json args = {{"endpoint", sim_->origin()}, {"path", "/health"}, {"method", "GET"},
                     {"token", nullptr}, {"payloadJson", nullptr}, {"timeoutSeconds", 3}};
  const auto answer = table.run(state, "local_tef_request", args);
  ASSERT_TRUE(answer) << answer.error();
  // The integrator's body stays a string inside the answer, with its quotes escaped, and is not
  // merged in as a nested object. Comparing the text also fixes the key order, status before body.
  EXPECT_EQ(answer->dump(), R"({"status":200,"body":"{\"status\":\"ok\",\"name\":\"Integrador TEF simulado\"}"})");
}

// An integrator behind a base path that redirects, answers bytes that are not UTF-8, too much, or
// slowly enough that each read is in time but the whole answer is not.
TEST_F(TefConnector, LeavesRedirectsUnfollowedReadsTheBodyAsTextAndBoundsTheWholeExchange) {
  httplib::Server odd;
  const std::string sim_health = sim_->origin() + "/health";
  // The redirect points at the simulator on purpose: its request log then shows whether the
  // connector followed it.
  odd.Get("/tef/health", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(sim_health, 302); });
  odd.Post("/tef/transactions", [](const httplib::Request&, httplib::Response& res) {
    // Byte FF can never occur in UTF-8, and C3 opens a two-byte character that the closing quote
    // cuts short.
    res.set_content(std::string("{\"x\":\"ok \xFF\xC3\"}"), "application/json");
  });
  // A byte every 200 ms for 4 s: every read succeeds in time, only the whole exchange is too slow.
  odd.Post("/tef/transactions/slow/cancel", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 20; ++i) {
        // The write fails once the client has hung up. Returning false then ends the handler
        // early, so the shutdown at the end of the test need not sit through the remaining sleeps.
        if (!sink.write(".", 1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      sink.done();
      return true;
    });
  });
  odd.Post("/tef/transactions/big/cancel", [](const httplib::Request&, httplib::Response& res) {
    // One byte past the limit, the smallest body that has to be turned down.
    res.set_content(std::string(kTefAnswerLimitBytes + 1, 'x'), "text/plain");
  });
  const int port = odd.bind_to_any_port("127.0.0.1");
  // The server needs its own thread because listen_after_bind blocks until stop is called, while
  // the relay calls run on the test's thread.
  std::thread serving([&] { odd.listen_after_bind(); });
  // Bound and listening already: connections wait in the backlog until the loop accepts them.
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/tef/";

  const auto redirected = relay("GET", "/health", std::nullopt, std::nullopt, 5, endpoint);
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(redirected->status, 302);
  // The log was emptied in SetUp and the relay calls so far went to the small server, so one entry
  // would be enough to prove that the redirect was followed.
  EXPECT_TRUE(sim_->state()["requests"].empty()) << "the redirect was followed";

  const auto odd_bytes = relay("POST", "/transactions", "{}", std::nullopt, 5, endpoint);
  ASSERT_TRUE(odd_bytes) << odd_bytes.error();
  // Each bad byte becomes its own U+FFFD (EF BF BD), and the quote after C3 is kept, so the text
  // still parses as JSON.
  EXPECT_EQ(odd_bytes->body, "{\"x\":\"ok \xEF\xBF\xBD\xEF\xBF\xBD\"}");

  const auto big = relay("POST", "/transactions/big/cancel", "{}", std::nullopt, 5, endpoint);
  // An oversized body is an error of its own rather than a shortened answer, which a caller could
  // mistake for a complete one.
  EXPECT_EQ(big.ok() ? "answered" : big.error(), kTefIntegratorAnswerTooLarge);

  const auto started = Clock::now();
  // With a 1 s limit about five of the twenty bytes arrive. A timeout that started afresh at each
  // read would never expire, since the gaps are only 200 ms.
  const auto trickle = relay("POST", "/transactions/slow/cancel", "{}", std::nullopt, 1, endpoint);
  EXPECT_EQ(trickle.ok() ? "answered" : trickle.error(), kTefIntegratorTimedOut);
  EXPECT_LT(millis_since(started), 2500);

  // The order matters: join waits for the listening loop, which returns only after stop, and the
  // thread must be joined before it and the server go out of scope.
  odd.stop();
  serving.join();
}

TEST(TefConnectorText, InvalidUtf8BecomesReplacementCharacters) {
  // One replacement stands for the longest run that could still have begun a valid character; a
  // byte that cannot continue it is judged afresh. E2 82 is a good start, so the pair gives one,
  // while ED may not be followed by A0, so ED A0 80 gives three. Literals are split as in "\xFF"
  // "b" because a hex escape would swallow a following hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"cart\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x92\xB3", "cart\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x92\xB3"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},              // cut short: one replacement, the next byte kept
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"end\xF0\x9F", "end\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

}  // namespace
}  // namespace tavrin::host
