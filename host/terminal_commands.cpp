// Terminal state commands: bootstrap, configuration and session, offline snapshot, manager PIN,
// reset as new. Thin shells over the store operations; each holds the store lock for its whole run.
#include <openssl/crypto.h>

#include "host/command_table.hpp"
#include "store/admin_pin.hpp"
#include "store/reset.hpp"
#include "store/snapshot.hpp"
#include "store/terminal.hpp"

namespace tavrin::host {
namespace {

TerminalConfiguration read_configuration(JsonFields& f) {
  TerminalConfiguration c;
  c.api_base_url = f.text("apiBaseUrl");
  c.company_id = f.optional_text("companyId");
  c.company_name = f.optional_text("companyName");
  c.business_unit_id = f.optional_text("businessUnitId");
  c.business_unit_name = f.optional_text("businessUnitName");
  c.terminal_id = f.optional_text("terminalId");
  c.terminal_name = f.optional_text("terminalName");
  c.touch_mode = f.boolean("touchMode");
  c.auto_fullscreen = f.boolean("autoFullscreen");
  c.simulator_mode = f.boolean("simulatorMode");
  c.update_channel = f.text("updateChannel");
  c.printer_mode = f.text("printerMode");
  c.printer_name = f.optional_text("printerName");
  c.printer_width = f.integer("printerWidth");
  c.auto_print_non_fiscal = f.boolean("autoPrintNonFiscal");
  c.auto_print_fiscal = f.boolean("autoPrintFiscal");
  c.print_copies = f.integer("printCopies");
  c.open_drawer_on_cash = f.boolean("openDrawerOnCash");
  c.tef_mode = f.text("tefMode");
  c.tef_endpoint = f.optional_text("tefEndpoint");
  c.tef_merchant_id = f.optional_text("tefMerchantId");
  c.tef_token = f.optional_text("tefToken");
  c.tef_timeout_seconds = f.integer("tefTimeoutSeconds");
  c.supervisor_actions = f.optional_texts("supervisorActions");
  c.configured_at = f.optional_text("configuredAt");
  // The drawer and scale settings came later: a record without them keeps the simulated devices.
  c.drawer_mode = f.optional_text("drawerMode").value_or("SIMULATED");
  c.drawer_pin = f.optional_integer("drawerPin").value_or(2);
  c.scale_mode = f.optional_text("scaleMode").value_or("SIMULATED");
  c.scale_device_path = f.optional_text("scaleDevicePath");
  c.scale_baud_rate = f.optional_integer("scaleBaudRate").value_or(9600);
  // So did the scale label layout: a record without it keeps the usual layout.
  c.scale_label_code_length = f.optional_integer("scaleLabelCodeLength").value_or(6);
  c.scale_label_value_kind = f.optional_text("scaleLabelValueKind").value_or("PRICE");
  c.scale_label_value_length = f.optional_integer("scaleLabelValueLength").value_or(5);
  c.scale_label_value_decimals = f.optional_integer("scaleLabelValueDecimals").value_or(2);
  return c;
}

LocalSession read_session(JsonFields& f) {
  LocalSession s;
  s.tenant_id = f.text("tenantId");
  s.user_id = f.text("userId");
  s.email = f.text("email");
  s.user_name = f.text("userName");
  s.access_expires_at = f.text("accessExpiresAt");
  s.last_online_at = f.optional_text("lastOnlineAt");
  return s;
}

}  // namespace

void register_terminal_commands(CommandTable& t) {
  t.add("bootstrap", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto data, bootstrap(db));
      return to_json(data);
    });
  });

  t.add("save_terminal_configuration", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto config, a.record<TerminalConfiguration>("configuration", read_configuration));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(save_configuration(db, config));
      return json(nullptr);
    });
  });

  t.add("save_local_session", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto session, a.record<LocalSession>("session", read_session));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(save_session(db, session));
      return json(nullptr);
    });
  });

  t.add("clear_local_session", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(clear_session(db));
      return json(nullptr);
    });
  });

  t.add("get_sync_snapshot", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto text, snapshot(db));
      // The page never sees the approvers' PIN hashes: only verify_administrative_pin reads them.
      return text ? json(without_pin_hashes(*text)) : json(nullptr);
    });
  });

  t.add("save_sync_snapshot", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto terminal_id, a.text("terminalId"));
    TAVRIN_TRY_ASSIGN(auto payload, a.text("payloadJson"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(save_snapshot(db, terminal_id, payload));
      return json(nullptr);
    });
  });

  t.add("verify_administrative_pin", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    // A reference into the argument's result: the one copy of the PIN to cleanse below.
    TAVRIN_TRY_ASSIGN(auto&& pin, a.text("pin"));
    auto result = s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto approver, verify_administrative_pin(db, pin));
      return to_json(approver);
    });
    // Our copy of the PIN does not outlive the check.
    OPENSSL_cleanse(pin.data(), pin.size());
    return result;
  });

  // Whether a manager's PIN can be authorised here at all (an exit that requires one says why not instead
  // of asking a PIN no one can give). No hash leaves the store.
  t.add("count_pin_approvers", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto count, pin_approver_count(db));
      return json{{"approvers", count}};
    });
  });

  t.add("check_terminal_reset", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto reason, a.text("reason"));
    TAVRIN_TRY_ASSIGN(auto confirmation, a.text("confirmation"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(check_terminal_reset(db, reason, confirmation));
      return json{{"allowed", true}};
    });
  });

  t.add("reset_terminal_as_new", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto reason, a.text("reason"));
    TAVRIN_TRY_ASSIGN(auto confirmation, a.text("confirmation"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto reset, reset_terminal_as_new(db, reason, confirmation));
      return to_json(reset);
    });
  });
}

}  // namespace tavrin::host
