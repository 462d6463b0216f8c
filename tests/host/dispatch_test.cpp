// Dispatch of the page's commands onto the task pools, with a fake main loop standing in for GTK's:
// answers must arrive on the main thread, store commands never overlap, a slow store command does
// not hold up other commands, and argument errors are refused before any handler runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "host/dispatch.hpp"
#include "store/outbox.hpp"
#include "store/snapshot.hpp"
#include <cstdlib>
#include <filesystem>

namespace tavrin::host {
namespace {

using namespace std::chrono_literals;

// A store in a fresh temporary folder, removed afterwards.
class TempStore {
 public:
  TempStore() {
    // mkdtemp replaces the X's inside this string, so after success tmpl itself is the real path;
    // on failure the constructor throws.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrin-dispatch-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data()) ? tmpl : throw std::runtime_error("mkdtemp");
  }
  // The error_code overload is used so that a failed removal cannot throw out of a destructor.
  ~TempStore() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }
  // The default folder "." puts the file directly in the temporary folder. Any other name is a
  // subfolder that is not created here, so opening the store has to create it.
  LocalDatabase open(const std::string& folder = ".") const {
    StoreKey key{};
    // A fixed, non-zero pattern, 1, 8, 15 and so on, the same on each call.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto db = LocalDatabase::open_with_key(dir_ / folder / "store.sqlite3", key);
    if (!db) throw std::runtime_error("open failed: " + db.error());
    return std::move(*db);
  }

 private:
  std::filesystem::path dir_;
};

// The "main thread" is the test's own thread: posted functions run only inside pump().
class FakeMainLoop {
 public:
  // May be called from any thread. The lock is released before the notify, so the woken thread
  // does not block on it at once.
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> g(m_);
      q_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  // Runs posted functions until `done()` or the deadline; returns done().
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock<std::mutex> lk(m_);
      // Waking by deadline asks done() once more instead of assuming failure.
      if (!cv_.wait_until(lk, deadline, [&] { return !q_.empty(); })) return done();
      auto fn = std::move(q_.front());
      q_.pop_front();
      // Unlocked before the call, so that a posted function can itself post without deadlocking.
      lk.unlock();
      fn();
    }
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

// A gate that handlers wait on until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns false on timeout. The predicate covers a gate opened before anyone waited, and once
  // open it stays open for later waiters.
  bool wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Returns the first column of the first row. It goes through with_store and so takes the same lock
// as the commands. Failures are thrown only after with_store has returned, outside the lock, so a
// bad query is not mistaken for a handler that threw while holding it.
std::int64_t query_count(AppState& state, const std::string& sql_text) {
  auto r = state.with_store([&](LocalDatabase& db) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), sql_text));
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) return fail("no row");
    return json(st.int64(0));
  });
  if (!r) throw std::runtime_error(r.error());
  return r->get<std::int64_t>();
}

// What one reply delivered. Once arrived is true, either json or error is set, not both; thread is
// where the reply ran.
struct Answer {
  bool arrived = false;
  std::optional<std::string> json;   // result text
  std::optional<std::string> error;  // message string
  std::thread::id thread;
};

class DispatchTest : public ::testing::Test {
 protected:
  // Depends on dir_ being declared before state_: the folder must exist when the store opens, and
  // reverse destruction closes the store before the folder is removed.
  DispatchTest() : state_(dir_.open()) {}

  // The reply keeps a reference, so the Answer must outlive it. Tests pump until arrived is true
  // before the Answer leaves scope.
  Dispatcher::Reply into(Answer& a) {
    return [&a](Result<std::string> r) {
      a.arrived = true;
      a.thread = std::this_thread::get_id();
      if (r)
        a.json = *r;
      else
        a.error = r.error();
    };
  }
  // Replies are posted to loop_, so no Answer changes until the test pumps, however early a worker
  // finishes.
  Dispatcher make(const CommandTable& table, Dispatcher::PoolSizes sizes = {}) {
    return Dispatcher(table, state_, [this](std::function<void()> fn) { loop_.post(std::move(fn)); }, sizes);
  }

  TempStore dir_;
  AppState state_;
  FakeMainLoop loop_;
};

