/*
 * Drives the outbox through the life of an event: enqueued with a sequence number, selected when
 * due, completed with the server's outcome, and retried or released. complete_event turns an
 * outcome into a stored status and, when it settles an event, frees later events held as out of
 * order. The tests look at rows through SQL as well as through the listings, because the rules
 * that matter most are about what must not change after a refused or failed write. JSON nesting
 * depth is tested here too, since it decides whether an event may be stored.
 */
#include <gtest/gtest.h>

#include "store/json_fields.hpp"
#include "store/local_log.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// Gives each test an empty store and short helpers over the outbox calls. dir precedes db so that
// the database is destroyed before its directory object.
class Outbox : public ::testing::Test {
 protected:
  TempDir dir;
  LocalDatabase db = open_or_die(dir / "s.sqlite3");

  // The idempotency key is derived from the id, so enqueuing "a" uses "key-a". Tests that need a
  // clash or a repeat call enqueue_event directly with a key of their own.
  std::int64_t enqueue(const std::string& id, std::optional<std::string> aggregate = std::nullopt) {
    auto r = enqueue_event(db, sample_event(id, "key-" + id), aggregate);
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }
  std::vector<std::string> due_ids(std::int64_t limit = 100) {
    auto rows = due_events(db, limit);
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<std::string> ids;
    for (auto& e : *rows) ids.push_back(e.event_id);
    return ids;
  }
  // Every outcome sent this way carries the error "erro" and the result {"r":1}, whatever its
  // status, and tests compare against these texts.
  void outcome(const std::string& id, const std::string& status, std::optional<std::string> conflict = std::nullopt,
               std::optional<std::string> next = std::nullopt) {
    ASSERT_TRUE(complete_event(db, SyncOutcome{id, status, "erro", conflict, next, "{\"r\":1}"}).ok());
  }
  // Puts status, attempts, conflict code and next attempt into one string, such as
  // "FAILED|1|STOCK|-". The ifnull calls are needed because joining text with NULL gives NULL in
  // SQL.
  std::string row(const std::string& id) {
    return query_text(db.handle(), "SELECT status || '|' || attempts || '|' || ifnull(conflict_code, '-') || '|' || "
                                   "ifnull(next_attempt_at, '-') FROM sync_events WHERE id = '" + id + "'");
  }
};

TEST_F(Outbox, SequenceRisesByOnePerNewEventAndRepeatsAreNoOps) {
  EXPECT_EQ(enqueue("a", "{\"v\":1}"), 1);
  EXPECT_EQ(enqueue("b"), 2);
  EXPECT_EQ(enqueue("c"), 3);
  // The same idempotency key under another event id answers the stored sequence and ignores the rest.
  auto again = enqueue_event(db, sample_event("a-again", "key-a"), std::string("{\"v\":2}"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 1);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM sync_events"), 3);
  // The repeat carried {"v":2}, but the state of the first call stays: a repeated key must not
  // overwrite the aggregate either.
  EXPECT_EQ(query_text(db.handle(), "SELECT payload_json FROM offline_aggregate_state WHERE aggregate_id = 'sale-a'"),
            "{\"v\":1}");
  EXPECT_EQ(query_int(db.handle(), "SELECT last_sequence FROM sync_sequence"), 3);
}

TEST_F(Outbox, FailedInsertChangesNeitherCounterNorAggregate) {
  enqueue("a");
  // The id is taken but the key is new, so this is no repeat and runs into the unique constraint
  // on the id.
  auto clash = enqueue_event(db, sample_event("a", "another-key"), std::string("{}"));
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error(), "UNIQUE constraint failed: sync_events.id");
  EXPECT_EQ(query_int(db.handle(), "SELECT last_sequence FROM sync_sequence"), 1);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM offline_aggregate_state"), 0);
  // The next event gets 2, so the failed insert left no gap in the sequence.
  EXPECT_EQ(enqueue("b"), 2);
}

