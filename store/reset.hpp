#pragma once
// Reset as new: after its checks (no unsettled Payer attempt, no sale payment rows holding a card
// charge (sale_payment_state.hpp), a reason, the typed confirmation
// "RESETAR-" + the device id's last six characters), the outbox, the snapshot and the configuration
// are copied into a permanent archive row and the store is emptied in one transaction. The device
// identity, logs, archives, PIN counter and Payer ledger survive, as do the configuration's API,
// display, printing and TEF settings.
#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace tavrin {

inline constexpr const char* kResetCardChargeHeld =
    "Há pagamento no cartão via TEF ainda não gravado neste computador. "
    "Conclua a venda ou cancele as aprovações antes de redefinir este terminal";

struct LocalResetResult {
  std::string archive_id;
  std::optional<std::string> previous_terminal_id;
  std::int64_t events_archived = 0;
  std::string reset_at;
};

json to_json(const LocalResetResult& r);

// "RESETAR-" followed by the last six characters of the device id, upper-cased.
std::string reset_confirmation_code(const std::string& device_id);
// `text` without Unicode white space at either end.
std::string trim_unicode_space(const std::string& text);

// What reset_terminal_as_new would refuse (an unsettled Payer attempt, a short reason, a wrong confirmation),
// checked without changing anything: the terminal asks it before the ERP authorises and audits the reset.
Result<void> check_terminal_reset(LocalDatabase& db, const std::string& reason, const std::string& confirmation);

// `now_ms` (milliseconds since the Unix epoch) names the archive row.
Result<LocalResetResult> reset_terminal_as_new(LocalDatabase& db, const std::string& reason,
                                               const std::string& confirmation, std::int64_t now_ms);
// The same at the system clock's current time.
Result<LocalResetResult> reset_terminal_as_new(LocalDatabase& db, const std::string& reason,
                                               const std::string& confirmation);

}  // namespace tavrin