TEST_F(DispatchTest, AnswersArriveOnTheMainThreadWithTheResultOrTheMessage) {
  CommandTable table = build_command_table();
  Dispatcher d(table, state_, [this](std::function<void()> fn) { loop_.post(std::move(fn)); });
  Answer status, unknown, upper;
  d.invoke("get_sync_status", "{}", into(status));
  d.invoke("no_such_command", "{}", into(unknown));
  d.invoke("GET_SYNC_STATUS", "{}", into(upper));  // names are exact, case included
  // Waits for all three together, since their order of arrival is not part of the check.
  ASSERT_TRUE(loop_.pump_until([&] { return status.arrived && unknown.arrived && upper.arrived; }));

  EXPECT_EQ(status.thread, std::this_thread::get_id());
  ASSERT_TRUE(status.json) << status.error.value_or("");
  auto value = json::parse(*status.json);
  EXPECT_EQ(value["pending"], 0);
  EXPECT_EQ(value["failed"], 0);
  EXPECT_EQ(unknown.error, unknown_command_message("no_such_command"));
  EXPECT_EQ(upper.error, unknown_command_message("GET_SYNC_STATUS"));
}

// Records what set_fullscreen asked of the window; `refusal` makes the window system refuse.
class FakeWindow : public WindowControl {
 public:
  // The call is recorded before the refusal is considered, so a refused request still shows in
  // calls.
  Result<void> set_fullscreen(bool fullscreen) override {
    calls.push_back(fullscreen);
    if (refusal) return fail(*refusal);
    return {};
  }
  WindowMode mode() const override { return window_mode; }
  void close() override { ++closes; }
  std::vector<bool> calls;
  int closes = 0;
  std::optional<std::string> refusal;
  WindowMode window_mode;
};

TEST_F(DispatchTest, SetFullscreenChecksItsArgumentBeforeTouchingTheWindow) {
  struct Case {
    const char* args;
    const char* expected_part;
  };
  // Wrong values must name the argument; input that is not an object, or not JSON at all, has no
  // argument to name and is matched by another phrase. The loop also requires the command name in
  // each message.
  const Case cases[] = {
      {"{}", "`fullscreen`"},                          // missing key
      {R"({"fullscreen":null})", "`fullscreen`"},      // null is not a boolean
      {R"({"fullscreen":"yes"})", "`fullscreen`"},     // wrong type
      {R"({"fullscreen":1})", "`fullscreen`"},         // a number is not a boolean
      {"[true]", "devem ser um objeto JSON"},          // not an object
      {"{not json", "argumentos JSON inválidos"},     // unreadable
  };
  FakeWindow window;
  state_.window = &window;
  CommandTable table = build_command_table();
  auto d = make(table);
  for (const auto& c : cases) {
    Answer a;
    d.invoke("set_fullscreen", c.args, into(a));
    ASSERT_TRUE(loop_.pump_until([&] { return a.arrived; }));
    ASSERT_TRUE(a.error) << c.args;
    EXPECT_NE(a.error->find(c.expected_part), std::string::npos) << c.args << " -> " << *a.error;
    EXPECT_NE(a.error->find("set_fullscreen"), std::string::npos) << *a.error;
  }
  // Checked before any valid call, while an entry could come only from one of the refused ones.
  EXPECT_TRUE(window.calls.empty()) << "the window changed on a refused call";

  Answer off, on, refused;
  d.invoke("set_fullscreen", R"({"fullscreen":false})", into(off));
  d.invoke("set_fullscreen", R"({"fullscreen":true})", into(on));
  ASSERT_TRUE(loop_.pump_until([&] { return off.arrived && on.arrived; }));
  EXPECT_EQ(off.json, "null");
  EXPECT_EQ(on.json, "null");
  // Both requests are sent before the loop is pumped, and the window must still see them in the
  // order they were invoked.
  EXPECT_EQ(window.calls, (std::vector<bool>{false, true}));

  // The window's own words must reach the page unchanged, with no prefix.
  window.refusal = "o gerenciador de janelas recusou o pedido";
  d.invoke("set_fullscreen", R"({"fullscreen":true})", into(refused));
  ASSERT_TRUE(loop_.pump_until([&] { return refused.arrived; }));
  EXPECT_EQ(refused.error, "o gerenciador de janelas recusou o pedido");
  // The window is a local while state_ belongs to the fixture and lives longer, so the pointer is
  // cleared before it would dangle.
  state_.window = nullptr;
}