TEST_F(Outbox, StoredEventRoundTripsWithEveryKeyInOrder) {
  enqueue("a");
  auto rows = due_events(db, 10);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  // Comparing the whole text also fixes the order of the keys, and shows that empty fields appear
  // as null instead of being left out.
  EXPECT_EQ(to_json((*rows)[0]).dump(),
            "{\"eventId\":\"a\",\"aggregateId\":\"sale-a\",\"aggregateType\":\"Sale\",\"eventType\":\"SALE_COMPLETED\","
            "\"payload\":{\"total\":10},\"tenantId\":\"tenant-1\",\"companyId\":\"company-1\",\"businessUnitId\":"
            "\"unit-1\",\"terminalId\":\"terminal-1\",\"userId\":\"user-1\",\"deviceId\":"
            "\"0123456789abcdef0123456789abcdef\",\"occurredAt\":\"2026-12-01T10:00:00.000Z\",\"createdAt\":"
            "\"2026-12-01T10:00:01.000Z\",\"idempotencyKey\":\"key-a\",\"sequence\":1,\"attempts\":0,\"status\":"
            "\"PENDING\",\"lastError\":null,\"lastAttemptAt\":null,\"nextAttemptAt\":null,\"conflictCode\":null}");
}

TEST_F(Outbox, DueSelectionClampsAndFollowsSequence) {
  for (int i = 0; i < 105; ++i) enqueue("e" + std::to_string(1000 + i));
  // The limit is held to 1..100. There are 105 due events, so the 100 returned for a limit of 1000
  // comes from the bound.
  const std::pair<std::int64_t, size_t> limits[] = {{0, 1}, {-5, 1}, {1, 1}, {37, 37}, {100, 100}, {1000, 100}};
  for (auto [limit, expected] : limits) {
    EXPECT_EQ(due_ids(limit).size(), expected) << limit;
    auto failed = failed_events(db, limit);
    ASSERT_TRUE(failed.ok());
  }
  EXPECT_EQ(due_ids(3), (std::vector<std::string>{"e1000", "e1001", "e1002"}));
}

TEST_F(Outbox, NextAttemptTimeDecidesWhenAnEventIsDue) {
  struct Case {
    std::string next_attempt_sql;  // SQL expression for next_attempt_at
    bool due;
  };
  // No time means due at once. Both the ISO form and SQLite's form with a space are understood,
  // and text that is no time at all leaves the event not due.
  const Case cases[] = {
      {"NULL", true},
      {"strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 minute')", true},
      {"strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 minute')", false},
      {"strftime('%Y-%m-%d %H:%M:%S', 'now', '-1 second')", true},
      {"'9999-12-31T23:59:59.999Z'", false},
      {"'amanhã cedo'", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "t" + std::to_string(n++);
    enqueue(id);
    exec_or_die(db.handle(), "UPDATE sync_events SET status = 'FAILED', next_attempt_at = " + c.next_attempt_sql +
                                 " WHERE id = '" + id + "'");
    const auto ids = due_ids();
    // Due events from earlier passes stay in the list, so the check looks for this id and does not
    // compare the whole list.
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id) != ids.end(), c.due) << c.next_attempt_sql;
  }
}

TEST_F(Outbox, OutcomesMapToStoredStatuses) {
  // Status names are matched exactly. Lower-case "applied" and the empty string end as FAILED like
  // a retry, so an unknown answer never marks an event as synced.
  const std::pair<const char*, const char*> cases[] = {
      {"APPLIED", "SYNCED"},  {"DUPLICATE", "SYNCED"}, {"REJECTED", "DEAD_LETTER"}, {"CONFLICT", "FAILED"},
      {"RETRY", "FAILED"},    {"applied", "FAILED"},   {"", "FAILED"},
  };
  int n = 0;
  for (auto [given, stored] : cases) {
    const std::string id = "o" + std::to_string(n++);
    enqueue(id);
    outcome(id, given, "CODE", "2030-01-01T00:00:00Z");
    // One attempt is counted for each outcome, and synced_at is set only for the two that end as
    // SYNCED.
    EXPECT_EQ(query_text(db.handle(), "SELECT status || '|' || attempts || '|' || (synced_at IS NOT NULL) || '|' || "
                                      "server_result_json || '|' || last_error FROM sync_events WHERE id = '" + id + "'"),
              std::string(stored) + "|1|" + (std::string(stored) == "SYNCED" ? "1" : "0") + "|{\"r\":1}|erro")
        << given;
  }
  // A later outcome without error clears the earlier error, conflict and next attempt.
  ASSERT_TRUE(complete_event(db, SyncOutcome{"o4", "RETRY", std::nullopt, std::nullopt, std::nullopt, std::nullopt}).ok());
  // o4 was the RETRY case, now completed a second time: attempts is 2 and the four dashes stand
  // for the cleared error, conflict code, next attempt and server result.
  EXPECT_EQ(query_text(db.handle(), "SELECT attempts || ifnull(last_error, '-') || ifnull(conflict_code, '-') || "
                                    "ifnull(next_attempt_at, '-') || ifnull(server_result_json, '-') FROM sync_events "
                                    "WHERE id = 'o4'"),
            "2----");
  // An outcome for an id that is not in the store is accepted without an error.
  EXPECT_TRUE(complete_event(db, SyncOutcome{"unknown", "APPLIED", {}, {}, {}, {}}).ok());
}

