#pragma once
// The terminal's own records: device identity, terminal configuration (one row), the saved operator
// session (at most one row) and the bootstrap view that the interface reads at start.
// Every operation runs under the host's store lock; `bootstrap` reads its parts in one hold of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "store/local_log.hpp"

namespace tavrin {

struct DeviceIdentity {
  std::string device_id, installation_id, created_at;
};

struct TerminalConfiguration {
  std::string api_base_url;
  std::optional<std::string> company_id, company_name, business_unit_id, business_unit_name, terminal_id,
      terminal_name;
  bool touch_mode = true, auto_fullscreen = true, simulator_mode = true;
  std::string update_channel = "stable";
  std::string printer_mode = "SIMULATED";
  std::optional<std::string> printer_name;
  std::int64_t printer_width = 80;
  bool auto_print_non_fiscal = true, auto_print_fiscal = true;
  std::int64_t print_copies = 1;
  bool open_drawer_on_cash = true;
  std::string tef_mode = "DISABLED";
  std::optional<std::string> tef_endpoint, tef_merchant_id, tef_token;
  std::int64_t tef_timeout_seconds = 45;
  // Actions the shop puts behind the manager's PIN besides those that always need it: a subset of
  // kSupervisorActionCodes, stored sorted and without repeats (none by default).
  std::vector<std::string> supervisor_actions;
  std::optional<std::string> configured_at;
  std::string drawer_mode = "SIMULATED";  // or "PRINTER": the receipt printer's pulse
  std::int64_t drawer_pin = 2;
  std::string scale_mode = "SIMULATED";  // or "SERIAL"
  std::optional<std::string> scale_device_path;
  std::int64_t scale_baud_rate = 9600;
  // The scale label layout: "2" + code + (ignored digits) + value + check digit, 13 digits in all.
  std::int64_t scale_label_code_length = 6;
  std::string scale_label_value_kind = "PRICE";  // or "WEIGHT"
  std::int64_t scale_label_value_length = 5;
  std::int64_t scale_label_value_decimals = 2;

  bool operator==(const TerminalConfiguration&) const = default;
};

struct LocalSession {
  std::string tenant_id, user_id, email, user_name, access_expires_at;
  std::optional<std::string> last_online_at;

  bool operator==(const LocalSession&) const = default;
};

struct BootstrapData {
  DeviceIdentity device;
  TerminalConfiguration configuration;
  std::optional<LocalSession> session;
  SyncStatus sync;
  std::string database_path;
  bool native = true;
};

inline constexpr const char* kPayerGuardMessage =
    "Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador";

// Removing a sale line, cancelling a sale, returns and cash withdrawals.
inline constexpr const char* kSupervisorActionCodes[] = {"CANCEL_SALE", "REMOVE_LINE", "RETURN", "WITHDRAWAL"};

// The configuration a new store starts with (its API base URL is the build's ERP origin + "/api").
TerminalConfiguration default_configuration();

json to_json(const DeviceIdentity& d);
json to_json(const TerminalConfiguration& c);
json to_json(const LocalSession& s);
json to_json(const BootstrapData& b);

Result<DeviceIdentity> device_identity(LocalDatabase& db);
Result<TerminalConfiguration> configuration(LocalDatabase& db);
Result<std::optional<LocalSession>> local_session(LocalDatabase& db);
// Identity, configuration, session, queue counters and path; any failure fails the whole read.
Result<BootstrapData> bootstrap(LocalDatabase& db);

// Stores every column from `c` (absent optionals become NULL). A supervisor action outside
// kSupervisorActionCodes is refused, naming it; the list is kept sorted and without repeats. While a Payer attempt is unsettled,
// a change of API base URL, company, business unit, terminal, TEF mode or TEF endpoint is refused.
Result<void> save_configuration(LocalDatabase& db, const TerminalConfiguration& c);
// Inserts or overwrites the one session row, keeping its created_at.
Result<void> save_session(LocalDatabase& db, const LocalSession& s);
Result<void> clear_session(LocalDatabase& db);

// True while the Payer ledger holds an attempt in PENDING or APPROVED.
Result<bool> payer_attempt_unsettled(LocalDatabase& db);

}  // namespace tavrin
