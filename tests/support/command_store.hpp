#pragma once
// The command-table fixture: a store in a temporary folder behind an AppState, served through the
// product's command table; and a Payer attempt written straight into the ledger in the state a test needs.
#include <gtest/gtest.h>

#include "host/command_table.hpp"
#include "store/payer.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin::testing {

// The ledger row as the Payer commands would have left it.
inline void put_payer_attempt(sqlite3* db, const std::string& id, const std::string& status) {
  PayerAttempt a;
  a.id = id;
  a.sale_id = "sale-" + id;
  a.scope = "terminal-1";
  a.endpoint = "http://127.0.0.1:6060";
  a.amount = 25.5;
  a.payment_type = "CREDIT";
  a.status = status;
  if (status == "APPROVED" || status == "COMPLETED") a.authorization = PayerAuthorization{"tx-1", "auth-1", {}, {}};
  auto st = sql::Statement::prepare(db, "INSERT INTO payer_attempts (id, sale_id, status, payload_json) VALUES (?1, ?2, ?3, ?4)");
  if (!st) throw std::runtime_error(st.error());
  st->bind(1, a.id).bind(2, a.sale_id).bind(3, a.status).bind(4, to_json(a).dump());
  auto r = st->run();
  if (!r) throw std::runtime_error(r.error());
}

// A store opened in a temporary folder, served through the product's command table.
class CommandStore : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path path = dir / "store.sqlite3";
  std::unique_ptr<host::AppState> state = std::make_unique<host::AppState>(open_or_die(path));
  host::CommandTable table = host::build_command_table();

  Result<json> run(const std::string& command, const json& args = json::object()) {
    return table.run(*state, command, args);
  }
  json ok(const std::string& command, const json& args = json::object()) {
    auto r = run(command, args);
    if (!r) throw std::runtime_error(command + ": " + r.error());
    return *r;
  }
  // Runs fn(LocalDatabase&) under the lock, for direct reads in assertions.
  template <class F>
  auto with_db(F&& fn) {
    decltype(fn(std::declval<LocalDatabase&>())) out{};
    auto r = state->with_store([&](LocalDatabase& db) -> Result<json> {
      out = fn(db);
      return json(nullptr);
    });
    if (!r) throw std::runtime_error(r.error());
    return out;
  }
  std::string text(const std::string& sql_text) {
    return with_db([&](LocalDatabase& db) { return query_text(db.handle(), sql_text); });
  }
  void exec(const std::string& batch) {
    with_db([&](LocalDatabase& db) {
      exec_or_die(db.handle(), batch);
      return 0;
    });
  }
  void reopen() {
    state.reset();
    state = std::make_unique<host::AppState>(open_or_die(path));
  }
};

}  // namespace tavrin::testing
