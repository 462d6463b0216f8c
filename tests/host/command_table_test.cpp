/*
 * Calls host commands by name with JSON arguments and compares the answers, or the whole
 * Portuguese error text, with what is expected. A call goes through name lookup, then argument
 * checks, then the store or the window, and the tests take these stages in turn. State written by
 * one command is read back through another, so the order of calls within a test matters: an event
 * is enqueued before it is completed or listed. The last test builds a table of its own to add a
 * command that throws, but runs it on the fixture's state, because that is where the poisoned lock
 * shows.
 */
#include <gtest/gtest.h>

#include "host/command_table.hpp"
#include "tests/support/command_store.hpp"

namespace tavrin::host {
namespace {
using namespace tavrin::testing;

// A complete event that enqueue_sync_event accepts. Tests that need a bad one take this and drop
// or replace a single field, so the message they get can come from that field alone. Other calls
// depend on the fixed values: "e1" is the id completed later, and "s1" is also the sale id used
// with the finalization commands.
json valid_event() {
  // The payload needs the double braces: {{"total", 1}} becomes the object {"total":1}, while
  // {"total", 1} would become the two-element array ["total",1].
  return json{{"eventId", "e1"},          {"aggregateId", "s1"},        {"aggregateType", "Sale"},
              {"eventType", "SALE_COMPLETED"}, {"payload", {{"total", 1}}}, {"tenantId", "t"},
              {"companyId", "c"},         {"businessUnitId", "b"},      {"terminalId", "tm"},
              {"userId", "u"},            {"deviceId", "d"},            {"occurredAt", "2026-12-01T10:00:00Z"},
              {"createdAt", "2026-12-01T10:00:00Z"}, {"idempotencyKey", "k1"}};
}

// Adds nothing to the shared fixture; it gives the tests below their suite name.
class Commands : public CommandStore {};

// Checks presence and kind for the names written here. A command that is renamed, removed or given
// another kind fails the test; a newly added one has to be put in the list by hand. The kind
// matters because the dispatcher chooses the thread and the queue from it.
TEST_F(Commands, EveryOutboxAndLogCommandIsListedWithItsKind) {
  for (const char* name : {"enqueue_sync_event", "get_due_sync_events", "list_failed_sync_events", "complete_sync_event",
                           "retry_sync_event", "append_local_log", "list_local_logs", "get_sync_status",
                           "list_undelivered_sync_events", "keep_cash_session", "get_kept_cash_session",
                           "keep_last_finalized_sale", "get_last_finalized_sale",
                           "begin_sale_finalization", "end_sale_finalization", "list_unfinished_sale_finalizations"}) {
    const Command* c = table.find(name);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->kind, CommandKind::Store) << name;
  }
  ASSERT_NE(table.find("set_fullscreen"), nullptr);
  EXPECT_EQ(table.find("set_fullscreen")->kind, CommandKind::MainThread);
}

TEST_F(Commands, UnknownNamesAreRefusedExactlyByCase) {
  // One wrong spelling per rule: first letter, whole word, trailing space, empty name, hyphen for
  // underscore. A lookup that trimmed or folded case would accept some of them.
  for (const char* name : {"Get_sync_status", "GET_SYNC_STATUS", "get_sync_status ", "", "get-sync-status"}) {
    auto r = run(name, json::object());
    ASSERT_FALSE(r.ok()) << name;
    // The name is echoed unchanged between the backquotes, so the empty name gives "comando `` não
    // encontrado" and the trailing space stays visible.
    EXPECT_EQ(r.error(), "comando `" + std::string(name) + "` não encontrado");
  }
  // The control case: the same empty arguments succeed under the exact name, so the refusals above
  // were caused by the spelling.
  EXPECT_TRUE(run("get_sync_status", json::object()).ok());
}

TEST_F(Commands, BadArgumentsAreRefusedBeforeTheStoreIsTouched) {
  // Both helpers take the object by value, so they edit a private copy and each case starts again
  // from a fresh valid_event().
  auto without = [](json obj, const char* key) {
    obj.erase(key);
    return obj;
  };
  auto with = [](json obj, const char* key, json value) {
    obj[key] = std::move(value);
    return obj;
  };
  struct Case {
    std::string command;
    json args;
    std::string message;
  };
  // A missing argument ends in "campo ausente"; a wrong type names the type found and the type
  // expected, so 2.5 reads "número decimal, esperado inteiro". Faults inside `event` also name the
  // inner field. An optional argument of the wrong type says "texto ou nulo". The
  // keep_cash_session case without "id" passes the type check, as its argument is text, and is
  // refused for its content with a sentence of its own.
  const Case cases[] = {
      {"get_due_sync_events", json::object(),
       "argumento `limit` inválido no comando `get_due_sync_events`: campo ausente"},
      {"get_due_sync_events", {{"limit", "10"}},
       "argumento `limit` inválido no comando `get_due_sync_events`: tipo inválido: texto, esperado inteiro"},
      {"list_local_logs", {{"limit", 2.5}},
       "argumento `limit` inválido no comando `list_local_logs`: tipo inválido: número decimal, esperado inteiro"},
      {"list_failed_sync_events", {{"limit", nullptr}},
       "argumento `limit` inválido no comando `list_failed_sync_events`: tipo inválido: nulo, esperado inteiro"},
      {"enqueue_sync_event", json::object(),
       "argumento `event` inválido no comando `enqueue_sync_event`: campo ausente"},
      {"enqueue_sync_event", {{"event", "texto"}},
       "argumento `event` inválido no comando `enqueue_sync_event`: tipo inválido: texto, esperado um objeto"},
      {"enqueue_sync_event", {{"event", without(valid_event(), "idempotencyKey")}},
       "argumento `event` inválido no comando `enqueue_sync_event`: campo `idempotencyKey` ausente"},
      {"enqueue_sync_event", {{"event", without(valid_event(), "payload")}},
       "argumento `event` inválido no comando `enqueue_sync_event`: campo `payload` ausente"},
      {"enqueue_sync_event", {{"event", with(valid_event(), "tenantId", 7)}},
       "argumento `event` inválido no comando `enqueue_sync_event`: campo `tenantId`: tipo inválido: inteiro, esperado texto"},
      {"enqueue_sync_event", {{"event", valid_event()}, {"aggregatePayloadJson", json::object()}},
       "argumento `aggregatePayloadJson` inválido no comando `enqueue_sync_event`: tipo inválido: objeto, esperado texto ou nulo"},
      {"complete_sync_event", {{"eventId", "e1"}},
       "argumento `status` inválido no comando `complete_sync_event`: campo ausente"},
      {"complete_sync_event", {{"eventId", "e1"}, {"status", "APPLIED"}, {"error", false}},
       "argumento `error` inválido no comando `complete_sync_event`: tipo inválido: booleano, esperado texto ou nulo"},
      {"retry_sync_event", {{"eventId", 1}},
       "argumento `eventId` inválido no comando `retry_sync_event`: tipo inválido: inteiro, esperado texto"},
      {"append_local_log", {{"level", "INFO"}, {"category", "sync"}},
       "argumento `message` inválido no comando `append_local_log`: campo ausente"},
      {"set_fullscreen", json::object(), "argumento `fullscreen` inválido no comando `set_fullscreen`: campo ausente"},
      {"set_fullscreen", {{"fullscreen", "true"}},
       "argumento `fullscreen` inválido no comando `set_fullscreen`: tipo inválido: texto, esperado booleano"},
      {"get_sync_status", json::array(), "os argumentos do comando `get_sync_status` devem ser um objeto JSON"},
      {"list_undelivered_sync_events", {{"limit", 5}},
       "argumento `eventType` inválido no comando `list_undelivered_sync_events`: campo ausente"},
      {"keep_cash_session", {{"terminalId", "tm"}, {"sessionJson", json::object()}},
       "argumento `sessionJson` inválido no comando `keep_cash_session`: tipo inválido: objeto, esperado texto ou nulo"},
      {"keep_cash_session", {{"terminalId", "tm"}, {"sessionJson", "{\"status\":\"OPEN\"}"}},
       "A sessão de caixa a guardar não é um objeto JSON com \"id\"."},
      {"get_kept_cash_session", json::object(),
       "argumento `terminalId` inválido no comando `get_kept_cash_session`: campo ausente"},
      {"begin_sale_finalization", {{"saleId", "s1"}, {"terminalId", "tm"}},
       "argumento `saleJson` inválido no comando `begin_sale_finalization`: campo ausente"},
      {"end_sale_finalization", {{"saleId", 1}},
       "argumento `saleId` inválido no comando `end_sale_finalization`: tipo inválido: inteiro, esperado texto"},
  };
  for (const auto& c : cases) {
    auto r = run(c.command, c.args);
    // The command and its arguments are printed because many cases share a command name.
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.error(), c.message);
  }
  // One enqueue case has a valid event and a bad aggregatePayloadJson. Had the event been stored
  // before the second argument was checked, pending would be 1 here.
  auto status = run("get_sync_status", json::object());
  EXPECT_EQ(status->at("pending"), 0) << "nothing was written";
}

