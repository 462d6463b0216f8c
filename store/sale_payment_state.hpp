#pragma once
// The payment rows of the one open sale that may hold a local TEF card charge, kept so that a crash,
// a power cut or a forced close between a card's approval and the sale's recording loses nothing: the
// workspace writes the rows (ids, idempotency keys, approvals, unknown outcomes) before a card is
// charged and after every outcome, reads them back when it starts, and removes them when the charges
// are recorded or released. The record's payload belongs to the interface; the store keeps it as given.
//
//   from           operation                                          to
//   (none)         save_sale_payment_state (sale S)                   held for S
//   held for S     save_sale_payment_state (sale S)                   held for S (payload replaced)
//   held for S     save_sale_payment_state (sale T)                   refused, unchanged
//   held for S     clear_sale_payment_state (sale S)                  (none)
//   held for S     clear_sale_payment_state (sale T)                  held for S (nothing removed)
//   held for S     the outbox takes SALE_COMPLETED of Sale S          (none), in the same transaction
//   held           reset_terminal_as_new                              refused
#include <optional>
#include <string>

#include "store/database.hpp"

namespace tavrin {

inline constexpr const char* kSalePaymentOtherSale =
    "Há pagamento no cartão de outra venda ainda não gravado neste computador. "
    "Retome aquela venda para concluí-la ou cancelar a aprovação antes de receber esta.";
inline constexpr const char* kSalePaymentInvalid = "Estado de pagamento da venda inválido";

struct SalePaymentState {
  std::string sale_id;
  std::string payload_json;  // a JSON object, as the interface wrote it
  std::string updated_at;    // UTC, ISO 8601 with milliseconds
};

// Keys in order: saleId, payloadJson, updatedAt.
json to_json(const SalePaymentState& s);

// Writes the record of `sale_id`; refused while another sale's record is held.
Result<void> save_sale_payment_state(LocalDatabase& db, const std::string& sale_id, const std::string& payload_json);
// The record held, if any.
Result<std::optional<SalePaymentState>> sale_payment_state(LocalDatabase& db);
// Removes the record of `sale_id`; true when one was removed.
Result<bool> clear_sale_payment_state(LocalDatabase& db, const std::string& sale_id);

}  // namespace tavrin