TEST_F(Outbox, SettlingAnEventReleasesLaterOutOfOrderEventsOnly) {
  // The ids match the sequence numbers 1 to 6, which decide below who is released.
  for (const char* id : {"e1", "e2", "e3", "e4", "e5", "e6"}) enqueue(id);
  outcome("e2", "CONFLICT", "OUT_OF_ORDER", "9999-12-31T23:59:59.999Z");  // earlier than e4: not released
  outcome("e5", "CONFLICT", "OUT_OF_ORDER", "9999-12-31T23:59:59.999Z");
  outcome("e6", "CONFLICT", "OUT_OF_ORDER", "9999-12-31T23:59:59.999Z");
  outcome("e3", "CONFLICT", "STOCK", "9999-12-31T23:59:59.999Z");  // another conflict: stays parked
  // The other four wait until the year 9999, so only the untouched e1 and e4 are due.
  EXPECT_EQ(due_ids(), (std::vector<std::string>{"e1", "e4"}));

  outcome("e4", "RETRY", std::nullopt, "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(row("e5"), "FAILED|1|OUT_OF_ORDER|9999-12-31T23:59:59.999Z") << "a retry settles nothing";

  outcome("e4", "APPLIED");
  // Release sets PENDING and clears the next attempt time, but keeps the attempt count and the
  // conflict code.
  EXPECT_EQ(row("e5"), "PENDING|1|OUT_OF_ORDER|-");
  EXPECT_EQ(row("e6"), "PENDING|1|OUT_OF_ORDER|-");
  // e2 has sequence 2, before the settled 4, so it stays held although its conflict code is the
  // same.
  EXPECT_EQ(row("e2"), "FAILED|1|OUT_OF_ORDER|9999-12-31T23:59:59.999Z");
  EXPECT_EQ(row("e3"), "FAILED|1|STOCK|9999-12-31T23:59:59.999Z");
  EXPECT_EQ(due_ids(), (std::vector<std::string>{"e1", "e5", "e6"}));
}

TEST_F(Outbox, AFailedReleaseUndoesTheSettlementSoTheHeldEventsComeBackDue) {
  for (const char* id : {"e1", "e2", "e3"}) enqueue(id);
  outcome("e2", "CONFLICT", "OUT_OF_ORDER", "9999-12-31T23:59:59.999Z");
  outcome("e3", "CONFLICT", "OUT_OF_ORDER", "9999-12-31T23:59:59.999Z");
  // The release of held events fails (as a crash between the two writes would cut it off).
  exec_or_die(db.handle(),
              "CREATE TEMP TRIGGER refuse_release BEFORE UPDATE OF status ON sync_events "
              "WHEN OLD.conflict_code = 'OUT_OF_ORDER' AND NEW.status = 'PENDING' "
              "BEGIN SELECT RAISE(ABORT, 'release refused'); END");
  // All three outcomes settle an event and so must release the held ones. The trigger aborts only
  // the releasing statement, so e1 returns to its earlier state only if complete_event does both
  // updates in one transaction.
  for (const char* settled : {"APPLIED", "DUPLICATE", "REJECTED"}) {
    auto r = complete_event(db, SyncOutcome{"e1", settled, {}, {}, {}, std::nullopt});
    ASSERT_FALSE(r.ok()) << settled;
    EXPECT_EQ(r.error(), "release refused");
    EXPECT_EQ(row("e1"), "PENDING|0|-|-") << settled << ": the settlement must not stay without its release";
    // e2 and e3 are still held, and e1 is due again, so sending it once more can repeat the
    // settlement and its release.
    EXPECT_EQ(due_ids(), (std::vector<std::string>{"e1"})) << settled;
  }
  exec_or_die(db.handle(), "DROP TRIGGER refuse_release");
  // With the trigger gone the same settlement goes through. The attempt count is 1, so the three
  // undone tries were not counted.
  outcome("e1", "APPLIED");
  EXPECT_EQ(row("e1"), "SYNCED|1|-|-");
  EXPECT_EQ(due_ids(), (std::vector<std::string>{"e2", "e3"}));
}

TEST_F(Outbox, DocumentsNestedPastTheLimitAreRefusedBeforeAnythingIsWritten) {
  // Wraps the number 1 in depth arrays, so a depth of 2 gives [[1]].
  auto nested_value = [](std::size_t depth) {
    json v = 1;
    for (std::size_t i = 0; i < depth; ++i) {
      json wrapped = json::array();
      wrapped.push_back(std::move(v));
      v = std::move(wrapped);
    }
    return v;
  };
  // Builds the same nesting as text, so a depth of 2 gives "[[]]". The aggregate state is handed
  // over as text, the payload as a JSON value.
  auto nested_text = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* name;
    json payload;
    std::optional<std::string> aggregate;
    bool stored;
  };
  // The limit is inclusive: kMaxDocumentDepth levels are stored and one more is refused, for the
  // payload and the aggregate state alike.
  const Case cases[] = {
      {"payload at the limit", nested_value(kMaxDocumentDepth), std::nullopt, true},
      {"aggregate at the limit", json{{"total", 1}}, nested_text(kMaxDocumentDepth), true},
      {"payload one level deeper", nested_value(kMaxDocumentDepth + 1), std::nullopt, false},
      {"aggregate one level deeper", json{{"total", 1}}, nested_text(kMaxDocumentDepth + 1), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "n" + std::to_string(n++);
    auto r = enqueue_event(db, sample_event(id, "key-" + id, c.payload), c.aggregate);
    EXPECT_EQ(r.ok(), c.stored) << c.name;
    if (!c.stored) {
      EXPECT_EQ(r.error(), kEventTooDeepMessage) << c.name;
    }
  }
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM sync_events"), 2);
  // Four events were offered and two refused; a counter of 2 shows that refusals take no sequence
  // number.
  EXPECT_EQ(query_int(db.handle(), "SELECT last_sequence FROM sync_sequence"), 2);
  // What was stored reads back through SQLite's JSON functions (the reset's archive uses them).
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM sync_events WHERE json_valid(json(payload_json))"), 2);
  // Of the two stored events only one came with an aggregate state.
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM offline_aggregate_state WHERE json_valid(payload_json)"), 1);
}

TEST(JsonDepth, TextIsScannedWithoutCountingBracketsInsideStrings) {
  // Depth is the largest number of brackets open at once: in the third case object, array, object
  // and array make 4. An escaped quote does not end a string, and an escaped backslash does not
  // escape the quote after it. The text need not be valid JSON, as the last two cases show.
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"(["[[[[", "{{"])", 1},
      {R"(["a\"[[[", {"k":"\\"}])", 2},
      {"[[]][[[]]]", 3},
      {std::string(200000, '['), 200000},
  };
  for (const auto& [text, depth] : cases) {
    EXPECT_EQ(json_text_depth(text), depth) << text.substr(0, 40);
    // Short texts that parse are also measured as parsed values, so both depth functions must
    // agree. The size test comes first and keeps the 200000 brackets away from the parser.
    if (text.size() < 100 && json::accept(text)) {
      EXPECT_EQ(json_depth(json::parse(text)), depth) << text;
    }
  }
}

TEST_F(Outbox, ManualRetryOnlyForFailedAndDeadLetters) {
  for (const char* id : {"f", "d", "s", "p"}) enqueue(id);
  outcome("f", "CONFLICT", "STOCK", "9999-12-31T23:59:59.999Z");
  outcome("d", "REJECTED");
  outcome("s", "APPLIED");
  for (const char* id : {"f", "d", "s", "p", "missing"}) ASSERT_TRUE(retry_event(db, id).ok());
  // A manual retry makes the event due now by clearing the conflict code and next attempt time,
  // but the attempts already made still count.
  EXPECT_EQ(row("f"), "PENDING|1|-|-");
  EXPECT_EQ(row("d"), "PENDING|1|-|-");
  // Synced and pending events are left as they were, and the unknown id was accepted above without
  // an error.
  EXPECT_EQ(row("s"), "SYNCED|1|-|-");
  EXPECT_EQ(row("p"), "PENDING|0|-|-");
  EXPECT_EQ(query_text(db.handle(), "SELECT ifnull(last_error, 'cleared') FROM sync_events WHERE id = 'f'"), "cleared");
}

TEST_F(Outbox, FailedListingIsNewestFirstAndCoversDeadLetters) {
  for (const char* id : {"a", "b", "c", "d"}) enqueue(id);
  outcome("a", "REJECTED");
  outcome("c", "RETRY");
  outcome("d", "APPLIED");
  auto rows = failed_events(db, 10);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  // c has sequence 3 and a has 1, hence this order. b was never attempted and d is synced, so
  // neither is listed.
  EXPECT_EQ((*rows)[0].event_id, "c");
  EXPECT_EQ((*rows)[1].event_id, "a");
  EXPECT_EQ((*rows)[1].status, "DEAD_LETTER");
}

TEST_F(Outbox, BrokenRowsShowAsNullPayloadOrFailTheListing) {
  enqueue("a");
  exec_or_die(db.handle(), "UPDATE sync_events SET payload_json = '{não é json' WHERE id = 'a'");
  auto rows = due_events(db, 10);
  ASSERT_TRUE(rows.ok());
  // A payload that does not parse is shown as null and the event is still listed.
  EXPECT_TRUE((*rows)[0].payload.is_null());

  // A NULL in a required column is different: it fails the whole listing, not just that row.
  exec_or_die(db.handle(), "UPDATE sync_events SET tenant_id = NULL WHERE id = 'a'");
  auto broken = due_events(db, 10);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("Null"), std::string::npos) << broken.error();
}

TEST_F(Outbox, StatusCountsEveryRowAndKeepsLatestTimes) {
  auto empty = sync_status(db);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(to_json(*empty).dump(),
            "{\"pending\":0,\"failed\":0,\"deadLetter\":0,\"lastSyncedAt\":null,\"lastAttemptAt\":null}");

  for (const char* id : {"synced", "failed", "dead", "pending", "processing"}) enqueue(id);
  outcome("synced", "APPLIED");
  outcome("failed", "RETRY");
  outcome("dead", "REJECTED");
  // Fixed times replace the ones written by the outcomes, so the expected text does not depend on
  // the clock.
  exec_or_die(db.handle(),
              "UPDATE sync_events SET status = 'PROCESSING' WHERE id = 'processing';"
              "UPDATE sync_events SET synced_at = '2026-01-01 10:00:00', last_attempt_at = '2026-01-01 10:00:00' "
              "WHERE id = 'synced';"
              "UPDATE sync_events SET last_attempt_at = '2026-01-02 09:00:00' WHERE id = 'failed';"
              "UPDATE sync_events SET last_attempt_at = '2025-12-31 09:00:00' WHERE id = 'dead';");
  auto s = sync_status(db);
  ASSERT_TRUE(s.ok());
  // The PROCESSING row counts as pending, which makes 2. The latest attempt comes from the failed
  // row, so it can be later than the last sync.
  EXPECT_EQ(to_json(*s).dump(),
            "{\"pending\":2,\"failed\":1,\"deadLetter\":1,\"lastSyncedAt\":\"2026-01-01 10:00:00\","
            "\"lastAttemptAt\":\"2026-01-02 09:00:00\"}");
}

}  // namespace
}  // namespace tavrin
