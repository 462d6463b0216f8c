/*
 * Runs the bootstrap, configuration and session commands against a real store and compares the
 * JSON that comes back. The usual path is to save a record, read it through bootstrap and compare,
 * with direct SQL for states the commands can't produce. A configuration save replaces the whole
 * record, so omitted optional keys are cleared, and a refused save must leave the stored record as
 * it was. Other tests cover the guard that unsettled payer attempts put on some keys, restarts by
 * reopen, and reads running alongside writes.
 */
#include <regex>
#include <thread>

#include "store/terminal.hpp"
#include "tests/support/bound_configuration.hpp"
#include "tests/support/command_store.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// Adds a read and a write of the configuration to the command fixture. Both go through commands
// rather than the table, so a comparison covers the conversion in each direction. save hands back
// the Result unchecked, because many tests expect a refusal.
class Terminal : public CommandStore {
 protected:
  json stored_configuration() { return ok("bootstrap")["configuration"]; }
  Result<json> save(const json& configuration) {
    return run("save_terminal_configuration", json{{"configuration", configuration}});
  }
};

TEST_F(Terminal, NewStoreAnswersDefaultsWithNoSessionAndZeroCounters) {
  json b = ok("bootstrap");
  std::vector<std::string> keys;
  // Collected into a vector so that the comparison covers the order of the keys as well as their
  // names.
  for (auto& [k, _] : b.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "configuration", "session", "sync", "databasePath", "native"}));

  std::regex hex32("[0-9a-f]{32}");
  EXPECT_TRUE(std::regex_match(b["device"]["deviceId"].get<std::string>(), hex32));
  EXPECT_TRUE(std::regex_match(b["device"]["installationId"].get<std::string>(), hex32));
  // The two identifiers have the same format, so only this check would notice one value being used
  // for both.
  EXPECT_NE(b["device"]["deviceId"], b["device"]["installationId"]);
  EXPECT_EQ(b["device"]["createdAt"], text("SELECT created_at FROM device_identity"));

  EXPECT_EQ(b["configuration"], to_json(default_configuration()));
  EXPECT_EQ(b["configuration"]["apiBaseUrl"], std::string(TAVRIN_ERP_ORIGIN) + "/api");
  EXPECT_EQ(b["configuration"]["printerWidth"], 80);
  EXPECT_EQ(b["configuration"]["tefTimeoutSeconds"], 45);
  EXPECT_TRUE(b["session"].is_null());
  EXPECT_EQ(b["sync"], (json{{"pending", 0}, {"failed", 0}, {"deadLetter", 0}, {"lastSyncedAt", nullptr},
                              {"lastAttemptAt", nullptr}}));
  EXPECT_EQ(b["databasePath"], path.string());
  EXPECT_EQ(b["native"], true);
}

TEST_F(Terminal, ConfigurationIsStoredAsGivenAndOmittedOptionalsAreCleared) {
  json c = bound_configuration();
  ASSERT_TRUE(save(c).ok());
  json back = stored_configuration();
  EXPECT_EQ(back, c);  // same keys, same order, same values
  EXPECT_TRUE(back["printerWidth"].is_number_integer());
  EXPECT_TRUE(back["printCopies"].is_number_integer());
  // The two integer columns are joined as text, so "00" means that both flags are stored as 0.
  EXPECT_EQ(text("SELECT touch_mode || auto_print_fiscal FROM terminal_configuration"), "00");

  // Absent optionals clear the stored values; texts are not validated or trimmed.
  json sparse = c;
  for (const char* key : {"companyName", "printerName", "tefToken", "configuredAt"}) sparse.erase(key);
  // An empty string is a value, not an absence: it must come back as "" and not as null or the
  // default address.
  sparse["apiBaseUrl"] = "";
  sparse["printerMode"] = "  impressora-desconhecida ";
  sparse["touchMode"] = true;
  ASSERT_TRUE(save(sparse).ok());
  back = stored_configuration();
  for (const char* key : {"companyName", "printerName", "tefToken", "configuredAt"}) EXPECT_TRUE(back[key].is_null()) << key;
  EXPECT_EQ(back["apiBaseUrl"], "");
  EXPECT_EQ(back["printerMode"], "  impressora-desconhecida ");
  EXPECT_EQ(back["touchMode"], true);
  // A key that was sent keeps its value, so only the omitted ones were cleared.
  EXPECT_EQ(back["companyId"], "company-1");
}

