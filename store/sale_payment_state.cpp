/*
 * Keeps a single record of a sale's payment rows in a table limited to one row by its singleton
 * key. Saving checks the input, then checks the owner and writes within one transaction, so a
 * record is replaced only by the sale that holds it. Reading gives an empty optional when nothing
 * is held, and clearing must name the owning sale.
 */
#include "store/sale_payment_state.hpp"

#include "store/json_fields.hpp"

namespace tavrin {

json to_json(const SalePaymentState& s) {
  return json{{"saleId", s.sale_id}, {"payloadJson", s.payload_json}, {"updatedAt", s.updated_at}};
}

Result<void> save_sale_payment_state(LocalDatabase& db, const std::string& sale_id, const std::string& payload_json) {
  // The limit is in bytes: 128 is accepted, 129 is refused.
  if (sale_id.empty() || sale_id.size() > 128) return fail(kSalePaymentInvalid);
  // Depth is measured on the raw text so that overly nested input is refused before the parser
  // sees it.
  if (json_text_depth(payload_json) > kMaxDocumentDepth) return fail(kSalePaymentInvalid);
  // Parsed only to prove it is a JSON object; the original text is what gets stored.
  const auto payload = json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded() || !payload.is_object()) return fail(kSalePaymentInvalid);

  // Taking the write lock before the read keeps another connection from changing the owner between
  // the check and the write.
  TAVRIN_TRY_ASSIGN(auto tx, sql::Transaction::begin(db.handle(), "BEGIN IMMEDIATE"));
  TAVRIN_TRY_ASSIGN(auto held, sql::Statement::prepare(
      db.handle(), "SELECT sale_id FROM sale_payment_state WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, held.step());
  if (row) {
    TAVRIN_TRY_ASSIGN(auto held_sale, held.required_text(0));
    if (held_sale != sale_id) return fail(kSalePaymentOtherSale);
  }
  TAVRIN_TRY_ASSIGN(auto write, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO sale_payment_state (singleton, sale_id, payload_json, updated_at) "
      "VALUES (1, ?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) "
      "ON CONFLICT (singleton) DO UPDATE SET payload_json = excluded.payload_json, updated_at = excluded.updated_at"));
  write.bind(1, sale_id).bind(2, payload_json);
  TAVRIN_TRY(write.run());
  return tx.commit();
}

Result<std::optional<SalePaymentState>> sale_payment_state(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "SELECT sale_id, payload_json, updated_at FROM sale_payment_state WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return std::optional<SalePaymentState>{};
  SalePaymentState s;
  TAVRIN_TRY_ASSIGN(s.sale_id, st.required_text(0));
  TAVRIN_TRY_ASSIGN(s.payload_json, st.required_text(1));
  TAVRIN_TRY_ASSIGN(s.updated_at, st.required_text(2));
  return std::optional<SalePaymentState>(std::move(s));
}

Result<bool> clear_sale_payment_state(LocalDatabase& db, const std::string& sale_id) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "DELETE FROM sale_payment_state WHERE singleton = 1 AND sale_id = ?1"));
  st.bind(1, sale_id);
  TAVRIN_TRY(st.run());
  // Zero changes means no record, or one held by another sale; both give false, not an error.
  return sqlite3_changes(db.handle()) == 1;
}

}  // namespace tavrin
