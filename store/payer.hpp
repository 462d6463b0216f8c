#pragma once
// The Payer payment attempt ledger. An attempt is claimed before its order is sent, its outcome is
// recorded when known, and an approval is bound to its sale when the sale is finalised. While one
// attempt is unsettled (PENDING or APPROVED) no other can be claimed; the unique partial index
// `payer_one_unsettled` is the final guard, also against a second process on the same store.
//
//   from       command                                   to
//   (none)     payer_claim (PENDING, no authorization)   PENDING
//   PENDING    payer_finish APPROVED + authorization     APPROVED
//   PENDING    payer_finish REJECTED                     REJECTED   (final)
//   PENDING    payer_finish ABORTED                      ABORTED    (final)
//   APPROVED   payer_complete (same sale and scope)      COMPLETED  (final)
#include <optional>
#include <string>

#include "store/database.hpp"

namespace tavrin {

struct PayerAuthorization {
  std::string transaction_id, authorization_code;
  std::optional<std::string> acquirer_document, card_brand;
};

struct PayerAttempt {
  std::string id, sale_id, scope, endpoint;
  double amount = 0;
  std::string payment_type, status;
  std::optional<PayerAuthorization> authorization;
};

// Keys in order: id, saleId, scope, endpoint, amount, paymentType, status, authorization (null when missing).
json to_json(const PayerAttempt& a);
json to_json(const PayerAuthorization& a);
// Reads the record (command argument or stored text); the reader's reason on a missing or mistyped key.
Result<PayerAttempt> payer_attempt_from_json(const json& v);

// The attempt's own rules, in order: basic fields, the local endpoint rule, the approval's authorization.
Result<void> validate_payer_attempt(const PayerAttempt& a);

// True when the attempt was recorded now, false when the same attempt was already recorded.
Result<bool> payer_claim(LocalDatabase& db, const PayerAttempt& attempt);
Result<void> payer_finish(LocalDatabase& db, const PayerAttempt& attempt);
Result<void> payer_complete(LocalDatabase& db, const std::string& sale_id, const std::string& scope);
Result<std::optional<PayerAttempt>> payer_unsettled(LocalDatabase& db);

}  // namespace tavrin
