/*
 * These tests pin the layout of the store file and the way it is brought up to date. They build
 * stores at several stages, new, at an early version, or stopped halfway through a version, then
 * open them or apply the batches directly and read the result back with plain SQL. Opening must
 * record each of the 13 versions once, keep the rows already there and fill in the single
 * configuration row. The stores are created in temporary directories, so no test sees another's
 * file. Adding a version or a configuration column means updating the counts and column lists
 * here.
 */
#include <gtest/gtest.h>

#include <regex>

#include "store/schema.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// Describes a table as one text, a column at a time in table order, such as "touch_mode INTEGER NN
// =1; ". NN marks a NOT NULL column and = introduces its default. A table that does not exist has
// no columns, so the result is then empty, which the list of required tables relies on.
std::string columns_of(sqlite3* db, const std::string& table) {
  // notnull is quoted because NOTNULL is a keyword in SQLite. The default comes back as the SQL
  // text of its expression, so a text default keeps its quotes while CURRENT_TIMESTAMP has none.
  auto st = sql::Statement::prepare(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('" + table + "')");
  std::string out;
  while (*st->step()) {
    out += st->text(0) + " " + st->text(1) + (st->int64(2) ? " NN" : "") +
           (st->is_null(3) ? "" : " =" + st->text(3)) + "; ";
  }
  return out;
}

TEST(Schema, NewStoreHasEveryVersionIdentityAndConfigurationRow) {
  TempDir dir;
  auto db = open_or_die(dir / "s.sqlite3");
  auto h = db.handle();
  // The subquery puts the versions in order before they are joined, so a missing, extra or
  // repeated version shows in the text.
  EXPECT_EQ(query_text(h, "SELECT group_concat(version) FROM (SELECT version FROM schema_migrations ORDER BY version)"),
            "1,2,3,4,5,6,7,8,9,10,11,12,13");
  const std::regex hex32("[0-9a-f]{32}");
  const auto device = query_text(h, "SELECT device_id FROM device_identity WHERE singleton = 1");
  const auto installation = query_text(h, "SELECT installation_id FROM device_identity WHERE singleton = 1");
  EXPECT_TRUE(std::regex_match(device, hex32)) << device;
  EXPECT_TRUE(std::regex_match(installation, hex32)) << installation;
  // Device and installation ids are two separate values; filling both from one would pass the
  // pattern checks above and fail here.
  EXPECT_NE(device, installation);
  EXPECT_EQ(query_text(h, "SELECT singleton || ',' || last_sequence FROM sync_sequence"), "1,0");
  // Columns are joined without separators inside a group: 111 is touch mode, fullscreen and
  // simulator mode all on, and SIMULATED80DISABLED45 is printer mode, printer width, TEF mode and
  // timeout.
  EXPECT_EQ(query_text(h, "SELECT api_base_url || '|' || touch_mode || auto_fullscreen || simulator_mode || '|' || "
                          "update_channel || '|' || printer_mode || printer_width || tef_mode || tef_timeout_seconds "
                          "FROM terminal_configuration"),
            schema::default_api_base_url() + "|111|stable|SIMULATED80DISABLED45");
  EXPECT_EQ(query_text(h, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(h, "PRAGMA foreign_keys"), 1);

  // The configuration table's column order is a storage format.
  const auto config_columns = columns_of(h, "terminal_configuration");
  // The whole text is compared, so a column that is added, moved, retyped or given another default
  // fails the test. A new column belongs at the end of the list, where ALTER TABLE ADD COLUMN puts
  // it.
  EXPECT_EQ(config_columns,
            "singleton INTEGER; api_base_url TEXT NN; company_id TEXT; company_name TEXT; business_unit_id TEXT; "
            "business_unit_name TEXT; terminal_id TEXT; terminal_name TEXT; touch_mode INTEGER NN =1; "
            "auto_fullscreen INTEGER NN =1; simulator_mode INTEGER NN =1; update_channel TEXT NN ='stable'; "
            "configured_at TEXT; updated_at TEXT NN =CURRENT_TIMESTAMP; printer_mode TEXT NN ='SIMULATED'; "
            "printer_name TEXT; printer_width INTEGER NN =80; auto_print_non_fiscal INTEGER NN =1; "
            "auto_print_fiscal INTEGER NN =1; print_copies INTEGER NN =1; open_drawer_on_cash INTEGER NN =1; "
            "tef_mode TEXT NN ='DISABLED'; tef_endpoint TEXT; tef_merchant_id TEXT; tef_token TEXT; "
            "tef_timeout_seconds INTEGER NN =45; supervisor_actions TEXT NN =''; drawer_mode TEXT NN ='SIMULATED'; "
            "drawer_pin INTEGER NN =2; scale_mode TEXT NN ='SIMULATED'; scale_device_path TEXT; "
            "scale_baud_rate INTEGER NN =9600; scale_label_code_length INTEGER NN =6; "
            "scale_label_value_kind TEXT NN ='PRICE'; scale_label_value_length INTEGER NN =5; "
            "scale_label_value_decimals INTEGER NN =2; ");
  // Only this run of neighbouring columns is pinned, with their order; what stands before and
  // after it in the table is left open.
  const auto event_columns = columns_of(h, "sync_events");
  EXPECT_NE(event_columns.find("updated_at TEXT NN =CURRENT_TIMESTAMP; company_id TEXT; business_unit_id TEXT; "
                               "terminal_id TEXT; user_id TEXT; device_id TEXT; sequence INTEGER NN =0; "
                               "last_attempt_at TEXT; conflict_code TEXT; server_result_json TEXT; "),
            std::string::npos)
      << event_columns;
  for (const char* table : {"local_cash_sessions", "local_cash_movements", "local_sale_items", "local_sale_discounts",
                            "local_sale_payments", "local_sale_sellers", "sync_snapshot", "offline_aggregate_state",
                            "local_reset_archives", "local_security_counters", "payer_attempts", "sale_payment_state",
                            "web_cookie_jar"}) {
    EXPECT_FALSE(columns_of(h, table).empty()) << table;
  }
}

// Reopening must not write again. The fingerprint holds the times of writing beside the ids and
// the address, so a migration recorded anew, a new identity or a rewritten configuration row would
// alter it.
TEST(Schema, OpeningAgainChangesNoRow) {
  TempDir dir;
  const auto path = dir / "s.sqlite3";
  std::string before;
  const char* fingerprint =
      "SELECT (SELECT group_concat(version || applied_at) FROM schema_migrations) || "
      "(SELECT device_id || installation_id || created_at FROM device_identity) || "
      "(SELECT api_base_url || updated_at FROM terminal_configuration)";
  { before = query_text(open_or_die(path).handle(), fingerprint); }
  // The connection that produced the first fingerprint is already closed, so this is a real second
  // opening of the same file.
  auto db = open_or_die(path);
  EXPECT_EQ(query_text(db.handle(), fingerprint), before);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM terminal_configuration"), 1);
}

// Builds an early store from the base batch and the first versioned batch alone, puts one
// configuration row and one event into it, and lets a normal open apply the rest.
TEST(Schema, VersionTwoStoreIsUpgradedKeepingItsRows) {
  TempDir dir;
  const auto path = dir / "v2.sqlite3";
  {
    auto conn = LocalDatabase::connect_with_key(path.string(), test_key());
    ASSERT_TRUE(conn.ok()) << conn.error();
    exec_or_die(conn->get(), schema::base_batch());
    exec_or_die(conn->get(), schema::versioned_batches().at(0).batch);
    exec_or_die(conn->get(),
                "INSERT INTO terminal_configuration (singleton, api_base_url, terminal_id) "
                "VALUES (1, 'http://127.0.0.1:3001/api/', 'T-9');"
                "INSERT INTO sync_events (id, aggregate_type, aggregate_id, event_type, direction, status, "
                "payload_json, idempotency_key, occurred_at) VALUES ('old', 'Sale', 's1', 'SALE_COMPLETED', "
                "'OUTBOUND', 'PENDING', '{}', 'k-old', '2025-01-01T00:00:00Z');");
  }
  auto db = open_or_die(path);
  auto h = db.handle();
  EXPECT_EQ(query_int(h, "SELECT count(*) FROM schema_migrations"), 13);
  // The event was written before the sequence column existed, so it takes the column's default of
  // 0 and keeps its status.
  EXPECT_EQ(query_text(h, "SELECT id || ':' || sequence || ':' || status FROM sync_events"), "old:0:PENDING");
  // The terminal id survives, the old local address is replaced by the default one, and
  // printer_mode, added by a later version, is filled from its default.
  EXPECT_EQ(query_text(h, "SELECT terminal_id || ' ' || api_base_url || ' ' || printer_mode FROM terminal_configuration"),
            "T-9 " + schema::default_api_base_url() + " SIMULATED");
  // A new event with sequence 1 sits beside the old sequence-0 row without touching the unique index.
  ASSERT_TRUE(enqueue_event(db, sample_event("new", "k-new"), std::nullopt).ok());
  EXPECT_EQ(query_int(h, "SELECT count(*) FROM sync_events"), 2);
}

TEST(Schema, VersionFourRewritesOnlyTheOldLocalAddresses) {
  struct Case {
    std::string stored;
    bool rewritten;
  };
  // The match is on the exact text of four addresses, with and without the closing slash. A
  // missing /api, capital letters in the host or port 3002 is enough for an address to be kept as
  // the user stored it.
  const Case cases[] = {
      {"http://localhost:3001/api", true},     {"http://localhost:3001/api/", true},
      {"http://127.0.0.1:3001/api", true},     {"http://127.0.0.1:3001/api/", true},
      {"http://localhost:3001", false},        {"http://LOCALHOST:3001/api", false},
      {"https://erp.loja.com.br/api", false},  {"http://127.0.0.1:3002/api", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto conn = LocalDatabase::connect_with_key((dir / "s.sqlite3").string(), test_key());
    ASSERT_TRUE(conn.ok());
    exec_or_die(conn->get(), schema::base_batch());
    // The row has to exist before the versions are applied, since the rewrite works on stored
    // rows. The address is bound rather than pasted into the SQL.
    auto st = sql::Statement::prepare(conn->get(), "INSERT INTO terminal_configuration (singleton, api_base_url) VALUES (1, ?1)");
    st->bind(1, c.stored);
    ASSERT_TRUE(st->run().ok());
    ASSERT_TRUE(schema::apply_all(*conn).ok());
    // Runs after the versions, and must leave a row that is already there alone: the kept
    // addresses below would otherwise turn into the default.
    ASSERT_TRUE(schema::ensure_configuration(*conn).ok());
    EXPECT_EQ(query_text(conn->get(), "SELECT api_base_url FROM terminal_configuration"),
              c.rewritten ? schema::default_api_base_url() : c.stored)
        << c.stored;
  }
}

TEST(Schema, AtMostOneUnsettledPayerAttempt) {
  TempDir dir;
  auto db = open_or_die(dir / "s.sqlite3");
  // Goes through the connection's own exec so that a refused insert comes back as a Result instead
  // of ending the test.
  auto insert = [&](const std::string& id, const std::string& status) {
    return db.connection().exec("INSERT INTO payer_attempts (id, sale_id, status, payload_json) VALUES ('" + id +
                                "', 'sale', '" + status + "', '{}')");
  };
  // This row stays PENDING to the end and is the one that the following inserts collide with.
  ASSERT_TRUE(insert("a", "PENDING").ok());
  // PENDING and APPROVED share one slot: an approved attempt cannot stand beside a pending one
  // either. The ids all differ, so the uniqueness error cannot come from the id.
  for (const char* status : {"PENDING", "APPROVED"}) {
    auto second = insert(std::string("b-") + status, status);
    ASSERT_FALSE(second.ok()) << status;
    EXPECT_NE(second.error().find("UNIQUE constraint failed"), std::string::npos) << second.error();
  }
  // Settled attempts do not take the slot, so all three go in while "a" is still pending.
  for (const char* status : {"REJECTED", "ABORTED", "COMPLETED"}) EXPECT_TRUE(insert(std::string("c-") + status, status).ok());
  // A status outside the known set is refused by the table itself.
  EXPECT_FALSE(insert("d", "UNKNOWN").ok());
}

TEST(Schema, FailedVersionIsNotRecordedAndRunsAgain) {
  TempDir dir;
  auto conn = LocalDatabase::connect_with_key((dir / "s.sqlite3").string(), test_key());
  ASSERT_TRUE(conn.ok());
  exec_or_die(conn->get(), schema::base_batch());
  // The batch fails at its third statement, after the table was created and before the version is
  // recorded. It opened its own transaction, so apply_migration has to roll that back after the
  // error.
  auto bad = schema::apply_migration(*conn, 99, "BEGIN IMMEDIATE; CREATE TABLE t9 (x); SELECT * FROM missing_table; "
                                                "INSERT OR IGNORE INTO schema_migrations (version) VALUES (99); COMMIT;");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no such table: missing_table");
  EXPECT_EQ(query_int(conn->get(), "SELECT count(*) FROM schema_migrations WHERE version = 99"), 0);
  EXPECT_EQ(query_int(conn->get(), "SELECT count(*) FROM sqlite_master WHERE name = 't9'"), 0) << "rolled back";
  // The same version number may be tried again. CREATE TABLE t9 would fail here if the first
  // attempt had left its table behind.
  ASSERT_TRUE(schema::apply_migration(*conn, 99, "CREATE TABLE t9 (x); INSERT INTO schema_migrations (version) VALUES (99);").ok());
  // Success with text that cannot be parsed shows that the batch of a recorded version is never
  // run.
  ASSERT_TRUE(schema::apply_migration(*conn, 99, "this is not even sql").ok()) << "recorded versions are skipped";
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {
using namespace tavrin::testing;

// An earlier build ran version 6 statement by statement: a crash after two ALTERs left the columns
// in place with the version unrecorded. Such a store must open, not fail on "duplicate column name".
TEST(Schema, HalfAppliedVersionSixFromAnEarlierBuildIsCompleted) {
  TempDir dir;
  const auto path = dir / "half.sqlite3";
  {
    auto conn = LocalDatabase::connect_with_key(path.string(), test_key());
    ASSERT_TRUE(conn.ok());
    exec_or_die(conn->get(), schema::base_batch());
    // Stops before version 6, so the store is complete up to version 5 and the next statements
    // imitate the interrupted one.
    for (const auto& v : schema::versioned_batches()) {
      if (v.number >= 6) break;
      exec_or_die(conn->get(), v.batch);
    }
    exec_or_die(conn->get(),
                "ALTER TABLE terminal_configuration ADD COLUMN printer_mode TEXT NOT NULL DEFAULT 'SIMULATED';"
                "ALTER TABLE terminal_configuration ADD COLUMN printer_name TEXT;");
  }
  auto db = open_or_die(path);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM schema_migrations"), 13);
  // The 36 columns are those of the full list checked for a new store: the two already there were
  // not added twice and the missing ones were added.
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM pragma_table_info('terminal_configuration')"), 36);
  // Reads a column that the interrupted run had not reached, so the remaining ALTERs did run and
  // their default took effect.
  EXPECT_EQ(query_int(db.handle(), "SELECT tef_timeout_seconds FROM terminal_configuration"), 45);
}

}  // namespace
}  // namespace tavrin