TEST_F(DispatchTest, AKioskWindowStaysFullscreenAndTellsThePageItsMode) {
  FakeWindow window;
  // Kiosk mode is set on the window, not on the state: the command learns it by asking mode().
  window.window_mode = {.kiosk = true, .exit_requires_manager = true};
  state_.window = &window;
  CommandTable table = build_command_table();
  auto d = make(table);
  Answer off, on, mode;
  d.invoke("set_fullscreen", R"({"fullscreen":false})", into(off));
  d.invoke("set_fullscreen", R"({"fullscreen":true})", into(on));
  d.invoke("get_window_mode", "{}", into(mode));
  ASSERT_TRUE(loop_.pump_until([&] { return off.arrived && on.arrived && mode.arrived; }));
  // Leaving fullscreen is answered by the command itself, so the window records just the request
  // to enter it.
  EXPECT_EQ(off.error, kKioskStaysFullscreen);
  EXPECT_EQ(on.json, "null");
  EXPECT_EQ(window.calls, (std::vector<bool>{true})) << "leaving fullscreen reached the window";
  EXPECT_EQ(mode.json, R"({"kiosk":true,"exitRequiresManager":true})");

  // The mode is read at each call, so a change here shows in the next answer without building a
  // new table or dispatcher.
  window.window_mode = {};
  Answer plain;
  d.invoke("get_window_mode", "{}", into(plain));
  ASSERT_TRUE(loop_.pump_until([&] { return plain.arrived; }));
  EXPECT_EQ(plain.json, R"({"kiosk":false,"exitRequiresManager":false})");

  Answer closed;
  d.invoke("close_window", "{}", into(closed));
  ASSERT_TRUE(loop_.pump_until([&] { return closed.arrived; }));
  EXPECT_EQ(closed.json, "null");
  EXPECT_EQ(window.closes, 1);
  state_.window = nullptr;
}

TEST_F(DispatchTest, PoolCommandArgumentErrorsAreRefusedBeforeTheHandlerRuns) {
  std::atomic<int> calls{0};
  CommandTable table;
  // The range is checked by a.integer before with_store is entered, and calls counts entries into
  // the store callback. A refused argument therefore leaves the count alone and does not take the
  // lock.
  table.add("counted_store", CommandKind::Store, [&](AppState& s, Args& a) -> Result<json> {
    auto n = a.integer("limit", 0, 10);
    if (!n) return fail(n.error());
    return s.with_store([&](LocalDatabase&) -> Result<json> {
      ++calls;
      return json(*n);
    });
  });
  auto d = make(table);
  // 11 and -1 lie one step outside the range 0 to 10; 2.5 and "3" have the wrong type; the last
  // case lacks the key.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"limit":11})", "`limit`"},
      {R"({"limit":-1})", "`limit`"},
      {R"({"limit":2.5})", "`limit`"},
      {R"({"limit":"3"})", "`limit`"},
      {"{}", "`limit`"},
  };
  for (const auto& [args, part] : cases) {
    Answer a;
    d.invoke("counted_store", args, into(a));
    ASSERT_TRUE(loop_.pump_until([&] { return a.arrived; }));
    ASSERT_TRUE(a.error) << args;
    EXPECT_NE(a.error->find(part), std::string::npos) << args << " -> " << *a.error;
  }
  EXPECT_EQ(calls.load(), 0);

  Answer ok, null_args;
  d.invoke("counted_store", R"({"limit":3})", into(ok));
  d.invoke("counted_store", "null", into(null_args));  // null arguments read as an empty object
  ASSERT_TRUE(loop_.pump_until([&] { return ok.arrived && null_args.arrived; }));
  EXPECT_EQ(ok.json, "3");
  ASSERT_TRUE(null_args.error);
  EXPECT_NE(null_args.error->find("`limit`"), std::string::npos);
  // Two calls were made but just one counted: the null arguments were refused for the missing
  // limit.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(DispatchTest, MainThreadCommandsRunOnTheCallingThreadButAnswerThroughTheLoop) {
  std::thread::id ran_on;
  CommandTable table;
  table.add("set_fullscreen", CommandKind::MainThread, [&](AppState&, Args&) -> Result<json> {
    ran_on = std::this_thread::get_id();
    return json(nullptr);
  });
  auto d = make(table);
  Answer a;
  d.invoke("set_fullscreen", "{}", into(a));
  // Read right after invoke() with no wait or lock, which works because the handler has already
  // run on this thread by the time invoke() returns.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_FALSE(a.arrived);  // never answered inside invoke()
  ASSERT_TRUE(loop_.pump_until([&] { return a.arrived; }));
}