// A page built before the drawer and scale settings saves a record without them: the devices fall
// back to the simulated ones instead of the save being refused or keeping stale settings.
TEST_F(Terminal, RecordWithoutDeviceSettingsStoresTheSimulatedDevices) {
  // The full record goes in first so that there are device settings which could wrongly survive
  // the second save.
  ASSERT_TRUE(save(bound_configuration()).ok());
  json older = bound_configuration();
  for (const char* key : {"drawerMode", "drawerPin", "scaleMode", "scaleDevicePath", "scaleBaudRate",
                          "scaleLabelCodeLength", "scaleLabelValueKind", "scaleLabelValueLength", "scaleLabelValueDecimals"}) {
    older.erase(key);
  }
  ASSERT_TRUE(save(older).ok());
  json back = stored_configuration();
  EXPECT_EQ(back["drawerMode"], "SIMULATED");
  EXPECT_EQ(back["drawerPin"], 2);
  EXPECT_EQ(back["scaleMode"], "SIMULATED");
  EXPECT_TRUE(back["scaleDevicePath"].is_null());
  EXPECT_EQ(back["scaleBaudRate"], 9600);
  // The usual label: "2" + 6-digit code + 5-digit price in cents + check digit.
  EXPECT_EQ(back["scaleLabelCodeLength"], 6);
  EXPECT_EQ(back["scaleLabelValueKind"], "PRICE");
  EXPECT_EQ(back["scaleLabelValueLength"], 5);
  EXPECT_EQ(back["scaleLabelValueDecimals"], 2);
}

// A layout that cannot describe a 13-digit label is refused with its reason and the stored one stays.
TEST_F(Terminal, UnusableScaleLabelLayoutIsRefused) {
  ASSERT_TRUE(save(bound_configuration()).ok());
  struct Case {
    const char* key;
    json value;
    const char* message;
  } cases[] = {
      {"scaleLabelCodeLength", 0, "O código do produto na etiqueta deve ter de 1 a 10 dígitos."},
      {"scaleLabelCodeLength", 11, "O código do produto na etiqueta deve ter de 1 a 10 dígitos."},
      {"scaleLabelValueLength", 7, "O código do produto e o valor juntos cabem em 11 dígitos da etiqueta."},
      {"scaleLabelValueLength", 0, "O código do produto e o valor juntos cabem em 11 dígitos da etiqueta."},
      {"scaleLabelValueDecimals", 4, "O valor da etiqueta tem de 0 a 3 casas decimais, no máximo tantas quanto os seus dígitos."},
      {"scaleLabelValueDecimals", -1, "O valor da etiqueta tem de 0 a 3 casas decimais, no máximo tantas quanto os seus dígitos."},
      {"scaleLabelValueKind", "UNIDADES", "Escolha se a etiqueta traz o preço ou o peso."},
  };
  // Each case spoils one field of a record that is otherwise accepted, so the refusal comes from
  // that field. The limits are tried from both sides: code lengths 0 and 11 fall just outside 1 to
  // 10, and decimals -1 and 4 just outside 0 to 3.
  for (const auto& c : cases) {
    json wrong = bound_configuration();
    wrong[c.key] = c.value;
    auto refused = save(wrong);
    ASSERT_FALSE(refused.ok()) << c.key << " = " << c.value;
    EXPECT_EQ(refused.error(), c.message) << c.key << " = " << c.value;
  }
  // One comparison after the loop is enough, since a stored layout from any of the cases would
  // differ from the bound record.
  EXPECT_EQ(stored_configuration(), bound_configuration());
}

TEST_F(Terminal, StoredFlagsReadAsTrueForAnyNonZeroValue) {
  // Written by SQL because a JSON boolean can't carry 7 or -1. The columns are integers, and
  // reading must reduce them to true or false.
  exec("UPDATE terminal_configuration SET touch_mode = 7, auto_fullscreen = 0, simulator_mode = -1, "
       "open_drawer_on_cash = 0");
  json c = stored_configuration();
  EXPECT_EQ(c["touchMode"], true);
  EXPECT_EQ(c["autoFullscreen"], false);
  EXPECT_EQ(c["simulatorMode"], true);
  EXPECT_EQ(c["openDrawerOnCash"], false);
}

