#pragma once
// What the terminal keeps of its own work between starts, beside the outbox: the till session it last
// knew for each terminal (open or none), the sale it finalised last, and the offline finalisations begun and
// not yet seen through.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "store/outbox.hpp"

namespace tavrin {

inline constexpr const char* kCashSessionWithoutIdMessage =
    "A sessão de caixa a guardar não é um objeto JSON com \"id\".";
inline constexpr const char* kSaleWithoutIdMessage = "A venda a guardar não é um objeto JSON.";

// The till session a terminal last knew: `known` is false when this terminal never kept one (the
// offline snapshot then tells); known with no session means the terminal knows its till is closed.
struct KeptCashSession {
  bool known = false;
  std::optional<std::string> session_json;
};

// Keeps `session_json` (a JSON object with a text "id") as the open session of `terminal_id`, every other
// open session of that terminal closed; with nothing, closes them all. One transaction.
Result<void> keep_cash_session(LocalDatabase& db, const std::string& terminal_id,
                               const std::optional<std::string>& session_json);
Result<KeptCashSession> kept_cash_session(LocalDatabase& db, const std::string& terminal_id);

inline constexpr const char* kLastSaleWithoutIdMessage = "A venda finalizada a guardar não tem id.";

// The sale `terminal_id` finalised last: kept at each finalisation (replacing the one before), nothing when the
// terminal never kept one.
Result<void> keep_last_finalized_sale(LocalDatabase& db, const std::string& terminal_id, const std::string& sale_id);
Result<std::optional<std::string>> last_finalized_sale(LocalDatabase& db, const std::string& terminal_id);

// An offline finalisation begun (the sale as it was being paid) and not yet ended, with the status of the
// SALE_COMPLETED the outbox holds for that sale (nothing when none was written).
struct UnfinishedFinalization {
  std::string sale_id;
  json sale;
  std::optional<std::string> recorded_status;
};
json to_json(const UnfinishedFinalization& f);

// Marks the sale as being finalised (written before its SALE_COMPLETED); a second begin replaces the sale.
Result<void> begin_sale_finalization(LocalDatabase& db, const std::string& sale_id, const std::string& terminal_id,
                                     const std::string& sale_json);
// Forgets the mark (the operator has seen the outcome); an unknown id is not an error.
Result<void> end_sale_finalization(LocalDatabase& db, const std::string& sale_id);
// Oldest first.
Result<std::vector<UnfinishedFinalization>> unfinished_sale_finalizations(LocalDatabase& db);

}  // namespace tavrin