TEST_F(DispatchTest, CallsRunInParallelAndASlowStoreCommandDoesNotBlockOthers) {
  // The gates, counters and promise are captured by reference, so they are declared before the
  // dispatcher and outlive its worker threads.
  Gate release_store, both_running;
  std::atomic<int> running{0};
  // store_inside counts the store callbacks running at this moment. A callback that raises it
  // above 1 has found another inside and adds to store_overlap, which must end at 0.
  std::atomic<int> store_inside{0}, store_overlap{0};
  std::promise<void> store_started;
  CommandTable table;
  table.add("slow_store", CommandKind::Store, [&](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase&) -> Result<json> {
      if (++store_inside > 1) ++store_overlap;
      // A promise can be set once, so this command may be invoked just once per test; a second
      // set_value would throw under the lock and poison it.
      store_started.set_value();
      // Gives up after 10 s even if the gate stays shut. The pump below waits at most 8 s, so the
      // lock is still held while the other commands have to answer.
      release_store.wait();
      --store_inside;
      return json("slow");
    });
  });
  table.add("quick_store", CommandKind::Store, [&](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase&) -> Result<json> {
      if (++store_inside > 1) ++store_overlap;
      --store_inside;
      return json("quick");
    });
  });
  // Two printing-like commands that only finish when both are running at the same time.
  table.add("rendezvous", CommandKind::Unlocked, [&](AppState&, Args&) -> Result<json> {
    // The first to arrive waits up to 5 s and the second opens the gate. Run one after the other,
    // the first would time out with "not parallel".
    if (++running == 2) both_running.open();
    if (!both_running.wait(5s)) return fail("not parallel");
    return json("met");
  });
  table.add("relay", CommandKind::Blocking, [&](AppState&, Args&) -> Result<json> { return json("relayed"); });

  // Three workers: one for the slow store command, two for the rendezvous. Were the queued store
  // commands each to wait for the lock on a worker of their own, the rendezvous could not happen.
  auto d = make(table, {3, 1});
  Answer slow, quick1, quick2, quick3, r1, r2, relay;
  d.invoke("slow_store", "{}", into(slow));
  // Waits until the slow command is inside the store; otherwise a quick one could get in first and
  // the test would show nothing.
  store_started.get_future().wait();
  // Three are queued on purpose: the slow command leaves two of the three workers free, and three
  // blocked commands would be enough to take both.
  d.invoke("quick_store", "{}", into(quick1));
  d.invoke("quick_store", "{}", into(quick2));
  d.invoke("quick_store", "{}", into(quick3));
  d.invoke("rendezvous", "{}", into(r1));
  d.invoke("rendezvous", "{}", into(r2));
  d.invoke("relay", "{}", into(relay));

  // While the slow store command holds the lock, the others answer.
  ASSERT_TRUE(loop_.pump_until([&] { return r1.arrived && r2.arrived && relay.arrived; }, 8s))
      << "non-store commands were held up by the store command";
  EXPECT_EQ(r1.json, "\"met\"");
  EXPECT_EQ(r2.json, "\"met\"");
  EXPECT_EQ(relay.json, "\"relayed\"");
  // Still unanswered, which shows that the rendezvous finished while the store was held and not
  // after it was released.
  EXPECT_FALSE(slow.arrived);
  EXPECT_FALSE(quick1.arrived);

  release_store.open();
  ASSERT_TRUE(loop_.pump_until([&] { return slow.arrived && quick1.arrived && quick2.arrived && quick3.arrived; }));
  EXPECT_EQ(slow.json, "\"slow\"");
  EXPECT_EQ(quick3.json, "\"quick\"");
  EXPECT_EQ(store_overlap.load(), 0);
}

TEST_F(DispatchTest, AThrowingStoreCommandPoisonsTheLockForLaterStoreCommandsOnly) {
  CommandTable table;
  table.add("explode", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([](LocalDatabase&) -> Result<json> { throw std::runtime_error("boom"); });
  });
  table.add("read", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([](LocalDatabase&) -> Result<json> { return json(1); });
  });
  table.add("throws_unlocked", CommandKind::Unlocked,
            [](AppState&, Args&) -> Result<json> { throw std::runtime_error("falha da impressora"); });
  table.add("print", CommandKind::Unlocked, [](AppState&, Args&) -> Result<json> { return json(true); });
  auto d = make(table);
  Answer boom, after, thrown, print;
  d.invoke("explode", "{}", into(boom));
  d.invoke("read", "{}", into(after));
  d.invoke("throws_unlocked", "{}", into(thrown));
  ASSERT_TRUE(loop_.pump_until([&] { return boom.arrived && after.arrived && thrown.arrived; }));
  ASSERT_TRUE(boom.error);
  EXPECT_NE(boom.error->find("boom"), std::string::npos);
  // The read was invoked after the throwing command and store commands run one at a time, so it
  // finds the lock already poisoned. Its own handler cannot fail.
  EXPECT_EQ(after.error, std::string(kPoisonedLock));
  // Outside the store the exception's text is the whole message, and nothing is poisoned: print
  // still answers afterwards.
  EXPECT_EQ(thrown.error, "falha da impressora");
  d.invoke("print", "{}", into(print));
  ASSERT_TRUE(loop_.pump_until([&] { return print.arrived; }));
  EXPECT_EQ(print.json, "true");
}

