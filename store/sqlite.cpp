/*
 * Turns SQLite's C calls into results that carry either a value or a readable error text. A
 * connection is opened first; statements and transactions then borrow its raw handle without
 * owning it, so the connection has to outlive them. A statement is prepared, bound, stepped and
 * read in that order, and its destructor finalizes it. Failures pass through one translation
 * function, which reads the error state that the last call left on the connection.
 */
#include "store/sqlite.hpp"

#include <utility>

namespace tavrin::sql {

// With a connection, its own last error decides and `rc` is ignored; `rc` counts only when `db` is
// null. Call this before any other SQLite call on the same connection, since that call may replace
// the stored error.
std::string error_message(sqlite3* db, int rc) {
  // The low byte is the primary result code, so an extended code still finds its case:
  // SQLITE_IOERR_READ is 266, and 266 & 0xff gives 10, SQLITE_IOERR.
  const int code = (db ? sqlite3_errcode(db) : rc) & 0xff;
  const std::string original = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const char* words = nullptr;
  switch (code) {
    case SQLITE_FULL:
      words = "Sem espaço em disco: o banco local não gravou a operação";
      break;
    case SQLITE_IOERR:
      words = "Falha de leitura ou gravação no disco do banco local: a operação não foi gravada";
      break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      words = "O banco local não aceita gravação (somente leitura ou sem permissão): a operação não foi gravada";
      break;
    case SQLITE_CANTOPEN:
      words = "O arquivo do banco local não pôde ser aberto";
      break;
    case SQLITE_CORRUPT:
      words = "O banco local está danificado: chame o suporte antes de continuar";
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      words = "O banco local está ocupado por outro processo: tente novamente";
      break;
    case SQLITE_NOMEM:
      words = "Memória insuficiente para o banco local: a operação não foi gravada";
      break;
    default:
      return original;
  }
  return std::string(words) + " (" + original + ")";
}

// Closes the handle already held before taking the other one, so it is not leaked. The self check
// keeps an assignment to itself from closing the live connection.
Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Result<Connection> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails. The text is read from it first,
    // and then it must still be closed.
    std::string message = error_message(db, rc);
    sqlite3_close_v2(db);
    return fail(message);
  }
  sqlite3_extended_result_codes(db, 0);
  // From the first statement on (the key proof, the journal mode): a file another process is creating
  // at this moment is waited for instead of failing with "database is locked". The base batch sets
  // the same value again.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return Connection(db);
}

// Nulling the handle makes a second call harmless, including the destructor's after an explicit
// close.
void Connection::close() {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

std::string Connection::error_text() const { return db_ ? error_message(db_, SQLITE_OK) : "no connection"; }

Result<void> Connection::exec(std::string_view batch) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise, hence the copy.
  std::string text(batch);
  char* err = nullptr;
  // Statements run in order and stop at the first failure; those before it keep their effect
  // unless the batch opened a transaction itself.
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = error_text();
    sqlite3_free(err);
    return fail(message);
  }
  return {};
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The length is passed, so the view needs no terminator. Only the first statement in the text is
  // compiled, as the tail pointer is not requested.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    return fail(error_message(db, SQLITE_ERROR));
  }
  return Statement(s, db);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a caller may bind a temporary string
  // and run the statement later. Parameter indexes start at 1, while the column indexes of the
  // readers start at 0.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_message(db_, rc));
}

// Steps past any rows until the end, because a statement takes full effect only once it has been
// stepped to completion.
Result<void> Statement::run() {
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto r, step());
    if (!r) return {};
  }
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::text(int col) const {
  const unsigned char* t = sqlite3_column_text(stmt_, col);
  // The byte count is asked for after the text, since fetching the text may convert the value and
  // change its size. Using the count also keeps any NUL inside the text.
  int n = sqlite3_column_bytes(stmt_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

Result<std::string> Statement::required_text(int col) const {
  if (is_null(col)) {
    return fail(std::string("Invalid column type Null at index: ") + std::to_string(col) + ", name: " +
                sqlite3_column_name(stmt_, col));
  }
  return text(col);
}

Result<Transaction> Transaction::begin(sqlite3* db, std::string_view kind) {
  std::string sql(kind);
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = error_message(db, SQLITE_ERROR);
    sqlite3_free(err);
    return fail(message);
  }
  return Transaction(db);
}

Transaction::~Transaction() {
  // The handle is still set only if commit() has not succeeded and the object was not moved from.
  if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
  char* err = nullptr;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = error_message(db_, SQLITE_ERROR);
    sqlite3_free(err);
    return fail(message);  // the destructor rolls back what is left
  }
  // Clearing the handle tells the destructor that nothing is left to roll back.
  db_ = nullptr;
  return {};
}

}  // namespace tavrin::sql
