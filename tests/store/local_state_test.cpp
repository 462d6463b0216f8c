/*
 * Checks what a terminal remembers between operations: its last finalized sale, its till session,
 * finalizations begun but not ended, and events not yet delivered. Each test writes through the
 * store functions and reads back through their counterparts, with direct SQL where a row's exact
 * state matters. The finalization and delivery tests also enqueue outbox events, because those
 * listings combine local rows with the state of the outbox.
 */
#include <gtest/gtest.h>

#include "store/local_state.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// Gives each test its own database file. dir is declared before db, so the database is destroyed
// first and is closed before its directory object goes away.
class LocalState : public ::testing::Test {
 protected:
  TempDir dir;
  LocalDatabase db = open_or_die(dir / "s.sqlite3");

  // "none" when the terminal never kept a session, "closed" when it knows none is open, else the open id.
  std::string kept(const std::string& terminal) {
    auto k = kept_cash_session(db, terminal);
    // Throws because ASSERT macros cannot be used in a function that returns a value; the test
    // framework reports the exception as a failure.
    if (!k) throw std::runtime_error(k.error());
    if (!k->known) return "none";
    if (!k->session_json) return "closed";
    return json::parse(*k->session_json).at("id").get<std::string>();
  }
  // A failed ASSERT here leaves only this helper; the calling test carries on and its later checks
  // show the effect.
  void keep(const std::string& terminal, std::optional<std::string> session) {
    auto r = keep_cash_session(db, terminal, session);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  static std::string session(const std::string& id) {
    return json{{"id", id}, {"status", "OPEN"}, {"openingAmount", "100.00"}, {"operator", {{"id", "u1"}}}}.dump();
  }
};

TEST_F(LocalState, TheLastFinalizedSaleIsKeptPerTerminalAndReplacedByTheNext) {
  const auto last = [&](const std::string& terminal) -> std::string {
    auto r = last_finalized_sale(db, terminal);
    if (!r) throw std::runtime_error(r.error());
    return r->value_or("none");
  };
  EXPECT_EQ(last("t1"), "none");
  ASSERT_TRUE(keep_last_finalized_sale(db, "t1", "sale-1").ok());
  ASSERT_TRUE(keep_last_finalized_sale(db, "t2", "sale-2").ok());
  ASSERT_TRUE(keep_last_finalized_sale(db, "t1", "sale-3").ok());
  EXPECT_EQ(last("t1"), "sale-3");
  EXPECT_EQ(last("t2"), "sale-2");
  // An empty id is refused with an error, and the sale kept before it, sale-3, survives the
  // attempt.
  auto empty = keep_last_finalized_sale(db, "t1", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), kLastSaleWithoutIdMessage);
  EXPECT_EQ(last("t1"), "sale-3");
}

TEST_F(LocalState, TheKeptTillSessionFollowsOpeningsAndClosingsPerTerminal) {
  EXPECT_EQ(kept("t1"), "none");
  keep("t1", session("s1"));
  EXPECT_EQ(kept("t1"), "s1");
  EXPECT_EQ(kept("t2"), "none");
  // Another session of the same terminal replaces it; the first is closed, not left open beside it.
  keep("t1", session("s2"));
  EXPECT_EQ(kept("t1"), "s2");
  // Only t1 has kept sessions so far, so a count of 1 means s1 lost its OPEN status when s2 came
  // in.
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM local_cash_sessions WHERE status = 'OPEN'"), 1);
  keep("t2", session("s3"));
  // Passing no session closes the terminal's open one. The answer is then "closed" and not "none",
  // since the terminal stays known, and t2 is untouched.
  keep("t1", std::nullopt);
  EXPECT_EQ(kept("t1"), "closed");
  EXPECT_EQ(kept("t2"), "s3");
  // Seen open again (a closing the ERP did not take): open again, with the latest payload.
  keep("t1", json{{"id", "s2"}, {"status", "OPEN"}, {"note", "de novo"}}.dump());
  EXPECT_EQ(kept("t1"), "s2");
  // The note exists only in the second payload for s2, so finding it proves that reopening
  // replaced the stored text as well as the status.
  EXPECT_EQ(query_text(db.handle(), "SELECT json_extract(payload_json, '$.note') FROM local_cash_sessions WHERE id = 's2'"),
            "de novo");
}

TEST_F(LocalState, ASessionWithoutIdIsRefusedAndChangesNothing) {
  keep("t1", session("s1"));
  // An array, a missing id, an empty id, an id that is a number and text that does not parse all
  // get the same message. The refusal must leave the open session s1 as it was.
  for (const char* bad : {"[]", "{\"status\":\"OPEN\"}", "{\"id\":\"\"}", "{\"id\":7}", "não é JSON"}) {
    auto r = keep_cash_session(db, "t1", std::string(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), kCashSessionWithoutIdMessage) << bad;
  }
  EXPECT_EQ(kept("t1"), "s1");
}

