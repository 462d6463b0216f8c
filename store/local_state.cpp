/*
 * Keeps what a terminal must remember across restarts: its till session, its last finalized sale
 * and the marks of sales being finalized. Sessions and sales arrive as JSON text, which is checked
 * for depth, parsed, and stored whole in payload_json, with some members copied to columns through
 * text_field and operator_of. Reading a session or a mark back returns that payload, not the
 * columns. Changing the session takes two statements and so runs in a transaction; the other
 * writes are single statements.
 */
#include "store/local_state.hpp"

#include "store/json_fields.hpp"

namespace tavrin {
namespace {

// Accepts strings and numbers alike, since amounts may come as either: "150.50" is kept as it is
// and 150.5 becomes the text 150.5. Absent, null or otherwise typed members give an empty string,
// never an error.
std::string text_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return "";
}

// An `operator` object decides alone: if it has no id the result is empty, and `userId` is read
// only when there is no such object.
std::string operator_of(const json& object) {
  auto op = object.find("operator");
  if (op != object.end() && op->is_object()) return text_field(*op, "id");
  return text_field(object, "userId");
}

}  // namespace

// Kept till sessions, one row per session in local_cash_sessions:
//
//   (none)  --keep S------------------> S OPEN              [keep_cash_session]
//   S OPEN  --keep T (T != S)---------> S CLOSED, T OPEN    [keep_cash_session]
//   S OPEN  --keep nothing------------> S CLOSED            [keep_cash_session]
//   S CLOSED --keep S again-----------> S OPEN              [keep_cash_session]
//   any     --terminal reset----------> removed             [reset_terminal_as_new]
Result<void> keep_cash_session(LocalDatabase& db, const std::string& terminal_id,
                               const std::optional<std::string>& session_json) {
  json session;
  std::string id;
  if (session_json) {
    // Measured on the raw text, before any tree is built: 64 levels pass and 65 are refused.
    if (json_text_depth(*session_json) > kMaxDocumentDepth) return fail(kEventTooDeepMessage);
    session = json::parse(*session_json, nullptr, /*allow_exceptions=*/false);
    // A failed parse gives a discarded value, which is not an object, so invalid JSON ends in the
    // same error as a missing id. The end() placeholder is never compared, because the is_object
    // test below comes first.
    auto id_field = session.is_object() ? session.find("id") : session.end();
    if (!session.is_object() || id_field == session.end() || !id_field->is_string()) {
      return fail(kCashSessionWithoutIdMessage);
    }
    id = id_field->get<std::string>();
    if (id.empty()) return fail(kCashSessionWithoutIdMessage);
  }
  // Closing the old session and opening the new one are committed together, so a failure between
  // them cannot leave the terminal with its old session closed and the new one missing. All
  // validation is done before the write lock is taken.
  TAVRIN_TRY_ASSIGN(auto tx, sql::Transaction::begin(db.handle(), "BEGIN IMMEDIATE"));
  TAVRIN_TRY_ASSIGN(auto close, sql::Statement::prepare(
      db.handle(),
      "UPDATE local_cash_sessions SET status = 'CLOSED', closed_at = CURRENT_TIMESTAMP, "
      "updated_at = CURRENT_TIMESTAMP WHERE terminal_id = ?1 AND status = 'OPEN' AND id <> ?2"));
  // Without a session `id` is still empty. Stored ids never are, as empty ones are refused above,
  // so `id <> ''` then closes each open session of the terminal.
  close.bind(1, terminal_id).bind(2, id);
  TAVRIN_TRY(close.run());
  if (session_json) {
    // Keeping a known session again reopens its row and clears closed_at. The tenant, company,
    // business unit and opened_at columns keep the values of the first insert; only payload_json
    // carries the newer ones.
    TAVRIN_TRY_ASSIGN(auto upsert, sql::Statement::prepare(
        db.handle(),
        "INSERT INTO local_cash_sessions (id, tenant_id, company_id, business_unit_id, terminal_id, operator_id, "
        "status, opening_amount, payload_json, opened_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'OPEN', ?7, ?8, ?9) "
        "ON CONFLICT (id) DO UPDATE SET terminal_id = excluded.terminal_id, operator_id = excluded.operator_id, "
        "status = 'OPEN', opening_amount = excluded.opening_amount, payload_json = excluded.payload_json, "
        "closed_at = NULL, updated_at = CURRENT_TIMESTAMP"));
    upsert.bind(1, id)
        .bind(2, text_field(session, "tenantId"))
        .bind(3, text_field(session, "companyId"))
        .bind(4, text_field(session, "businessUnitId"))
        .bind(5, terminal_id)
        .bind(6, operator_of(session))
        .bind(7, text_field(session, "openingAmount"))
        .bind(8, session.dump())
        .bind(9, text_field(session, "openedAt"));
    TAVRIN_TRY(upsert.run());
  }
  TAVRIN_TRY(tx.commit());
  return {};
}