TEST_F(Commands, OptionalTextArgumentsMayBeAbsentOrNull) {
  // Here aggregatePayloadJson is left out; the next call passes explicit nulls, so both ways of
  // giving no value are covered.
  ASSERT_TRUE(run("enqueue_sync_event", {{"event", valid_event()}}).ok());
  // Completing with RETRY puts the event on the failed list, which is what lets the checks below
  // read it back.
  auto r = run("complete_sync_event", {{"eventId", "e1"}, {"status", "RETRY"}, {"error", nullptr}, {"conflictCode", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  auto listed = run("list_failed_sync_events", {{"limit", 5}});
  ASSERT_TRUE(listed.ok());
  // One completion counts as one attempt. The null error must come back as JSON null, not as the
  // text "null" or an empty string.
  EXPECT_EQ(listed->at(0).at("attempts"), 1);
  EXPECT_TRUE(listed->at(0).at("lastError").is_null());
}

TEST_F(Commands, ResultsFollowTheDocumentedKeyOrder) {
  // One event and one log entry are needed first, because the checks below read element 0 of each
  // list.
  ASSERT_TRUE(run("enqueue_sync_event", {{"event", valid_event()}, {"aggregatePayloadJson", "{}"}}).ok());
  ASSERT_TRUE(run("append_local_log", {{"level", "INFO"}, {"category", "sync"}, {"message", "m"}}).ok());
  // Joins the keys in iteration order. A missing, extra or moved key changes the string. The
  // expected orders are not alphabetical, so a json type that sorts its keys would fail:
  // deadLetter would come first in the status.
  auto keys = [](const json& obj) {
    std::string out;
    for (auto it = obj.begin(); it != obj.end(); ++it) out += it.key() + ",";
    return out;
  };
  EXPECT_EQ(keys(*run("get_sync_status", {})), "pending,failed,deadLetter,lastSyncedAt,lastAttemptAt,");
  EXPECT_EQ(keys(run("list_local_logs", {{"limit", 1}})->at(0)), "id,level,category,message,contextJson,createdAt,");
  // The first fourteen keys are those of valid_event() in the same order, followed by seven that
  // track delivery. The aggregatePayloadJson passed above is not among them.
  EXPECT_EQ(keys(run("get_due_sync_events", {{"limit", 1}})->at(0)),
            "eventId,aggregateId,aggregateType,eventType,payload,tenantId,companyId,businessUnitId,terminalId,userId,"
            "deviceId,occurredAt,createdAt,idempotencyKey,sequence,attempts,status,lastError,lastAttemptAt,"
            "nextAttemptAt,conflictCode,");
}

TEST_F(Commands, KeptLocalStateTravelsAsJsonObjects) {
  // Three answers must stay distinct: nothing kept yet (known false), a kept session (known true
  // with the object), and a kept null (known true with null). The session goes in as text and
  // comes out as an object, not as a quoted string.
  EXPECT_EQ(run("get_kept_cash_session", {{"terminalId", "tm"}})->dump(), R"({"known":false,"session":null})");
  ASSERT_TRUE(run("keep_cash_session", {{"terminalId", "tm"}, {"sessionJson", R"({"id":"c1","status":"OPEN"})"}}).ok());
  EXPECT_EQ(run("get_kept_cash_session", {{"terminalId", "tm"}})->dump(),
            R"({"known":true,"session":{"id":"c1","status":"OPEN"}})");
  // Keeping null is a real write: known stays true, unlike in the first answer.
  ASSERT_TRUE(run("keep_cash_session", {{"terminalId", "tm"}, {"sessionJson", nullptr}}).ok());
  EXPECT_EQ(run("get_kept_cash_session", {{"terminalId", "tm"}})->dump(), R"({"known":true,"session":null})");

  EXPECT_EQ(run("get_last_finalized_sale", {{"terminalId", "tm"}})->dump(), R"({"saleId":null})");
  ASSERT_TRUE(run("keep_last_finalized_sale", {{"terminalId", "tm"}, {"saleId", "s9"}}).ok());
  EXPECT_EQ(run("get_last_finalized_sale", {{"terminalId", "tm"}})->dump(), R"({"saleId":"s9"})");

  // The finalization is begun before its event is enqueued. With both in place, sale "s1", which
  // is also the event's aggregateId, is listed with recordedStatus "PENDING".
  ASSERT_TRUE(run("begin_sale_finalization", {{"saleId", "s1"}, {"terminalId", "tm"}, {"saleJson", R"({"number":"N1"})"}}).ok());
  ASSERT_TRUE(run("enqueue_sync_event", {{"event", valid_event()}, {"aggregatePayloadJson", R"({"number":"N1"})"}}).ok());
  EXPECT_EQ(run("list_unfinished_sale_finalizations", json::object())->dump(),
            R"([{"saleId":"s1","sale":{"number":"N1"},"recordedStatus":"PENDING"}])");
  auto undelivered = run("list_undelivered_sync_events", {{"eventType", "SALE_COMPLETED"}, {"limit", 10}});
  ASSERT_TRUE(undelivered.ok()) << undelivered.error();
  ASSERT_EQ(undelivered->size(), 1u);
  // The text given as aggregatePayloadJson returns here as a parsed object under the name
  // aggregateState.
  EXPECT_EQ(undelivered->at(0).at("aggregateState").dump(), R"({"number":"N1"})");
  ASSERT_TRUE(run("end_sale_finalization", {{"saleId", "s1"}}).ok());
  EXPECT_EQ(run("list_unfinished_sale_finalizations", json::object())->dump(), "[]");
}

TEST_F(Commands, WindowCommandsWithoutAWindowSayWhy) {
  // The arguments are valid on purpose: with a bad `fullscreen` the argument error would answer
  // instead of the missing window.
  for (const auto& [name, args] : std::vector<std::pair<const char*, json>>{
           {"set_fullscreen", {{"fullscreen", true}}}, {"close_window", json::object()}, {"get_window_mode", json::object()}}) {
    auto r = run(name, args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "A janela do PDV não está disponível neste modo") << name;
  }
}

TEST_F(Commands, AFailureInsideTheLockPoisonsEveryLaterStoreCommand) {
  // A separate table keeps "explode" out of the fixture's own.
  CommandTable t = build_command_table();
  t.add("explode", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    // The throw happens inside the with_store callback, while the lock is held. The caller still
    // gets an ordinary failed Result, with the exception's text after a fixed prefix.
    return s.with_store([](LocalDatabase&) -> Result<json> { throw std::runtime_error("disco cheio"); });
  });
  auto boom = t.run(*state, "explode", json::object());
  ASSERT_FALSE(boom.ok());
  EXPECT_EQ(boom.error(), "falha interna no banco local: disco cheio");
  for (const char* name : {"get_sync_status", "list_local_logs", "get_due_sync_events"}) {
    // The limit satisfies the two list commands, so they get past their argument checks and reach
    // the lock; get_sync_status does not object to the extra key.
    auto r = t.run(*state, name, {{"limit", 1}});
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), kPoisonedLock);
  }
  // Argument errors are still reported as such: they never reach the lock.
  EXPECT_NE(t.run(*state, "list_local_logs", json::object()).error(), kPoisonedLock);
}

}  // namespace
}  // namespace tavrin::host