// Text that is not valid UTF-8 in a result (here a data folder named in Latin-1, whose path the
// bootstrap answer carries) is answered with U+FFFD in its place, on every kind of thread; it must
// never end the process.
TEST(DispatchResults, TextThatIsNotValidUtf8IsAnsweredWithReplacementCharacters) {
  TempStore base;
  // The byte E3 is ã in Latin-1. In UTF-8 it opens a three-byte sequence, which the letter o
  // cannot continue, so it is invalid alone.
  const std::string latin1_folder = "caixa-p\xE3o";
  // The temporary folder is declared first and so outlives the state that keeps the store open
  // inside it.
  AppState state(base.open(latin1_folder));
  FakeMainLoop loop;
  CommandTable table = build_command_table();
  const std::string invalid = "fatura-\xFF\xFE-ok";
  // One command per kind, named by the kind's number, because the text of a result is produced on
  // a different thread or pool for each.
  const std::vector<CommandKind> kinds{CommandKind::Store, CommandKind::Unlocked, CommandKind::Blocking,
                                       CommandKind::Printing, CommandKind::MainThread};
  for (auto kind : kinds)
    table.add("invalid_text_" + std::to_string(static_cast<int>(kind)), kind,
              [&](AppState&, Args&) -> Result<json> { return json{{"text", invalid}}; });
  Dispatcher d(table, state, [&](std::function<void()> fn) { loop.post(std::move(fn)); });

  Answer bootstrap;
  d.invoke("bootstrap", "{}", [&](Result<std::string> r) {
    bootstrap.arrived = true;
    if (r) bootstrap.json = *r; else bootstrap.error = r.error();
  });
  ASSERT_TRUE(loop.pump_until([&] { return bootstrap.arrived; }));
  ASSERT_TRUE(bootstrap.json) << bootstrap.error.value_or("");
  const std::string path = json::parse(*bootstrap.json).at("databasePath");
  // EF BF BD is U+FFFD in UTF-8. The single bad byte gives one replacement and the o after it
  // survives.
  EXPECT_EQ(path, (base.dir() / "caixa-p\xEF\xBF\xBDo" / "store.sqlite3").string());

  for (auto kind : kinds) {
    Answer a;
    d.invoke("invalid_text_" + std::to_string(static_cast<int>(kind)), "{}", [&](Result<std::string> r) {
      a.arrived = true;
      if (r) a.json = *r; else a.error = r.error();
    });
    ASSERT_TRUE(loop.pump_until([&] { return a.arrived; }));
    // Two invalid bytes give two replacement characters, not one for the run.
    EXPECT_EQ(a.json, "{\"text\":\"fatura-\xEF\xBF\xBD\xEF\xBF\xBD-ok\"}") << static_cast<int>(kind);
  }
}

