/*
 * Records card payment orders in payer_attempts so that an order in progress outlives a restart.
 * payer_claim stores a PENDING order, payer_finish turns it into APPROVED, REJECTED or ABORTED,
 * and payer_complete closes an approved one as COMPLETED once its sale matches. The last two start
 * from payer_unsettled, which finds the order still PENDING or APPROVED. Status is held twice, in
 * its column for the queries and inside the JSON payload for the returned attempt, so both have to
 * change together.
 */
#include "store/payer.hpp"

#include <cmath>

#include "platform/loopback_endpoint.hpp"
#include "store/json_fields.hpp"

namespace tavrin {
namespace {

constexpr const char* kInvalidAttempt = "Tentativa Payer inválida";
constexpr const char* kAuthorizationMissing = "Autorização Payer ausente";
constexpr const char* kAuthorizationIncomplete = "Autorização Payer incompleta";
constexpr const char* kClaimMustBePending = "Nova tentativa Payer deve estar pendente";
constexpr const char* kIdTaken = "Esta tentativa Payer já pertence a outro pagamento";
constexpr const char* kUnsettledExists =
    "Existe pagamento Payer não conciliado neste computador. Retome a venda original.";
constexpr const char* kInvalidResult = "Resultado Payer inválido";
constexpr const char* kNothingPending = "Nenhuma ordem Payer em andamento";
constexpr const char* kResultMismatch = "Resultado não corresponde à ordem Payer pendente";
constexpr const char* kSaleMismatch = "A venda não corresponde ao pagamento Payer aprovado";

// Compares what was ordered and leaves out id, status and authorization, which the callers handle
// themselves. The amount must match exactly, with no tolerance, and the endpoint matches as text,
// so two spellings of one address count as different orders.
bool same_order(const PayerAttempt& a, const PayerAttempt& b) {
  return a.sale_id == b.sale_id && a.scope == b.scope && a.endpoint == b.endpoint && a.amount == b.amount &&
         a.payment_type == b.payment_type;
}

Result<PayerAttempt> parse_stored(const std::string& text) {
  const auto v = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) {
    // The first parse reports failure without saying why. Parsing again with exceptions on is done
    // just to obtain the parser's message for the caller.
    try {
      const auto reparsed = json::parse(text);
      (void)reparsed;
    } catch (const json::parse_error& e) {
      return fail(e.what());
    }
    return fail("JSON inválido");
  }
  return payer_attempt_from_json(v);
}

// The flag must agree with the SQL passed in: with it, ?1 is the status, ?2 the payload and ?3 the
// id; without it, ?1 is the payload and ?2 the id.
Result<void> store_outcome(LocalDatabase& db, const char* sql_text, const PayerAttempt& a, bool with_status) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), sql_text));
  if (with_status) st.bind(1, a.status).bind(2, to_json(a).dump()).bind(3, a.id);
  else st.bind(1, to_json(a).dump()).bind(2, a.id);
  return st.run();
}

}  // namespace

json to_json(const PayerAuthorization& a) {
  auto nullable = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"transactionId", a.transaction_id},
              {"authorizationCode", a.authorization_code},
              {"acquirerDocument", nullable(a.acquirer_document)},
              {"cardBrand", nullable(a.card_brand)}};
}

// This is also the stored form of an attempt, so its keys must stay in step with
// payer_attempt_from_json, or rows already written can no longer be read.
json to_json(const PayerAttempt& a) {
  return json{{"id", a.id},
              {"saleId", a.sale_id},
              {"scope", a.scope},
              {"endpoint", a.endpoint},
              {"amount", a.amount},
              {"paymentType", a.payment_type},
              {"status", a.status},
              {"authorization", a.authorization ? to_json(*a.authorization) : json(nullptr)}};
}

// Field errors collect in `f` and are tested once at the end, so a half-filled attempt is not
// returned. This covers the shape alone; ranges and allowed values are checked by
// validate_payer_attempt.
Result<PayerAttempt> payer_attempt_from_json(const json& v) {
  TAVRIN_TRY(expect_json_object(v));
  JsonFields f(v);
  PayerAttempt a;
  a.id = f.text("id");
  a.sale_id = f.text("saleId");
  a.scope = f.text("scope");
  a.endpoint = f.text("endpoint");
  a.amount = f.number("amount");
  a.payment_type = f.text("paymentType");
  a.status = f.text("status");
  if (const json* auth = f.optional_object("authorization")) {
    JsonFields z(*auth);
    a.authorization = PayerAuthorization{z.text("transactionId"), z.text("authorizationCode"),
                                         z.optional_text("acquirerDocument"), z.optional_text("cardBrand")};
    // The nested reader keeps its own error, which would go unnoticed by the final check unless
    // copied over.
    if (!z.ok()) f.set_error(z.error());
  }
  if (!f.ok()) return fail(f.error());
  return a;
}

