/*
 * Opens stores, runs SQL and builds events for tests, turning a failed result or SQLite error into
 * a thrown std::runtime_error, so callers use the returned value without checking it. The integer
 * query goes through the text query and shares its handling of nulls and missing rows.
 */
#pragma once
// Helpers for store tests: an opened store in a temporary folder (keyed with test_key()), one-value
// queries, a sample outbox event.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "store/database.hpp"
#include "store/outbox.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_key.hpp"

namespace tavrin::testing {

inline LocalDatabase open_or_die(const std::filesystem::path& path, const StoreKey& key = test_key()) {
  auto db = LocalDatabase::open_with_key(path, key);
  if (!db) throw std::runtime_error("open failed: " + db.error());
  return std::move(*db);
}

// First column of the first row as text ("NULL" for a null), or throws.
inline std::string query_text(sqlite3* db, const std::string& sql_text) {
  auto st = sql::Statement::prepare(db, sql_text);
  if (!st) throw std::runtime_error(st.error() + " in " + sql_text);
  // Two levels to check: an empty result is an SQL error, while a false value inside it means that
  // the query matched no row.
  auto row = st->step();
  if (!row) throw std::runtime_error(row.error());
  if (!*row) return "<no row>";
  return st->is_null(0) ? "NULL" : st->text(0);
}

// "NULL" and "<no row>" are not numbers, so std::stoll throws on them and a missing value can't
// pass for 0.
inline std::int64_t query_int(sqlite3* db, const std::string& sql_text) { return std::stoll(query_text(db, sql_text)); }

inline void exec_or_die(sqlite3* db, const std::string& batch) {
  char* err = nullptr;
  if (sqlite3_exec(db, batch.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases SQLite's buffer.
    std::string m = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(m + " in " + batch);
  }
}

inline std::string read_file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The idempotency key is separate from the id, so two events can share a key; id "e1" gives
// aggregate "sale-e1".
inline SyncEventInput sample_event(const std::string& id, const std::string& key, json payload = json{{"total", 10}}) {
  SyncEventInput e;
  e.event_id = id;
  e.aggregate_id = "sale-" + id;
  e.aggregate_type = "Sale";
  e.event_type = "SALE_COMPLETED";
  e.payload = std::move(payload);
  e.tenant_id = "tenant-1";
  e.company_id = "company-1";
  e.business_unit_id = "unit-1";
  e.terminal_id = "terminal-1";
  e.user_id = "user-1";
  e.device_id = "0123456789abcdef0123456789abcdef";
  e.occurred_at = "2026-12-01T10:00:00.000Z";
  e.created_at = "2026-12-01T10:00:01.000Z";
  e.idempotency_key = key;
  return e;
}

}  // namespace tavrin::testing