TEST_F(LocalState, AnUnfinishedFinalizationSaysWhetherItsSaleReachedTheOutbox) {
  const std::string sale = json{{"id", "sale-a"}, {"number", "OFF-1"}, {"total", "10.00"}}.dump();
  ASSERT_TRUE(begin_sale_finalization(db, "sale-a", "t1", sale).ok());
  ASSERT_TRUE(begin_sale_finalization(db, "sale-b", "t1", json{{"id", "sale-b"}}.dump()).ok());
  auto before = unfinished_sale_finalizations(db);
  ASSERT_TRUE(before.ok()) << before.error();
  ASSERT_EQ(before->size(), 2u);
  EXPECT_EQ((*before)[0].sale_id, "sale-a");
  EXPECT_EQ((*before)[0].sale.at("number"), "OFF-1");
  EXPECT_FALSE((*before)[0].recorded_status.has_value());

  // sample_event("a") is the SALE_COMPLETED of aggregate "sale-a".
  ASSERT_TRUE(enqueue_event(db, sample_event("a", "key-a"), std::nullopt).ok());
  auto after = unfinished_sale_finalizations(db);
  ASSERT_TRUE(after.ok());
  // The status is read from the outbox event of the same aggregate id. Enqueuing the event is
  // enough to change the answer for sale-a, while sale-b, which has no event, keeps none.
  EXPECT_EQ((*after)[0].recorded_status, std::optional<std::string>("PENDING"));
  EXPECT_FALSE((*after)[1].recorded_status.has_value());
  EXPECT_EQ(to_json((*after)[0]).dump(),
            R"({"saleId":"sale-a","sale":{"id":"sale-a","number":"OFF-1","total":"10.00"},"recordedStatus":"PENDING"})");

  ASSERT_TRUE(end_sale_finalization(db, "sale-a").ok());
  // Ending a finalization that was never begun succeeds, so callers need not check first.
  ASSERT_TRUE(end_sale_finalization(db, "never-begun").ok());
  auto left = unfinished_sale_finalizations(db);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].sale_id, "sale-b");
  // The sale must be a JSON object; an array is refused even though it parses.
  EXPECT_FALSE(begin_sale_finalization(db, "sale-c", "t1", "[1]").ok());
}

TEST_F(LocalState, UndeliveredEventsAreTheNotYetSyncedOfOneTypeWithTheirAggregateState) {
  ASSERT_TRUE(enqueue_event(db, sample_event("a", "key-a"), std::string("{\"n\":\"A\"}")).ok());
  ASSERT_TRUE(enqueue_event(db, sample_event("b", "key-b"), std::nullopt).ok());
  ASSERT_TRUE(enqueue_event(db, sample_event("c", "key-c"), std::string("{\"n\":\"C\"}")).ok());
  auto cash = sample_event("d", "key-d");
  cash.event_type = "CASH_OPENED";
  ASSERT_TRUE(enqueue_event(db, cash, std::nullopt).ok());
  ASSERT_TRUE(complete_event(db, SyncOutcome{"a", "APPLIED", std::nullopt, std::nullopt, std::nullopt, "{}"}).ok());
  ASSERT_TRUE(complete_event(db, SyncOutcome{"c", "REJECTED", "recusado", std::nullopt, std::nullopt, "{}"}).ok());

  auto rows = undelivered_events(db, "SALE_COMPLETED", 50);
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::vector<std::string> seen;
  for (const auto& row : *rows) seen.push_back(to_json(row)["eventId"].get<std::string>() + ":" +
                                               row.event.status + ":" + to_json(row)["aggregateState"].dump());
  // Event a is synced and d has another type, which leaves b and c. The newest comes first, so c
  // with sequence 3 precedes b with sequence 2. A dead letter still counts as undelivered, and b
  // was enqueued without aggregate state, hence the null.
  EXPECT_EQ(seen, (std::vector<std::string>{"c:DEAD_LETTER:{\"n\":\"C\"}", "b:PENDING:null"}));
}

// A store that cannot grow (the page limit stands in for a full disk) refuses in the operator's words,
// and the refused event leaves no trace.
TEST_F(LocalState, AFullDiskIsReportedInPortugueseAndWritesNothing) {
  ASSERT_TRUE(enqueue_event(db, sample_event("a", "key-a"), std::nullopt).ok());
  const auto pages = query_int(db.handle(), "PRAGMA page_count");
  // The limit is set to the file's present size, so the 64 KiB documents below cannot get the new
  // pages they need.
  exec_or_die(db.handle(), "PRAGMA max_page_count = " + std::to_string(pages));
  const std::string big(64 * 1024, 'x');
  auto r = enqueue_event(db, sample_event("b", "key-b", json{{"blob", big}}), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Sem espaço em disco: o banco local não gravou a operação (database or disk is full)");
  auto mark = begin_sale_finalization(db, "sale-z", "t1", json{{"blob", big}}.dump());
  ASSERT_FALSE(mark.ok());
  EXPECT_EQ(mark.error().rfind("Sem espaço em disco:", 0), 0u) << mark.error();
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM sync_events"), 1);
  // The counter still stands at 1, so the refused event used up no sequence number.
  EXPECT_EQ(query_int(db.handle(), "SELECT last_sequence FROM sync_sequence"), 1);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM local_sales"), 0);
}

}  // namespace
}  // namespace tavrin
