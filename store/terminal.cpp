/*
 * Reads and writes the terminal's identity, settings and login session, each kept as a single row
 * with `singleton = 1`, and renders them as JSON. Startup data is gathered by one function that
 * calls the individual readers in turn and stops at the first error. Saving settings validates
 * them first, then checks for an unsettled card payment, and only then updates the row. The
 * settings' column list, the reader's indexes and the update's parameters share one order and have
 * to change together.
 */
#include "store/terminal.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "store/payer.hpp"
#include "store/schema.hpp"

namespace tavrin {
namespace {

// Reported when a row that must exist, the device identity or the configuration, is missing. A
// missing session is not an error and does not use it.
constexpr const char* kNoRows = "Query returned no rows";

// An unset optional becomes JSON null, so its key stays present in the document.
json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The 34 stored columns, in the order of the update's parameters.
constexpr const char* kConfigurationColumns =
    "api_base_url, company_id, company_name, business_unit_id, business_unit_name, terminal_id, terminal_name, "
    "touch_mode, auto_fullscreen, simulator_mode, update_channel, configured_at, printer_mode, printer_name, "
    "printer_width, auto_print_non_fiscal, auto_print_fiscal, print_copies, open_drawer_on_cash, tef_mode, "
    "tef_endpoint, tef_merchant_id, tef_token, tef_timeout_seconds, supervisor_actions, drawer_mode, drawer_pin, "
    "scale_mode, scale_device_path, scale_baud_rate, scale_label_code_length, scale_label_value_kind, "
    "scale_label_value_length, scale_label_value_decimals";

// The six settings that a pending card payment is bound to.
bool same_payment_binding(const TerminalConfiguration& a, const TerminalConfiguration& b) {
  // Optional fields compare by presence as well as content: two unset values match, while unset
  // against any text, even an empty one, counts as a change.
  return a.api_base_url == b.api_base_url && a.company_id == b.company_id &&
         a.business_unit_id == b.business_unit_id && a.terminal_id == b.terminal_id && a.tef_mode == b.tef_mode &&
         a.tef_endpoint == b.tef_endpoint;
}

// The supervisor actions are one text column: the codes joined by commas ("" for none).
std::string joined(const std::vector<std::string>& codes) {
  // The separator is added only once the text is non-empty, so there is no leading comma. split()
  // reverses this as long as no code contains a comma, which the known codes do not.
  std::string text;
  for (const auto& code : codes) text += (text.empty() ? "" : ",") + code;
  return text;
}

// Empty pieces are dropped, so an empty text gives an empty list. For "RETURN,,WITHDRAWAL" the
// commas are at 6 and 7: RETURN is taken, the empty piece at 7 is skipped, and WITHDRAWAL is taken
// from 8 to the end at 18.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> codes;
  std::size_t start = 0;
  while (start < text.size()) {
    // When no comma is left, find returns npos; clamping it to the text's size lets the last code
    // be cut like the others and makes the next `start` end the loop.
    const auto comma = std::min(text.find(',', start), text.size());
    if (comma > start) codes.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return codes;
}

// Takes the list by value so that it can be reordered without touching the caller's configuration.
// One unknown code refuses the whole list, and the comparison is exact, including case.
Result<std::vector<std::string>> known_supervisor_actions(std::vector<std::string> codes) {
  for (const auto& code : codes) {
    if (std::find_if(std::begin(kSupervisorActionCodes), std::end(kSupervisorActionCodes),
                     [&](const char* known) { return code == known; }) == std::end(kSupervisorActionCodes)) {
      return fail("Ação de supervisor desconhecida: \"" + code +
                  "\" (use REMOVE_LINE, CANCEL_SALE, RETURN ou WITHDRAWAL)");
    }
  }
  // unique removes only neighbouring duplicates, so the sort has to come first. It also gives
  // equal sets the same stored text: RETURN, CANCEL_SALE, RETURN becomes CANCEL_SALE, RETURN.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// A layout that cannot describe a 13-digit label would read every label wrong: refused with its reason.
Result<void> usable_scale_label_layout(const TerminalConfiguration& c) {
  const auto code = c.scale_label_code_length, value = c.scale_label_value_length,
             decimals = c.scale_label_value_decimals;
  if (code < 1 || code > 10) return fail("O código do produto na etiqueta deve ter de 1 a 10 dígitos.");
  // Code and value share the 11 digits: a code of 6 with a value of 5 just fits, while 6 with 6
  // makes 12 and is refused. As the value needs at least one digit, a code of 10 leaves room for
  // exactly one.
  if (value < 1 || code + value > 11) return fail("O código do produto e o valor juntos cabem em 11 dígitos da etiqueta.");
  // Both upper limits apply: a value of 2 digits refuses 3 decimals although 3 is the general
  // maximum, and a value of 5 digits refuses 4.
  if (decimals < 0 || decimals > value || decimals > 3) {
    return fail("O valor da etiqueta tem de 0 a 3 casas decimais, no máximo tantas quanto os seus dígitos.");
  }
  // The kind is stored as text and compared exactly, so any other spelling is refused here before
  // it can reach the table.
  if (c.scale_label_value_kind != "PRICE" && c.scale_label_value_kind != "WEIGHT") {
    return fail("Escolha se a etiqueta traz o preço ou o peso.");
  }
  return {};
}

}  // namespace

// Only the API address is filled in here, from the schema's default; the other fields keep the
// initial values their type gives them.
TerminalConfiguration default_configuration() {
  TerminalConfiguration c;
  c.api_base_url = schema::default_api_base_url();
  return c;
}

json to_json(const DeviceIdentity& d) {
  return json{{"deviceId", d.device_id}, {"installationId", d.installation_id}, {"createdAt", d.created_at}};
}

// Every field is written on each call, with unset optionals as null, so a reader can count on the
// full set of keys. The supervisor actions go out as an array, not as the comma-joined text of the
// column.
json to_json(const TerminalConfiguration& c) {
  return json{{"apiBaseUrl", c.api_base_url},
              {"companyId", nullable(c.company_id)},
              {"companyName", nullable(c.company_name)},
              {"businessUnitId", nullable(c.business_unit_id)},
              {"businessUnitName", nullable(c.business_unit_name)},
              {"terminalId", nullable(c.terminal_id)},
              {"terminalName", nullable(c.terminal_name)},
              {"touchMode", c.touch_mode},
              {"autoFullscreen", c.auto_fullscreen},
              {"simulatorMode", c.simulator_mode},
              {"updateChannel", c.update_channel},
              {"printerMode", c.printer_mode},
              {"printerName", nullable(c.printer_name)},
              {"printerWidth", c.printer_width},
              {"autoPrintNonFiscal", c.auto_print_non_fiscal},
              {"autoPrintFiscal", c.auto_print_fiscal},
              {"printCopies", c.print_copies},
              {"openDrawerOnCash", c.open_drawer_on_cash},
              {"tefMode", c.tef_mode},
              {"tefEndpoint", nullable(c.tef_endpoint)},
              {"tefMerchantId", nullable(c.tef_merchant_id)},
              {"tefToken", nullable(c.tef_token)},
              {"tefTimeoutSeconds", c.tef_timeout_seconds},
              {"supervisorActions", c.supervisor_actions},
              {"configuredAt", nullable(c.configured_at)},
              {"drawerMode", c.drawer_mode},
              {"drawerPin", c.drawer_pin},
              {"scaleMode", c.scale_mode},
              {"scaleDevicePath", nullable(c.scale_device_path)},
              {"scaleBaudRate", c.scale_baud_rate},
              {"scaleLabelCodeLength", c.scale_label_code_length},
              {"scaleLabelValueKind", c.scale_label_value_kind},
              {"scaleLabelValueLength", c.scale_label_value_length},
              {"scaleLabelValueDecimals", c.scale_label_value_decimals}};
}

json to_json(const LocalSession& s) {
  return json{{"tenantId", s.tenant_id},
              {"userId", s.user_id},
              {"email", s.email},
              {"userName", s.user_name},
              {"accessExpiresAt", s.access_expires_at},
              {"lastOnlineAt", nullable(s.last_online_at)}};
}

// A terminal with nobody logged in yields a null session here rather than an empty object, so the
// two cases cannot be confused.
json to_json(const BootstrapData& b) {
  return json{{"device", to_json(b.device)},
              {"configuration", to_json(b.configuration)},
              {"session", b.session ? to_json(*b.session) : json(nullptr)},
              {"sync", to_json(b.sync)},
              {"databasePath", b.database_path},
              {"native", b.native}};
}

// Fails when the row is missing or one of the three columns is NULL; a partly filled identity is
// never returned.
Result<DeviceIdentity> device_identity(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "SELECT device_id, installation_id, created_at FROM device_identity WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return fail(kNoRows);
  DeviceIdentity d;
  // The pointers follow the order of the SELECT list, which is what pairs each column index with
  // its field. A column added to one must be added at the same place in the other.
  std::string* fields[] = {&d.device_id, &d.installation_id, &d.created_at};
  for (int col = 0; col < 3; ++col) {
    TAVRIN_TRY_ASSIGN(auto text, st.required_text(col));
    *fields[col] = std::move(text);
  }
  return d;
}

// Columns are read by position in kConfigurationColumns, counted from 0, so inserting a name in
// the middle shifts every index after it. Each index is one less than the parameter number in
// save_configuration(): tef_mode is column 19 here and ?20 there.
Result<TerminalConfiguration> configuration(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), std::string("SELECT ") + kConfigurationColumns +
      " FROM terminal_configuration WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return fail(kNoRows);
  TerminalConfiguration c;
  // Flags are stored as 1/0; any non-zero value reads as true.
  auto flag = [&](int col) { return st.int64(col) != 0; };
  // These texts must not be NULL: a NULL in one of them fails the whole read with the column's
  // name instead of passing as an empty setting. The optional texts below keep NULL as unset.
  std::pair<int, std::string*> required[] = {
      {0, &c.api_base_url}, {10, &c.update_channel}, {12, &c.printer_mode}, {19, &c.tef_mode},
      {25, &c.drawer_mode}, {27, &c.scale_mode}, {31, &c.scale_label_value_kind}};
  for (auto& [col, out] : required) {
    TAVRIN_TRY_ASSIGN(auto text, st.required_text(col));
    *out = std::move(text);
  }
  c.company_id = st.optional_text(1);
  c.company_name = st.optional_text(2);
  c.business_unit_id = st.optional_text(3);
  c.business_unit_name = st.optional_text(4);
  c.terminal_id = st.optional_text(5);
  c.terminal_name = st.optional_text(6);
  c.touch_mode = flag(7);
  c.auto_fullscreen = flag(8);
  c.simulator_mode = flag(9);
  c.configured_at = st.optional_text(11);
  c.printer_name = st.optional_text(13);
  c.printer_width = st.int64(14);
  c.auto_print_non_fiscal = flag(15);
  c.auto_print_fiscal = flag(16);
  c.print_copies = st.int64(17);
  c.open_drawer_on_cash = flag(18);
  c.tef_endpoint = st.optional_text(20);
  c.tef_merchant_id = st.optional_text(21);
  c.tef_token = st.optional_text(22);
  c.tef_timeout_seconds = st.int64(23);
  // text() turns NULL into an empty string, so both NULL and "" load as no supervisor actions.
  c.supervisor_actions = split(st.text(24));
  c.drawer_pin = st.int64(26);
  c.scale_device_path = st.optional_text(28);
  c.scale_baud_rate = st.int64(29);
  c.scale_label_code_length = st.int64(30);
  c.scale_label_value_length = st.int64(32);
  c.scale_label_value_decimals = st.int64(33);
  return c;
}

// Having no row is a normal answer, an empty optional, and means that no session is stored. A row
// with NULL in one of its first five columns is an error; only last_online_at may be NULL.
Result<std::optional<LocalSession>> local_session(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "SELECT tenant_id, user_id, email, user_name, access_expires_at, last_online_at "
      "FROM local_sessions WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row) return std::optional<LocalSession>();
  LocalSession s;
  std::string* fields[] = {&s.tenant_id, &s.user_id, &s.email, &s.user_name, &s.access_expires_at};
  for (int col = 0; col < 5; ++col) {
    TAVRIN_TRY_ASSIGN(auto text, st.required_text(col));
    *fields[col] = std::move(text);
  }
  s.last_online_at = st.optional_text(5);
  return std::optional<LocalSession>(std::move(s));
}

// Combines four reads, and the first one that fails becomes the result, so the caller never gets
// half-filled data. The session may be absent without failing the call, but the device and
// configuration rows have to exist.
Result<BootstrapData> bootstrap(LocalDatabase& db) {
  BootstrapData b;
  TAVRIN_TRY_ASSIGN(auto device, device_identity(db));
  b.device = std::move(device);
  TAVRIN_TRY_ASSIGN(auto config, configuration(db));
  b.configuration = std::move(config);
  TAVRIN_TRY_ASSIGN(auto session, local_session(db));
  b.session = std::move(session);
  TAVRIN_TRY_ASSIGN(auto status, sync_status(db));
  b.sync = std::move(status);
  b.database_path = db.path();
  b.native = true;
  return b;
}

// Reduces the stored attempt to a yes or no; a failed lookup stays an error and is not reported as
// "no".
Result<bool> payer_attempt_unsettled(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto attempt, payer_unsettled(db));
  return attempt.has_value();
}