// Arguments nested past the bridge's limit are refused before they are read, however deep (a
// million levels would overflow the stack of any recursive copy); documents the store keeps are
// refused past their own limit, with nothing written.
TEST(DispatchResults, DeeplyNestedDocumentsAreRefusedWithAMessage) {
  TempStore base;
  AppState state(base.open());
  FakeMainLoop loop;
  CommandTable table = build_command_table();
  Dispatcher d(table, state, [&](std::function<void()> fn) { loop.post(std::move(fn)); });
  // nested(3) is "[[[]]]". It is built as text because a json value a million levels deep would
  // itself be a risk to build or copy.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto event_with_payload = [](const std::string& payload) {
    // The payload starts two levels down, inside the arguments object and the event object. So
    // nested(99) makes 101 levels, one past the bridge's 100, while nested(65) makes 67, passes
    // the bridge and is stopped by the store's own limit of 64.
    return R"({"event":{"eventId":"e1","aggregateId":"s1","aggregateType":"Sale","eventType":"SALE_COMPLETED",)"
           R"("payload":)" + payload + R"(,"tenantId":"t","companyId":"c","businessUnitId":"b","terminalId":"tm",)"
           R"("userId":"u","deviceId":"d","occurredAt":"2026-12-01T10:00:00Z","createdAt":"2026-12-01T10:00:00Z",)"
           R"("idempotencyKey":"k1"}})";
  };
  // The document travels as a string, so the arguments are one level deep whatever it contains,
  // and the refusal has to come from the snapshot command. {"a": ...} around nested(64) makes 65
  // levels.
  auto snapshot_of = [](const std::string& document) {
    return json{{"terminalId", "tm"}, {"payloadJson", document}}.dump();
  };
  struct Case {
    const char* name;
    std::string command, args, expected;
  };
  const std::string too_deep_args = "os argumentos do comando `enqueue_sync_event` têm mais de 100 níveis de aninhamento";
  const Case cases[] = {
      {"a million levels", "enqueue_sync_event", event_with_payload(nested(1'000'000)), too_deep_args},
      {"one level past the bridge", "enqueue_sync_event", event_with_payload(nested(99)), too_deep_args},
      {"payload past the store's limit", "enqueue_sync_event", event_with_payload(nested(65)), kEventTooDeepMessage},
      {"snapshot of a million levels", "save_sync_snapshot", snapshot_of(nested(1'000'000)), kSnapshotTooDeepMessage},
      {"snapshot past the store's limit", "save_sync_snapshot", snapshot_of("{\"a\":" + nested(64) + "}"),
       kSnapshotTooDeepMessage},
  };
  for (const auto& c : cases) {
    Answer a;
    d.invoke(c.command, c.args, [&](Result<std::string> r) {
      a.arrived = true;
      if (r) a.json = *r; else a.error = r.error();
    });
    // A longer limit than the default, because the documents of a million levels are megabytes of
    // text to scan.
    ASSERT_TRUE(loop.pump_until([&] { return a.arrived; }, 60s)) << c.name;
    EXPECT_EQ(a.error, c.expected) << c.name;
  }
  EXPECT_EQ(query_count(state, "SELECT count(*) FROM sync_events"), 0);
  EXPECT_EQ(query_count(state, "SELECT count(*) FROM sync_snapshot"), 0);

  // At the limit: stored, and read back by SQLite's own JSON functions.
  Answer at_limit;
  d.invoke("enqueue_sync_event", event_with_payload(nested(64)), [&](Result<std::string> r) {
    at_limit.arrived = true;
    if (r) at_limit.json = *r; else at_limit.error = r.error();
  });
  ASSERT_TRUE(loop.pump_until([&] { return at_limit.arrived; }));
  EXPECT_EQ(at_limit.json, "1") << at_limit.error.value_or("");
  // No WHERE is needed, since the accepted event is the only row. json_valid returns 1 for
  // well-formed JSON, so the payload at the limit is within SQLite's own depth limit too.
  EXPECT_EQ(query_count(state, "SELECT json_valid(payload_json) FROM sync_events"), 1);
}

TEST(TaskPoolTest, GrowsOnlyWhileEveryThreadIsBusyAndStopsAtItsLimit) {
  Gate hold;  // outlives the pool: its threads wait on it
  std::atomic<int> started{0};
  TaskPool pool(3);
  EXPECT_EQ(pool.thread_count(), 0u);  // nothing started before the first task
  std::promise<void> done;
  pool.submit([&] { done.set_value(); });
  done.get_future().wait();
  // The promise is set inside the task, a moment before its thread becomes idle. Without the pause
  // the second submit could find that thread busy and start another, making the count below 2.
  std::this_thread::sleep_for(20ms);  // the thread is idle again
  std::promise<void> again;
  pool.submit([&] { again.set_value(); });
  again.get_future().wait();
  EXPECT_EQ(pool.thread_count(), 1u);

  // Six tasks for at most three threads: the idle one is reused, two more are started, and the
  // other three tasks wait in the queue.
  for (int i = 0; i < 6; ++i) pool.submit([&] {
      ++started;
      hold.wait();
    });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pool.thread_count(), 3u);
  // Read before the gate opens; after that the queued tasks also start and the number grows.
  EXPECT_EQ(started.load(), 3);
  // Needed before the pool is destroyed, while its threads wait on the gate. Being open for good,
  // it also lets the queued tasks straight through.
  hold.open();
}

}  // namespace
}  // namespace tavrin::host
