#pragma once
// Thin RAII wrappers over one SQLite (SQLCipher) connection and its prepared statements.
// Every failure is reported as SQLite's own error text; a failure of the disk, the file or the memory under
// the store is reported in Portuguese for the operator, with SQLite's text after it in parentheses.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace tavrin::sql {

// Flags of every open, keyed or not: read-write, create, URI names, no SQLite-internal mutex.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Busy timeout of every connection (milliseconds), the value of the base batch's PRAGMA busy_timeout.
constexpr int kBusyTimeoutMs = 5000;

// SQLite's error text for `db` (or for `rc` without a connection), in the operator's words when the
// failure is one of the storage conditions above (disk full, I/O, read-only, unopenable, damaged, busy,
// out of memory).
std::string error_message(sqlite3* db, int rc);

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  static Result<Connection> open(const std::string& path);
  void close();
  sqlite3* get() const { return db_; }
  std::string error_text() const;
  Result<void> exec(std::string_view batch);

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)), db_(o.db_) {}
  Statement(const Statement&) = delete;
  ~Statement();

  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind_null(int index);

  // Advances one row: true when a row is ready, false at the end, or the error text.
  Result<bool> step();
  // Runs a statement that yields no rows of interest.
  Result<void> run();

  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> optional_text(int col) const;
  // Text of a column that must not be NULL; a NULL reports SQLite's type-mismatch text.
  Result<std::string> required_text(int col) const;

 private:
  Statement(sqlite3_stmt* s, sqlite3* db) : stmt_(s), db_(db) {}
  sqlite3_stmt* stmt_;
  sqlite3* db_;
};

// Deferred transaction that rolls back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db, std::string_view kind = "BEGIN DEFERRED");
  Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace tavrin::sql