TEST_F(Terminal, UnsettledPayerAttemptGuardsTheSixBindingKeys) {
  ASSERT_TRUE(save(bound_configuration()).ok());
  struct Case {
    const char* what;
    const char* key;
    json value;  // discarded = remove the key
    bool allowed;
  };
  // A discarded value marks removal, because null is itself a value under test: the cases include
  // both a terminalId that is left out and one that is null.
  const json remove = json::value_t::discarded;
  // The guarded keys are terminalId, tefEndpoint, apiBaseUrl, companyId, businessUnitId and
  // tefMode. They are compared as exact text, so another letter case in the endpoint or a slash at
  // the end of the base URL counts as a change.
  const std::vector<Case> cases = {
      {"printer width", "printerWidth", 80, true},
      {"TEF token", "tefToken", "token-b", true},
      {"TEF token removed", "tefToken", remove, true},
      {"merchant id", "tefMerchantId", "merchant-10", true},
      {"TEF timeout", "tefTimeoutSeconds", 30, true},
      {"company name", "companyName", "Mercado Verde", true},
      {"flags", "touchMode", true, true},
      {"supervisor actions", "supervisorActions", json::array({"RETURN"}), true},
      {"terminal cleared", "terminalId", remove, false},
      {"terminal null", "terminalId", nullptr, false},
      {"terminal changed", "terminalId", "terminal-2", false},
      {"TEF endpoint changed", "tefEndpoint", "http://127.0.0.1:6061", false},
      {"TEF endpoint letter case", "tefEndpoint", "HTTP://127.0.0.1:6060", false},
      {"API base URL with a slash", "apiBaseUrl", "https://erp.example.com.br/api/", false},
      {"company", "companyId", "company-2", false},
      {"business unit", "businessUnitId", "unit-2", false},
      {"TEF mode", "tefMode", "LOCAL_REST", false},
  };
  for (const char* status : {"PENDING", "APPROVED"}) {
    // Removes the attempt left by the previous status, so that the second round is guarded by an
    // APPROVED attempt alone.
    exec("DELETE FROM payer_attempts");
    with_db([&](LocalDatabase& db) {
      put_payer_attempt(db.handle(), std::string("attempt-") + status, status);
      return 0;
    });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(status) + ": " + c.what);
      // Puts back the bound record after an allowed case changed it. This succeeds despite the
      // open attempt because the six guarded keys still hold their bound values.
      ASSERT_TRUE(save(bound_configuration()).ok());
      json before = stored_configuration();
      json changed = bound_configuration();
      if (c.value.is_discarded()) changed.erase(c.key);
      else changed[c.key] = c.value;
      auto r = save(changed);
      if (c.allowed) {
        ASSERT_TRUE(r.ok()) << r.error();
        // A removed key reads back as null, so that is what the comparison expects for it.
        EXPECT_EQ(stored_configuration()[c.key], c.value.is_discarded() ? json(nullptr) : c.value);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador");
        // Comparing the whole record also catches a save that stored some fields before it was
        // refused.
        EXPECT_EQ(stored_configuration(), before);
      }
    }
  }
}

TEST_F(Terminal, AbsentTefEndpointEqualsOnlyAbsentWhileAttemptIsUnsettled) {
  json c = bound_configuration();
  c.erase("tefEndpoint");
  // Saved before the attempt exists, since dropping the endpoint afterwards would itself be a
  // guarded change.
  ASSERT_TRUE(save(c).ok());
  with_db([&](LocalDatabase& db) {
    put_payer_attempt(db.handle(), "attempt-1", "PENDING");
    return 0;
  });
  // A missing key and an explicit null both mean no endpoint, so neither counts as a change. An
  // empty string does, even though it names no endpoint either.
  json as_null = c;
  as_null["tefEndpoint"] = nullptr;
  EXPECT_TRUE(save(as_null).ok());
  json as_empty = c;
  as_empty["tefEndpoint"] = "";
  auto r = save(as_empty);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(stored_configuration()["tefEndpoint"].is_null());
}

TEST_F(Terminal, SettledAttemptsDoNotGuardTheConfiguration) {
  ASSERT_TRUE(save(bound_configuration()).ok());
  with_db([&](LocalDatabase& db) {
    // COMPLETED, REJECTED and ABORTED are all final, so three attempts on record still leave the
    // configuration free to change.
    put_payer_attempt(db.handle(), "a", "COMPLETED");
    put_payer_attempt(db.handle(), "b", "REJECTED");
    put_payer_attempt(db.handle(), "c", "ABORTED");
    return 0;
  });
  json other = bound_configuration();
  // Changes two guarded keys at once, which a single PENDING or APPROVED attempt would block.
  other["terminalId"] = "terminal-2";
  other["tefMode"] = "DISABLED";
  ASSERT_TRUE(save(other).ok());
  EXPECT_EQ(stored_configuration(), other);
}