// Written as !(amount > 0) together with isfinite, the test turns away zero, negatives, NaN and
// infinity. The id is limited to 1 to 128 ASCII letters, digits and hyphens. The endpoint is
// normalised just to see whether that succeeds; the attempt keeps its own spelling.
Result<void> validate_payer_attempt(const PayerAttempt& a) {
  bool id_ok = !a.id.empty() && a.id.size() <= 128;
  for (char c : a.id)
    id_ok = id_ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  const bool status_ok = a.status == "PENDING" || a.status == "APPROVED" || a.status == "REJECTED" ||
                         a.status == "ABORTED" || a.status == "COMPLETED";
  if (!id_ok || a.sale_id.empty() || a.scope.empty() || a.scope.size() > 512 || !std::isfinite(a.amount) ||
      !(a.amount > 0) || (a.payment_type != "DEBIT" && a.payment_type != "CREDIT") || !status_ok)
    return fail(kInvalidAttempt);
  TAVRIN_TRY(platform::normalize_local_tef_endpoint(a.endpoint));
  if (a.status == "APPROVED") {
    if (!a.authorization) return fail(kAuthorizationMissing);
    if (a.authorization->transaction_id.empty() || a.authorization->authorization_code.empty())
      return fail(kAuthorizationIncomplete);
  }
  return {};
}

// Returns true when this call stored the order and false when the same order was already there, so
// a caller can tell a first claim from a repeat.
Result<bool> payer_claim(LocalDatabase& db, const PayerAttempt& attempt) {
  TAVRIN_TRY(validate_payer_attempt(attempt));
  if (attempt.status != "PENDING" || attempt.authorization) return fail(kClaimMustBePending);
  TAVRIN_TRY_ASSIGN(auto find, sql::Statement::prepare(
      db.handle(), "SELECT payload_json FROM payer_attempts WHERE id = ?1"));
  find.bind(1, attempt.id);
  TAVRIN_TRY_ASSIGN(auto row, find.step());
  if (row) {
    TAVRIN_TRY_ASSIGN(auto text, find.required_text(0));
    TAVRIN_TRY_ASSIGN(auto stored, parse_stored(text));
    // The stored status is not looked at: repeating a claim gives false even if that order has
    // since been approved or rejected. The same id with another amount is refused.
    if (same_order(stored, attempt)) return false;
    return fail(kIdTaken);
  }
  TAVRIN_TRY_ASSIGN(auto insert, sql::Statement::prepare(
      db.handle(), "INSERT INTO payer_attempts (id, sale_id, status, payload_json) VALUES (?1, ?2, 'PENDING', ?3)"));
  insert.bind(1, attempt.id).bind(2, attempt.sale_id).bind(3, to_json(attempt).dump());
  // Whatever makes the insert fail, the caller gets this one message.
  if (!insert.run()) return fail(kUnsettledExists);
  return true;
}

// Accepts a result only for the order now pending. With A1 pending for 50.00, a result for A1 with
// 45.00 is refused and the row stays PENDING.
Result<void> payer_finish(LocalDatabase& db, const PayerAttempt& attempt) {
  TAVRIN_TRY(validate_payer_attempt(attempt));
  if (attempt.status != "APPROVED" && attempt.status != "REJECTED" && attempt.status != "ABORTED")
    return fail(kInvalidResult);
  TAVRIN_TRY_ASSIGN(auto unsettled, payer_unsettled(db));
  if (!unsettled) return fail(kNothingPending);
  const PayerAttempt& pending = *unsettled;
  if (pending.status != "PENDING" || pending.id != attempt.id || !same_order(pending, attempt))
    return fail(kResultMismatch);
  // The status condition repeats the check inside the write itself, so a row settled since it was
  // read is not overwritten.
  TAVRIN_TRY(store_outcome(db, "UPDATE payer_attempts SET status=?1,payload_json=?2 WHERE id=?3 AND status='PENDING'",
                           attempt, true));
  // sqlite3_changes counts the latest write on this connection, so no other statement may run
  // between the update and this line.
  if (sqlite3_changes(db.handle()) != 1) return fail(kResultMismatch);
  return {};
}

Result<void> payer_complete(LocalDatabase& db, const std::string& sale_id, const std::string& scope) {
  TAVRIN_TRY_ASSIGN(auto unsettled, payer_unsettled(db));
  // Nothing unsettled counts as success, which lets a sale without such a payment, or a repeated
  // call, pass.
  if (!unsettled) return {};
  PayerAttempt approved = *unsettled;
  if (approved.sale_id != sale_id || approved.scope != scope || approved.status != "APPROVED")
    return fail(kSaleMismatch);
  // Set before storing, because the payload is built from this object while the column gets its
  // value from the SQL.
  approved.status = "COMPLETED";
  return store_outcome(db, "UPDATE payer_attempts SET status='COMPLETED',payload_json=?1 WHERE id=?2", approved, false);
}

// Rows are chosen by the status column, but the attempt returned comes from the payload. There is
// no ORDER BY, so the result is well defined as long as at most one row is PENDING or APPROVED.
Result<std::optional<PayerAttempt>> payer_unsettled(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "SELECT payload_json FROM payer_attempts WHERE status IN ('PENDING','APPROVED') LIMIT 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return std::optional<PayerAttempt>{};
  TAVRIN_TRY_ASSIGN(auto text, st.required_text(0));
  TAVRIN_TRY_ASSIGN(auto attempt, parse_stored(text));
  return std::optional<PayerAttempt>(std::move(attempt));
}

}  // namespace tavrin