// Separates three cases: no row leaves `known` unset, a closed session sets `known` without any
// JSON, and an open one also returns its payload. A caller can thus tell "closed here" from "never
// seen here".
Result<KeptCashSession> kept_cash_session(LocalDatabase& db, const std::string& terminal_id) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "SELECT status, payload_json FROM local_cash_sessions WHERE terminal_id = ?1 "
      "ORDER BY status = 'OPEN' DESC, updated_at DESC LIMIT 1"));
  st.bind(1, terminal_id);
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  KeptCashSession kept;
  if (!row) return kept;
  // The query sorts the open row first, since the comparison gives 1 for it and 0 for the others;
  // failing that, the latest updated row is taken. A closed row here therefore means that the
  // terminal has no open one.
  kept.known = true;
  if (st.text(0) == "OPEN") kept.session_json = st.text(1);
  return kept;
}

// One row per terminal: a later sale replaces the earlier id, so no history builds up.
Result<void> keep_last_finalized_sale(LocalDatabase& db, const std::string& terminal_id, const std::string& sale_id) {
  if (sale_id.empty()) return fail(kLastSaleWithoutIdMessage);
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO terminal_last_sale (terminal_id, sale_id) VALUES (?1, ?2) "
      "ON CONFLICT (terminal_id) DO UPDATE SET sale_id = excluded.sale_id, updated_at = CURRENT_TIMESTAMP"));
  st.bind(1, terminal_id).bind(2, sale_id);
  TAVRIN_TRY(st.run());
  return {};
}

Result<std::optional<std::string>> last_finalized_sale(LocalDatabase& db, const std::string& terminal_id) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "SELECT sale_id FROM terminal_last_sale WHERE terminal_id = ?1"));
  st.bind(1, terminal_id);
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{st.text(0)};
}

json to_json(const UnfinishedFinalization& f) {
  return json{{"saleId", f.sale_id},
              {"sale", f.sale},
              {"recordedStatus", f.recorded_status ? json(*f.recorded_status) : json(nullptr)}};
}

// An offline finalisation's mark, a local_sales row in status FINALIZING:
//
//   (none)      --begin-------> FINALIZING   [begin_sale_finalization]  before the SALE_COMPLETED is written
//   FINALIZING  --end---------> (none)       [end_sale_finalization]    once the operator saw the outcome
//
// A mark left at start means the terminal stopped in between; the outbox tells whether the sale was written.
Result<void> begin_sale_finalization(LocalDatabase& db, const std::string& sale_id, const std::string& terminal_id,
                                     const std::string& sale_json) {
  if (json_text_depth(sale_json) > kMaxDocumentDepth) return fail(kEventTooDeepMessage);
  json sale = json::parse(sale_json, nullptr, /*allow_exceptions=*/false);
  if (!sale.is_object()) return fail(kSaleWithoutIdMessage);
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO local_sales (id, tenant_id, company_id, business_unit_id, terminal_id, operator_id, status, "
      "totals_json, payload_json, idempotency_key, opened_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'FINALIZING', ?7, ?8, 'finalization:' || ?1, CURRENT_TIMESTAMP) "
      "ON CONFLICT (id) DO UPDATE SET status = 'FINALIZING', payload_json = excluded.payload_json, "
      "totals_json = excluded.totals_json, updated_at = CURRENT_TIMESTAMP"));
  // The mark's idempotency key derives from the sale id, so sale s1 gets finalization:s1.
  // Beginning the same sale again updates the existing row: status, payload and totals are
  // replaced, while the terminal, operator and opened_at stay as first written.
  st.bind(1, sale_id)
      .bind(2, text_field(sale, "tenantId"))
      .bind(3, text_field(sale, "companyId"))
      .bind(4, text_field(sale, "businessUnitId"))
      .bind(5, terminal_id)
      .bind(6, operator_of(sale))
      .bind(7, json{{"total", sale.value("total", json(nullptr))}}.dump())
      .bind(8, sale.dump());
  return st.run();
}

Result<void> end_sale_finalization(LocalDatabase& db, const std::string& sale_id) {
  // The status condition limits the delete to the mark itself; a row with this id in another
  // status stays.
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "DELETE FROM local_sales WHERE id = ?1 AND status = 'FINALIZING'"));
  st.bind(1, sale_id);
  return st.run();
}

// Lists the marks, oldest first, each with the status of the newest outbound SALE_COMPLETED event
// for that sale. An empty recorded_status means that no such event exists. CURRENT_TIMESTAMP has a
// resolution of one second, so rowid settles the order of marks made within the same second.
Result<std::vector<UnfinishedFinalization>> unfinished_sale_finalizations(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "SELECT s.id, s.payload_json, (SELECT e.status FROM sync_events e WHERE e.aggregate_id = s.id "
      "AND e.event_type = 'SALE_COMPLETED' AND e.direction = 'OUTBOUND' ORDER BY e.sequence DESC LIMIT 1) "
      "FROM local_sales s WHERE s.status = 'FINALIZING' ORDER BY s.opened_at, s.rowid"));
  std::vector<UnfinishedFinalization> out;
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) break;
    UnfinishedFinalization f;
    f.sale_id = st.text(0);
    f.sale = json::parse(st.text(1), nullptr, /*allow_exceptions=*/false);
    // An unreadable payload does not hide the mark: the entry is still returned with its id and a
    // null sale. The discarded value itself has no valid JSON form, so it must not reach to_json.
    if (f.sale.is_discarded()) f.sale = nullptr;
    f.recorded_status = st.optional_text(2);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tavrin