TEST_F(Terminal, RecordArgumentErrorsAreRefusedBeforeTheStoreIsTouched) {
  // Nothing has been saved yet, so this is the default configuration. Any record that slipped
  // through would show up in the final comparison.
  json before = stored_configuration();
  struct Case {
    const char* key;
    json value;
    const char* reason;
  };
  const json remove = json::value_t::discarded;
  // Each record is wrong in one field only. A width of 58.5 is refused rather than rounded, and
  // list items are counted from 0, so the 7 after "RETURN" is item 1.
  for (const auto& c : std::vector<Case>{{"printCopies", remove, "campo `printCopies` ausente"},
                                         {"touchMode", "sim", "campo `touchMode`: tipo inválido: texto"},
                                         {"tefEndpoint", 6060, "campo `tefEndpoint`: tipo inválido: inteiro"},
                                         {"printerWidth", 58.5, "campo `printerWidth`: tipo inválido"},
                                         {"supervisorActions", "WITHDRAWAL",
                                          "campo `supervisorActions`: tipo inválido: texto, esperado lista de textos"},
                                         {"supervisorActions", json::array({"RETURN", 7}),
                                          "campo `supervisorActions`: item 1: tipo inválido: inteiro"}}) {
    json cfg = bound_configuration();
    if (c.value.is_discarded()) cfg.erase(c.key);
    else cfg[c.key] = c.value;
    auto r = save(cfg);
    ASSERT_FALSE(r.ok()) << c.key;
    // The error must name the argument, the command and the exact field. The parts are searched
    // for separately, so the wording around them may change.
    EXPECT_NE(r.error().find("`configuration`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("`save_terminal_configuration`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
  EXPECT_EQ(stored_configuration(), before);
}

TEST_F(Terminal, SupervisorActionsAreKeptSortedAcrossARestartAndUnknownCodesAreRefused) {
  EXPECT_EQ(stored_configuration()["supervisorActions"], json::array()) << "none by default";
  struct Case {
    const char* what;
    json given;  // discarded = key left out
    json stored;
  };
  const json remove = json::value_t::discarded;
  // The first case sends five codes and gets four back: the second WITHDRAWAL is dropped and the
  // rest are in alphabetical order. An empty list, null and a missing key all read back as an
  // empty list, never as null.
  for (const auto& c : std::vector<Case>{
           {"all four, shuffled and repeated",
            json::array({"WITHDRAWAL", "REMOVE_LINE", "RETURN", "WITHDRAWAL", "CANCEL_SALE"}),
            json::array({"CANCEL_SALE", "REMOVE_LINE", "RETURN", "WITHDRAWAL"})},
           {"one", json::array({"RETURN"}), json::array({"RETURN"})},
           {"empty list", json::array(), json::array()},
           {"null", nullptr, json::array()},
           {"left out", remove, json::array()},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(save(bound_configuration()).ok());
    json cfg = bound_configuration();
    if (c.given.is_discarded()) cfg.erase("supervisorActions");
    else cfg["supervisorActions"] = c.given;
    ASSERT_TRUE(save(cfg).ok());
    // Reopening before the read shows that the list comes from the store and not from memory.
    reopen();
    EXPECT_EQ(stored_configuration()["supervisorActions"], c.stored);
  }

  ASSERT_TRUE(save(bound_configuration()).ok());
  // The unknown code is the last item of each list, which is why back() can name it in the
  // expected message. Lowercase "withdrawal" shows that case matters, and the empty string that
  // blanks aren't skipped. In the first list, the valid "RETURN" must not be stored either.
  for (const json& unknown : {json::array({"RETURN", "DISCOUNT"}), json::array({"withdrawal"}), json::array({""})}) {
    json cfg = bound_configuration();
    cfg["supervisorActions"] = unknown;
    auto r = save(cfg);
    ASSERT_FALSE(r.ok()) << unknown.dump();
    EXPECT_NE(r.error().find("Ação de supervisor desconhecida: \"" + unknown.back().get<std::string>() + "\""),
              std::string::npos) << r.error();
    EXPECT_EQ(stored_configuration(), bound_configuration()) << "nothing stored";
  }
}

TEST_F(Terminal, SessionSurvivesRestartKeepsCreatedAtAndClears) {
  const json session{{"tenantId", "tenant-1"}, {"userId", "user-1"},           {"email", "ana@example.com"},
                     {"userName", "Ana"},      {"accessExpiresAt", "2026-12-02T10:00:00Z"}, {"lastOnlineAt", nullptr}};
  ASSERT_TRUE(run("save_local_session", json{{"session", session}}).ok());
  reopen();
  EXPECT_EQ(ok("bootstrap")["session"], session);

  // Moves both timestamps far into the past. Otherwise a renewal within the same second could
  // write an equal time, and the checks couldn't tell a kept value from a new one.
  exec("UPDATE local_sessions SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
  json renewed = session;
  renewed["userName"] = "Ana Souza";
  renewed["accessExpiresAt"] = "2026-12-03T10:00:00Z";
  renewed["lastOnlineAt"] = "2026-12-02T09:00:00Z";
  ASSERT_TRUE(run("save_local_session", json{{"session", renewed}}).ok());
  EXPECT_EQ(ok("bootstrap")["session"], renewed);
  // Renewing must update the existing session rather than delete and insert it, or created_at
  // would lose its old value.
  EXPECT_EQ(text("SELECT created_at FROM local_sessions"), "2000-01-01 00:00:00");
  EXPECT_NE(text("SELECT updated_at FROM local_sessions"), "2000-01-01 00:00:00");

  // Omitting the optional key clears it.
  json without_online = session;
  // The stored session has a lastOnlineAt from the renewal, so a null afterwards shows that it was
  // cleared and not just never set.
  without_online.erase("lastOnlineAt");
  ASSERT_TRUE(run("save_local_session", json{{"session", without_online}}).ok());
  EXPECT_TRUE(ok("bootstrap")["session"]["lastOnlineAt"].is_null());

  ASSERT_TRUE(run("clear_local_session").ok());
  reopen();
  EXPECT_TRUE(ok("bootstrap")["session"].is_null());
  EXPECT_TRUE(run("clear_local_session").ok());  // nothing to delete is fine
}

TEST_F(Terminal, BootstrapNeverSeesAHalfAppliedConfigurationSave) {
  json a = bound_configuration();
  json b = bound_configuration();
  // Changes every string, boolean and integer so that a and b differ in all of them. A read that
  // combined fields from two saves would then match neither record.
  for (auto& [key, value] : b.items()) {
    if (value.is_string()) value = value.get<std::string>() + "-b";
    else if (value.is_boolean()) value = !value.get<bool>();
    else if (value.is_number_integer()) value = value.get<std::int64_t>() + 1;
  }
  // The label layout differs in every field too, and stays one the store accepts.
  b["scaleLabelCodeLength"] = 6;
  b["scaleLabelValueKind"] = "PRICE";
  b["scaleLabelValueLength"] = 5;
  b["scaleLabelValueDecimals"] = 2;
  // A reader may answer before the first save has finished, so the starting configuration also
  // counts as a whole record.
  const json initial = stored_configuration();
  std::atomic<bool> done{false};
  // The threads only count, and the checks run after the joins, so no assertion has to stop a
  // thread halfway.
  std::atomic<int> mixed{0}, failures{0}, answered{0};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      // Even rounds save a and odd rounds save b. The last round is 299, so b must be the record
      // left at the end.
      if (!save(i % 2 ? b : a).ok()) ++failures;
    }
    // Set only after the last save, so the readers keep overlapping the writer for its whole run
    // and then stop.
    done = true;
  });
  auto reader = [&] {
    while (!done) {
      auto r = run("bootstrap");
      if (!r) {
        ++failures;
        continue;
      }
      const json& c = (*r)["configuration"];
      // Only a record equal to one of the three complete ones is acceptable, and anything else is
      // a blend of two saves.
      if (c != a && c != b && c != initial) ++mixed;
      ++answered;
    }
  };
  std::thread reader1(reader), reader2(reader);
  writer.join();
  reader1.join();
  reader2.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  // Guards against an empty pass: with no answered read, a mixed count of zero would prove
  // nothing.
  EXPECT_GT(answered, 0);
  EXPECT_EQ(stored_configuration(), b);
}

}  // namespace
}  // namespace tavrin
