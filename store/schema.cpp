/*
 * Holds the store's tables as SQL batches and brings a database of any earlier version up to date.
 * apply_all runs the base batch, which can be repeated, then hands versions 2 to 13 in ascending
 * order to apply_migration, which skips those already listed in schema_migrations. Versioned
 * batches open their own transaction and insert their own number just before COMMIT, so a change
 * and its record land together. Versions 4 and 6 are assembled at run time, from the default API
 * address and from the columns already present. ensure_configuration needs the tables to exist, so
 * it belongs after apply_all.
 */
#include "store/schema.hpp"

#include <algorithm>

#ifndef TAVRIN_ERP_ORIGIN
#error "TAVRIN_ERP_ORIGIN must be defined by the build"
#endif

namespace tavrin::schema {
namespace {

// Quotes text for a batch, since exec takes a whole script and no bound values. A single quote
// inside is doubled: O'Brien becomes 'O''Brien'.
std::string sql_literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

const char* kBase = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA busy_timeout = 5000;

CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS device_identity (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  device_id TEXT NOT NULL UNIQUE,
  installation_id TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS terminal_configuration (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  api_base_url TEXT NOT NULL,
  company_id TEXT,
  company_name TEXT,
  business_unit_id TEXT,
  business_unit_name TEXT,
  terminal_id TEXT,
  terminal_name TEXT,
  touch_mode INTEGER NOT NULL DEFAULT 1,
  auto_fullscreen INTEGER NOT NULL DEFAULT 1,
  simulator_mode INTEGER NOT NULL DEFAULT 1,
  update_channel TEXT NOT NULL DEFAULT 'stable',
  configured_at TEXT,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_sessions (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  tenant_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  email TEXT NOT NULL,
  user_name TEXT NOT NULL,
  access_expires_at TEXT NOT NULL,
  last_online_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS synced_products (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  sku TEXT NOT NULL,
  name TEXT NOT NULL,
  product_type TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  source_version INTEGER NOT NULL DEFAULT 1,
  synced_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS synced_products_tenant_sku_key ON synced_products (tenant_id, sku);

CREATE TABLE IF NOT EXISTS synced_barcodes (
  code TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL REFERENCES synced_products (id) ON DELETE CASCADE,
  variant_id TEXT,
  unit_id TEXT,
  payload_json TEXT NOT NULL,
  synced_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS synced_prices (
  price_key TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  price_table_id TEXT NOT NULL,
  product_id TEXT NOT NULL REFERENCES synced_products (id) ON DELETE CASCADE,
  variant_id TEXT,
  unit_id TEXT NOT NULL,
  minimum_quantity TEXT NOT NULL,
  price TEXT NOT NULL,
  promotional_price TEXT,
  valid_from TEXT,
  valid_until TEXT,
  payload_json TEXT NOT NULL,
  synced_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS payment_methods (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  payload_json TEXT NOT NULL,
  synced_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS essential_customers (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  document_hash TEXT,
  name TEXT NOT NULL,
  customer_group_ids_json TEXT NOT NULL DEFAULT '[]',
  payload_json TEXT NOT NULL,
  synced_at TEXT NOT NULL,
  deleted_at TEXT
);

CREATE TABLE IF NOT EXISTS authorized_users (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  email TEXT NOT NULL,
  name TEXT NOT NULL,
  offline_credential_hash TEXT,
  permissions_json TEXT NOT NULL DEFAULT '[]',
  valid_until TEXT,
  payload_json TEXT NOT NULL,
  synced_at TEXT NOT NULL,
  disabled_at TEXT
);

CREATE TABLE IF NOT EXISTS reference_inventory (
  balance_key TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  business_unit_id TEXT NOT NULL,
  warehouse_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  variant_id TEXT,
  available TEXT NOT NULL,
  source_version INTEGER NOT NULL,
  payload_json TEXT NOT NULL,
  synced_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sync_events (
  id TEXT PRIMARY KEY,
  tenant_id TEXT,
  aggregate_type TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  direction TEXT NOT NULL CHECK (direction IN ('OUTBOUND', 'INBOUND')),
  status TEXT NOT NULL CHECK (status IN ('PENDING', 'PROCESSING', 'SYNCED', 'FAILED', 'DEAD_LETTER')),
  payload_json TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  idempotency_key TEXT NOT NULL UNIQUE,
  occurred_at TEXT NOT NULL,
  next_attempt_at TEXT,
  synced_at TEXT,
  last_error TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS sync_events_pending_idx ON sync_events (status, direction, next_attempt_at, occurred_at);

CREATE TABLE IF NOT EXISTS local_sales (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  company_id TEXT NOT NULL,
  business_unit_id TEXT NOT NULL,
  terminal_id TEXT NOT NULL,
  operator_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'DRAFT',
  totals_json TEXT NOT NULL DEFAULT '{}',
  payload_json TEXT NOT NULL DEFAULT '{}',
  idempotency_key TEXT NOT NULL UNIQUE,
  opened_at TEXT NOT NULL,
  completed_at TEXT,
  synced_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  level TEXT NOT NULL,
  category TEXT NOT NULL,
  message TEXT NOT NULL,
  context_json TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS local_logs_created_at_idx ON local_logs (created_at DESC);

INSERT OR IGNORE INTO schema_migrations (version) VALUES (1);
INSERT OR IGNORE INTO device_identity (singleton, device_id, installation_id)
  VALUES (1, lower(hex(randomblob(16))), lower(hex(randomblob(16))));
)SQL";

// Versions 2 and 6 run inside a transaction: applied statement by statement, a crash between two
// ALTERs would leave a version half-applied and unrecorded, and its next run would stop on
// "duplicate column name" at every later start, locking the terminal out of its own store.
const char* kVersion2 = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS local_cash_sessions (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  company_id TEXT NOT NULL,
  business_unit_id TEXT NOT NULL,
  terminal_id TEXT NOT NULL,
  operator_id TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('OPEN', 'CLOSED')),
  opening_amount TEXT NOT NULL,
  expected_amount TEXT,
  counted_amount TEXT,
  difference_amount TEXT,
  payload_json TEXT NOT NULL,
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  synced_at TEXT,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS local_cash_movements (
  id TEXT PRIMARY KEY,
  cash_session_id TEXT NOT NULL REFERENCES local_cash_sessions (id) ON DELETE RESTRICT,
  type TEXT NOT NULL,
  amount TEXT NOT NULL,
  reason TEXT,
  idempotency_key TEXT NOT NULL UNIQUE,
  payload_json TEXT NOT NULL,
  occurred_at TEXT NOT NULL,
  synced_at TEXT
);
CREATE TABLE IF NOT EXISTS local_sale_items (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES local_sales (id) ON DELETE CASCADE,
  product_id TEXT NOT NULL,
  variant_id TEXT,
  unit_id TEXT NOT NULL,
  warehouse_id TEXT NOT NULL,
  sku TEXT NOT NULL,
  name TEXT NOT NULL,
  quantity TEXT NOT NULL,
  unit_price TEXT NOT NULL,
  discount_total TEXT NOT NULL,
  final_total TEXT NOT NULL,
  payload_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS local_sale_discounts (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES local_sales (id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  code TEXT NOT NULL,
  amount TEXT NOT NULL,
  payload_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS local_sale_payments (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES local_sales (id) ON DELETE RESTRICT,
  method TEXT NOT NULL,
  amount TEXT NOT NULL,
  tendered_amount TEXT,
  change_amount TEXT NOT NULL DEFAULT '0',
  idempotency_key TEXT NOT NULL UNIQUE,
  payload_json TEXT NOT NULL,
  synced_at TEXT
);
CREATE TABLE IF NOT EXISTS local_sale_sellers (
  sale_id TEXT NOT NULL REFERENCES local_sales (id) ON DELETE CASCADE,
  seller_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  PRIMARY KEY (sale_id, seller_id)
);
CREATE INDEX IF NOT EXISTS local_sales_status_updated_idx ON local_sales (status, updated_at);
CREATE INDEX IF NOT EXISTS local_cash_sessions_status_idx ON local_cash_sessions (status, terminal_id);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (2);
COMMIT;
)SQL";

// ADD COLUMN has no IF NOT EXISTS form in SQLite, so running this twice would fail on the first
// ALTER; the version check in apply_migration prevents that. Rows already in sync_events take
// sequence 0. The unique index covers only sequences above 0, so those old rows do not collide,
// while two events of one device cannot share a real number.
const char* kVersion3 = R"SQL(
BEGIN IMMEDIATE;
ALTER TABLE sync_events ADD COLUMN company_id TEXT;
ALTER TABLE sync_events ADD COLUMN business_unit_id TEXT;
ALTER TABLE sync_events ADD COLUMN terminal_id TEXT;
ALTER TABLE sync_events ADD COLUMN user_id TEXT;
ALTER TABLE sync_events ADD COLUMN device_id TEXT;
ALTER TABLE sync_events ADD COLUMN sequence INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sync_events ADD COLUMN last_attempt_at TEXT;
ALTER TABLE sync_events ADD COLUMN conflict_code TEXT;
ALTER TABLE sync_events ADD COLUMN server_result_json TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS sync_events_device_sequence_key ON sync_events (device_id, sequence) WHERE sequence > 0;
CREATE INDEX IF NOT EXISTS sync_events_delivery_idx ON sync_events (direction, status, next_attempt_at, sequence);
CREATE TABLE IF NOT EXISTS sync_sequence (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  last_sequence INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO sync_sequence (singleton, last_sequence) VALUES (1, 0);
CREATE TABLE IF NOT EXISTS sync_snapshot (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  schema_version INTEGER NOT NULL,
  terminal_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  generated_at TEXT NOT NULL,
  saved_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS offline_aggregate_state (
  aggregate_type TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (aggregate_type, aggregate_id)
);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (3);
COMMIT;
)SQL";

// A function and not a constant because the address depends on the origin set at run time. Only
// the four listed local addresses are replaced; any other address in the configuration is kept. On
// a new store the table has no row yet, so the UPDATE changes nothing and ensure_configuration
// supplies the address later.
std::string version4() {
  return "BEGIN IMMEDIATE;\n"
         "UPDATE terminal_configuration SET api_base_url = " +
         sql_literal(default_api_base_url()) +
         ", updated_at = CURRENT_TIMESTAMP\n"
         "  WHERE api_base_url IN ('http://localhost:3001/api', 'http://localhost:3001/api/',\n"
         "                         'http://127.0.0.1:3001/api', 'http://127.0.0.1:3001/api/');\n"
         "INSERT OR IGNORE INTO schema_migrations (version) VALUES (4);\n"
         "COMMIT;\n";
}

// The archive has no foreign keys, so emptying the other tables cannot remove or block its rows.
// snapshot_json may be NULL, whereas the events and the configuration are required. created_at is
// filled by its default, and the reset reads it back as its official time.
const char* kVersion5 = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS local_reset_archives (
  id TEXT PRIMARY KEY,
  device_id TEXT NOT NULL,
  previous_terminal_id TEXT,
  reason TEXT NOT NULL,
  pending_count INTEGER NOT NULL DEFAULT 0,
  failed_count INTEGER NOT NULL DEFAULT 0,
  dead_letter_count INTEGER NOT NULL DEFAULT 0,
  events_json TEXT NOT NULL,
  snapshot_json TEXT,
  configuration_json TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS local_reset_archives_created_at_idx ON local_reset_archives (created_at DESC);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (5);
COMMIT;
)SQL";

// The name is used twice by version6: to look the column up among the existing ones and to write
// the ALTER statement.
struct AddedColumn {
  const char* name;
  const char* definition;
};

// SQLite refuses to add a NOT NULL column without a non-null default, so those entries carry one,
// and a configuration row that already exists takes it. The columns without a default start as
// NULL.
const AddedColumn kVersion6Columns[] = {
    {"printer_mode", "TEXT NOT NULL DEFAULT 'SIMULATED'"},
    {"printer_name", "TEXT"},
    {"printer_width", "INTEGER NOT NULL DEFAULT 80"},
    {"auto_print_non_fiscal", "INTEGER NOT NULL DEFAULT 1"},
    {"auto_print_fiscal", "INTEGER NOT NULL DEFAULT 1"},
    {"print_copies", "INTEGER NOT NULL DEFAULT 1"},
    {"open_drawer_on_cash", "INTEGER NOT NULL DEFAULT 1"},
    {"tef_mode", "TEXT NOT NULL DEFAULT 'DISABLED'"},
    {"tef_endpoint", "TEXT"},
    {"tef_merchant_id", "TEXT"},
    {"tef_token", "TEXT"},
    {"tef_timeout_seconds", "INTEGER NOT NULL DEFAULT 45"},
};

// Version 6; columns already present (a store left half-migrated by an earlier build that ran these
// statements outside a transaction) are not added again.
std::string version6(const std::vector<std::string>& existing_columns) {
  std::string batch = "BEGIN IMMEDIATE;\n";
  for (const auto& c : kVersion6Columns) {
    // If printer_mode and printer_name are already there, just the other ten columns are added.
    // Without this test the first duplicate would abort the whole batch.
    if (std::find(existing_columns.begin(), existing_columns.end(), c.name) != existing_columns.end()) continue;
    batch += std::string("ALTER TABLE terminal_configuration ADD COLUMN ") + c.name + " " + c.definition + ";\n";
  }
  // The remaining statements tolerate being repeated, so they need no test. Inserting the version
  // last means it is recorded only if the statements before it succeeded.
  batch += R"SQL(CREATE TABLE IF NOT EXISTS local_security_counters (
  counter_key TEXT PRIMARY KEY,
  attempts INTEGER NOT NULL DEFAULT 0,
  blocked_until INTEGER,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (6);
COMMIT;
)SQL";
  return batch;
}

Result<std::vector<std::string>> column_names(sql::Connection& conn, const std::string& table) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(conn.get(), "SELECT name FROM pragma_table_info(?1)"));
  st.bind(1, table);
  std::vector<std::string> names;
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) return names;
    names.push_back(st.text(0));
  }
}

// The index key is the constant 1, so all rows that qualify share one key and a second PENDING or
// APPROVED row breaks uniqueness. Rows in the other three states fall outside the index and can
// pile up freely. Moving an attempt to one of those states is therefore what makes room for the
// next. A new status must be added to the CHECK list, and to the index condition if it counts as
// unsettled.
const char* kVersion7 = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS payer_attempts (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('PENDING', 'APPROVED', 'REJECTED', 'ABORTED', 'COMPLETED')),
  payload_json TEXT NOT NULL
);
-- A resposta local da Payer é global ao caixa. Nunca sobrepor uma ordem não conciliada.
CREATE UNIQUE INDEX IF NOT EXISTS payer_one_unsettled ON payer_attempts ((1)) WHERE status IN ('PENDING', 'APPROVED');
INSERT OR IGNORE INTO schema_migrations (version) VALUES (7);
COMMIT;
)SQL";

// The payment rows of the open sale that may hold a local TEF charge (sale_payment_state.hpp): one
// record at most, since one sale at a time may hold an unrecorded card charge.
const char* kVersion8 = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS sale_payment_state (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  sale_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (8);
COMMIT;
)SQL";

// The actions the shop puts behind the manager's PIN (terminal.hpp), codes joined by commas.
const char* kVersion9 = R"SQL(
BEGIN IMMEDIATE;
ALTER TABLE terminal_configuration ADD COLUMN supervisor_actions TEXT NOT NULL DEFAULT '';
INSERT OR IGNORE INTO schema_migrations (version) VALUES (9);
COMMIT;
)SQL";

// The web view's cookie jar (cookie_jar.hpp): the ERP session lives here, under the store key, and
// nowhere else on disk.
const char* kVersion10 = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS web_cookie_jar (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  cookies_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (10);
COMMIT;
)SQL";

// The cash drawer and the scale: simulated, or the drawer on the receipt printer's pulse (pin 2 or 5)
// and the scale on a serial port at a given speed.
const char* kVersion11 = R"SQL(
BEGIN IMMEDIATE;
ALTER TABLE terminal_configuration ADD COLUMN drawer_mode TEXT NOT NULL DEFAULT 'SIMULATED';
ALTER TABLE terminal_configuration ADD COLUMN drawer_pin INTEGER NOT NULL DEFAULT 2;
ALTER TABLE terminal_configuration ADD COLUMN scale_mode TEXT NOT NULL DEFAULT 'SIMULATED';
ALTER TABLE terminal_configuration ADD COLUMN scale_device_path TEXT;
ALTER TABLE terminal_configuration ADD COLUMN scale_baud_rate INTEGER NOT NULL DEFAULT 9600;
INSERT OR IGNORE INTO schema_migrations (version) VALUES (11);
COMMIT;
)SQL";

// Where the shop's scale labels carry the product code and the value: "2", the code's digits, the value's
// digits with its decimals, and whether the value is the price or the weight.
const char* kVersion12 = R"SQL(
BEGIN IMMEDIATE;
ALTER TABLE terminal_configuration ADD COLUMN scale_label_code_length INTEGER NOT NULL DEFAULT 6;
ALTER TABLE terminal_configuration ADD COLUMN scale_label_value_kind TEXT NOT NULL DEFAULT 'PRICE';
ALTER TABLE terminal_configuration ADD COLUMN scale_label_value_length INTEGER NOT NULL DEFAULT 5;
ALTER TABLE terminal_configuration ADD COLUMN scale_label_value_decimals INTEGER NOT NULL DEFAULT 2;
INSERT OR IGNORE INTO schema_migrations (version) VALUES (12);
COMMIT;
)SQL";

// The sale each terminal finalised last, so that "reprint the last receipt" still finds it after a restart.
const char* kVersion13 = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS terminal_last_sale (
  terminal_id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT OR IGNORE INTO schema_migrations (version) VALUES (13);
COMMIT;
)SQL";

}  // namespace

namespace {
// Set once at process start, before any store is opened; empty: the build's origin.
std::string& configured_erp_origin() {
  // A function-local static is built on first use, so the setter may run early in start-up without
  // depending on the initialisation order of globals. The returned reference lets the setter and
  // the getter share one string, which has no lock of its own.
  static std::string origin;
  return origin;
}
}  // namespace

// Must come before the first call of versioned_batches, which builds the version 4 text once and
// keeps it. A later change would still reach ensure_configuration but not that migration, and the
// two would disagree on the address.
void set_default_erp_origin(std::string origin) { configured_erp_origin() = std::move(origin); }

// The origin set at run time wins over the one fixed by the build. "/api" is appended to either as
// it stands, so an origin should not end with a slash.
std::string default_api_base_url() {
  const std::string& configured = configured_erp_origin();
  return (configured.empty() ? std::string(TAVRIN_ERP_ORIGIN) : configured) + "/api";
}

std::string base_batch() { return kBase; }

// Built once, on the first call, and shared afterwards. The order matters: later versions alter or
// rely on what earlier ones created, and apply_all follows the list as written. The version 6
// entry assumes that none of its columns exist; apply_all uses its number but builds the batch
// anew from the real table. A new version goes at the end with the next number.
const std::vector<Version>& versioned_batches() {
  static const std::vector<Version> versions = {
      {2, kVersion2}, {3, kVersion3}, {4, version4()}, {5, kVersion5}, {6, version6({})}, {7, kVersion7}, {8, kVersion8},
      {9, kVersion9}, {10, kVersion10}, {11, kVersion11}, {12, kVersion12}, {13, kVersion13},
  };
  return versions;
}

// Applies one batch at most once per store. It expects the batch to insert its own number into
// schema_migrations, since nothing here does so; a batch that forgot would run again at the next
// start. The schema_migrations table has to exist already, which the base batch sees to.
Result<void> apply_migration(sql::Connection& conn, int version, const std::string& batch) {
  TAVRIN_TRY_ASSIGN(auto check, sql::Statement::prepare(
      conn.get(), "SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version = ?1)"));
  check.bind(1, version);
  TAVRIN_TRY_ASSIGN(auto row, check.step());
  // Already recorded counts as success, so opening an up-to-date store passes through here for
  // every version without changing anything.
  if (row && check.int64(0) != 0) return {};
  auto r = conn.exec(batch);
  // When a statement fails, exec stops before the batch's COMMIT and the transaction may still be
  // open; autocommit being off is the sign of that. The rollback undoes the partial change, so the
  // next start can try the version again from a clean state. Its own outcome is ignored so that
  // the caller gets the original error in `r`.
  if (!r) {
    // A batch that opened a transaction and failed inside it must not leave it open.
    if (!sqlite3_get_autocommit(conn.get())) sqlite3_exec(conn.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  }
  return {};
}

// Stops at the first failure. Versions applied before it stay committed and recorded, so the next
// run resumes at the one that failed.
Result<void> apply_all(sql::Connection& conn) {
  TAVRIN_TRY(conn.exec(base_batch()));
  for (const auto& v : versioned_batches()) {
    if (v.number == 6) {
      // The columns are read at this point, after the base batch has created the table and before
      // any ALTER of version 6. On a store that has passed version 6 the batch is still built, but
      // apply_migration then skips it.
      TAVRIN_TRY_ASSIGN(auto existing, column_names(conn, "terminal_configuration"));
      TAVRIN_TRY(apply_migration(conn, 6, version6(existing)));
      continue;
    }
    TAVRIN_TRY(apply_migration(conn, v.number, v.batch));
  }
  return {};
}

// Creates the single configuration row if it is missing and leaves an existing one untouched, so a
// shop's settings survive restarts. Only columns of the base table are named; those added by later
// versions take the defaults from their ALTER statements, for example 80 for printer_width.
Result<void> ensure_configuration(sql::Connection& conn) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      conn.get(),
      "INSERT INTO terminal_configuration "
      "(singleton, api_base_url, touch_mode, auto_fullscreen, simulator_mode, update_channel) "
      "SELECT 1, ?1, 1, 1, 1, 'stable' "
      "WHERE NOT EXISTS (SELECT 1 FROM terminal_configuration WHERE singleton = 1)"));
  // Read at the time of the call, so a new store gets the origin set at process start, or the
  // build's origin if none was set.
  st.bind(1, default_api_base_url());
  return st.run();
}

}  // namespace tavrin::schema