// The checks that need no database come first, and nothing is written until all of them pass. A
// failure while looking for an unsettled payment also stops the save.
Result<void> save_configuration(LocalDatabase& db, const TerminalConfiguration& c) {
  TAVRIN_TRY_ASSIGN(auto supervisor_actions, known_supervisor_actions(c.supervisor_actions));
  TAVRIN_TRY(usable_scale_label_layout(c));
  TAVRIN_TRY_ASSIGN(auto unsettled, payer_attempt_unsettled(db));
  if (unsettled) {
    // The stored settings are loaded only when a payment is unsettled. Even then a save goes
    // through if the bound settings are unchanged: a new printer name is accepted, while a
    // different terminal_id or tef_endpoint is refused.
    TAVRIN_TRY_ASSIGN(auto stored, configuration(db));
    if (!same_payment_binding(stored, c)) return fail(kPayerGuardMessage);
  }
  // An UPDATE creates no row, so the singleton row has to exist before the first save. Every
  // column is replaced, so the caller must pass a complete configuration; a field left unset
  // clears what was stored.
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "UPDATE terminal_configuration SET api_base_url = ?1, company_id = ?2, company_name = ?3, "
      "business_unit_id = ?4, business_unit_name = ?5, terminal_id = ?6, terminal_name = ?7, touch_mode = ?8, "
      "auto_fullscreen = ?9, simulator_mode = ?10, update_channel = ?11, configured_at = ?12, printer_mode = ?13, "
      "printer_name = ?14, printer_width = ?15, auto_print_non_fiscal = ?16, auto_print_fiscal = ?17, "
      "print_copies = ?18, open_drawer_on_cash = ?19, tef_mode = ?20, tef_endpoint = ?21, tef_merchant_id = ?22, "
      "tef_token = ?23, tef_timeout_seconds = ?24, supervisor_actions = ?25, drawer_mode = ?26, drawer_pin = ?27, "
      "scale_mode = ?28, scale_device_path = ?29, scale_baud_rate = ?30, "
      "scale_label_code_length = ?31, scale_label_value_kind = ?32, scale_label_value_length = ?33, "
      "scale_label_value_decimals = ?34, updated_at = CURRENT_TIMESTAMP WHERE singleton = 1"));
  // Writes exactly 1 or 0, which the reader's non-zero test turns back into the same flag.
  auto flag = [](bool b) { return std::int64_t{b ? 1 : 0}; };
  // Parameter 25 takes the checked, sorted list returned above, not the one in `c`. Its joined
  // text is a temporary that is gone before run() is called; this works because bind() has SQLite
  // copy the bytes.
  st.bind(1, c.api_base_url)
      .bind(2, c.company_id)
      .bind(3, c.company_name)
      .bind(4, c.business_unit_id)
      .bind(5, c.business_unit_name)
      .bind(6, c.terminal_id)
      .bind(7, c.terminal_name)
      .bind(8, flag(c.touch_mode))
      .bind(9, flag(c.auto_fullscreen))
      .bind(10, flag(c.simulator_mode))
      .bind(11, c.update_channel)
      .bind(12, c.configured_at)
      .bind(13, c.printer_mode)
      .bind(14, c.printer_name)
      .bind(15, c.printer_width)
      .bind(16, flag(c.auto_print_non_fiscal))
      .bind(17, flag(c.auto_print_fiscal))
      .bind(18, c.print_copies)
      .bind(19, flag(c.open_drawer_on_cash))
      .bind(20, c.tef_mode)
      .bind(21, c.tef_endpoint)
      .bind(22, c.tef_merchant_id)
      .bind(23, c.tef_token)
      .bind(24, c.tef_timeout_seconds)
      .bind(25, joined(supervisor_actions))
      .bind(26, c.drawer_mode)
      .bind(27, c.drawer_pin)
      .bind(28, c.scale_mode)
      .bind(29, c.scale_device_path)
      .bind(30, c.scale_baud_rate)
      .bind(31, c.scale_label_code_length)
      .bind(32, c.scale_label_value_kind)
      .bind(33, c.scale_label_value_length)
      .bind(34, c.scale_label_value_decimals);
  return st.run();
}

// The fixed key 1 leaves room for one session: the first save inserts the row and a later one
// overwrites it in place, whoever the user is. An unset last_online_at is written as NULL and so
// replaces an earlier time.
Result<void> save_session(LocalDatabase& db, const LocalSession& s) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO local_sessions (singleton, tenant_id, user_id, email, user_name, access_expires_at, "
      "last_online_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (singleton) DO UPDATE SET "
      "tenant_id = excluded.tenant_id, user_id = excluded.user_id, email = excluded.email, "
      "user_name = excluded.user_name, access_expires_at = excluded.access_expires_at, "
      "last_online_at = excluded.last_online_at, updated_at = CURRENT_TIMESTAMP"));
  st.bind(1, s.tenant_id)
      .bind(2, s.user_id)
      .bind(3, s.email)
      .bind(4, s.user_name)
      .bind(5, s.access_expires_at)
      .bind(6, s.last_online_at);
  return st.run();
}

// Deleting when no session is stored also succeeds, so this can be called more than once.
// Afterwards local_session() returns an empty optional.
Result<void> clear_session(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), "DELETE FROM local_sessions WHERE singleton = 1"));
  return st.run();
}

}  // namespace tavrin
