/*
 * Checks that a terminal can be reset to a new one without losing what it held: the refusals and
 * their order, the archive row written first, the tables emptied and the settings kept. The
 * fixture fixes the device id and saves a full configuration, then each test fills the store and
 * resets it either directly, with a chosen time, or through the commands. Refusals are followed by
 * checks that nothing changed, and successful resets by reads of the archive, the log and the
 * remaining tables.
 */
#include "store/outbox.hpp"
#include "store/payer.hpp"
#include "store/reset.hpp"
#include "store/snapshot.hpp"
#include "store/terminal.hpp"
#include "tests/support/bound_configuration.hpp"
#include "tests/support/command_store.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

constexpr const char* kDevice = "0123456789abcdef0123456789a1b2c3";
// The confirmation is built from the device id: its last six characters, a1b2c3, in upper case
// after the prefix. Changing kDevice means changing this too.
constexpr const char* kCode = "RESETAR-A1B2C3";

class Reset : public CommandStore {
 protected:
  void SetUp() override {
    // A fixed device id makes both the confirmation code and the archive id predictable.
    exec(std::string("UPDATE device_identity SET device_id = '") + kDevice + "'");
    json c = bound_configuration();
    // Printer and integrator settings belong to the device and must outlive a reset, so they get
    // recognisable values here on top of the company and terminal binding.
    c["printerName"] = "termica";
    c["tefMode"] = "LOCAL_REST";
    c["tefEndpoint"] = "http://127.0.0.1:7070";
    c["tefToken"] = "secret-token";
    ok("save_terminal_configuration", json{{"configuration", c}});
    configured = c;
  }
  // Calls the reset directly so a test can choose the time, which becomes the last part of the
  // archive id.
  Result<LocalResetResult> reset(const std::string& reason, const std::string& confirmation, std::int64_t now_ms) {
    return with_db([&](LocalDatabase& db) {
             return std::optional<Result<LocalResetResult>>(reset_terminal_as_new(db, reason, confirmation, now_ms));
           })
        .value();
  }
  std::int64_t count(const std::string& table) { return std::stoll(text("SELECT count(*) FROM " + table)); }
  void enqueue(const std::string& id, json payload = json{{"total", 10}}) {
    auto r = with_db([&](LocalDatabase& db) {
      return std::optional<Result<std::int64_t>>(enqueue_event(db, sample_event(id, "key-" + id, payload), std::nullopt));
    });
    // Throws because an ASSERT would leave only this helper, and the test would run on with an
    // incomplete outbox.
    if (!r->ok()) throw std::runtime_error(r->error());
  }
  // Reports the result of sending one event. The status given is that of the attempt, not the one
  // stored: NETWORK_ERROR leaves the event FAILED, while APPLIED and DUPLICATE both leave it
  // SYNCED.
  void outcome(const std::string& id, const std::string& status) {
    ok("complete_sync_event", json{{"eventId", id}, {"status", status}, {"error", "falhou"}, {"conflictCode", nullptr},
                                   {"nextAttemptAt", nullptr}, {"resultJson", nullptr}});
  }
  json configured;
};

TEST_F(Reset, ChecksRunInOrderAndRefuseWithoutChanges) {
  with_db([&](LocalDatabase& db) {
    // An approved attempt is still unsettled, since its sale is not complete, and that is enough
    // to block a reset.
    put_payer_attempt(db.handle(), "att-1", "APPROVED");
    return 0;
  });
  struct Case {
    std::string reason, confirmation, error;
  };
  const std::string payer = "Concilie o pagamento Payer pendente antes de redefinir este terminal";
  const std::string reason = "Informe um motivo com pelo menos 3 caracteres";
  const std::string code = std::string("Confirmação inválida. Digite ") + kCode;
  // One case has nothing valid and the other has a good reason and the right code. Both must give
  // the payment message, so that check comes before the other two.
  for (const auto& c : std::vector<Case>{{"", "", payer}, {"troca de loja", kCode, payer}}) {
    auto r = reset(c.reason, c.confirmation, 1000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // The check asked before the ERP authorises the reset refuses the same way.
    auto checked = run("check_terminal_reset", json{{"reason", c.reason}, {"confirmation", c.confirmation}});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
  }
  // Settling the attempt lifts the first check.
  with_db([&](LocalDatabase& db) {
    // Sale and scope have to match the stored attempt, or completion is refused and the cases
    // below would still meet the payment message.
    auto done = payer_complete(db, "sale-att-1", "terminal-1");
    if (!done) throw std::runtime_error(done.error());
    return 0;
  });
  // A reason needs three characters after trimming, counted as characters and not bytes. The
  // confirmation cases are one character short, one too long, one with a space for the hyphen and
  // one empty: the code must match as a whole.
  for (const auto& c : std::vector<Case>{
           {"ab", kCode, reason},
           {"     ", kCode, reason},
           {"\xc2\xa0" "ab\xe3\x80\x80", kCode, reason},  // no-break and ideographic spaces are trimmed
           {"\xc3\xa9\xc3\xa1", kCode, reason},           // two accented letters: 4 bytes, 2 characters
           {"ab", "errado", reason},                       // the reason is checked before the confirmation
           {"troca", "RESETAR-A1B2C", code},
           {"troca", "RESETAR-A1B2C3X", code},
           {"troca", "RESETAR A1B2C3", code},
           {"troca", "", code},
       }) {
    auto r = reset(c.reason, c.confirmation, 1000);
    ASSERT_FALSE(r.ok()) << c.reason << " / " << c.confirmation;
    EXPECT_EQ(r.error(), c.error) << c.reason << " / " << c.confirmation;
    auto checked = run("check_terminal_reset", json{{"reason", c.reason}, {"confirmation", c.confirmation}});
    ASSERT_FALSE(checked.ok()) << c.reason << " / " << c.confirmation;
    EXPECT_EQ(checked.error(), c.error) << c.reason << " / " << c.confirmation;
  }
  // The check only answers. With valid input it allows the reset but does not perform it, which
  // the two expectations after it confirm by finding no archive and the configuration intact.
  EXPECT_EQ(ok("check_terminal_reset", json{{"reason", "troca de loja"}, {"confirmation", kCode}}),
            json({{"allowed", true}}));
  EXPECT_EQ(count("local_reset_archives"), 0);
  EXPECT_EQ(ok("bootstrap")["configuration"], configured);
}

TEST_F(Reset, AcceptedReasonsAndConfirmationsAreTrimmed) {
  struct Case {
    std::string reason, confirmation, stored;
  };
  std::int64_t now = 5000;
  // The confirmation is compared without regard to case and, like the reason, after trimming
  // Unicode spaces. The reason "ção" is exactly three characters in five bytes, so it just passes.
  // The archive keeps the trimmed reason.
  for (const auto& c : std::vector<Case>{{"  abc  ", "  resetar-a1b2c3 ", "abc"},
                                         {"\tção\n", "Resetar-A1b2C3", "ção"},
                                         {"\xe2\x80\x83troca de terminal\xc2\xa0", "\xe3\x80\x80RESETAR-A1B2C3",
                                          "troca de terminal"}}) {
    // The same store is reset three times, at 5000, 5001 and 5002, so a terminal that is already
    // unbound can be reset again.
    auto r = reset(c.reason, c.confirmation, now++);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(text("SELECT reason FROM local_reset_archives WHERE id = '" + r->archive_id + "'"), c.stored);
  }
}

TEST_F(Reset, ArchivesTheOutboxSnapshotAndConfigurationThenEmptiesTheStore) {
  // Six events cover the states that are counted differently: e1 to e3 stay pending, one will fail
  // and two will be synced.
  for (const char* id : {"e1", "e2", "e3", "e4", "e5", "e6"}) enqueue(id, json{{"id", id}, {"total", 12.5}});
  outcome("e4", "NETWORK_ERROR");  // FAILED
  outcome("e5", "APPLIED");        // SYNCED
  outcome("e6", "DUPLICATE");      // SYNCED
  const std::string snapshot_doc = R"({"tenantId":"t","products":[{"id":"p","sku":"s"}],"users":[{"id":"u"}]})";
  ok("save_sync_snapshot", json{{"terminalId", "terminal-1"}, {"payloadJson", snapshot_doc}});
  ok("save_local_session", json{{"session", {{"tenantId", "t"}, {"userId", "u"}, {"email", "e"}, {"userName", "n"},
                                             {"accessExpiresAt", "x"}}}});
  // Parent rows come before the rows that refer to them, the sale before its items and payments
  // and the cash session before its movement, so the inserts also hold when foreign keys are
  // enforced.
  exec("INSERT INTO local_sales (id, tenant_id, company_id, business_unit_id, terminal_id, operator_id, idempotency_key, "
       "opened_at) VALUES ('s1', 't', 'c', 'b', 'terminal-1', 'o', 'k1', 'now');"
       "INSERT INTO local_sale_items VALUES ('i1', 's1', 'p', NULL, 'un', 'w', 'sku', 'n', '1', '1', '0', '1', '{}');"
       "INSERT INTO local_sale_payments (id, sale_id, method, amount, idempotency_key, payload_json) "
       "VALUES ('pay1', 's1', 'CASH', '1', 'k2', '{}');"
       "INSERT INTO local_sale_discounts VALUES ('d1', 's1', 'T', 'C', '0', '{}');"
       "INSERT INTO local_sale_sellers VALUES ('s1', 'seller', '{}');"
       "INSERT INTO local_cash_sessions (id, tenant_id, company_id, business_unit_id, terminal_id, operator_id, status, "
       "opening_amount, payload_json, opened_at) VALUES ('cs1', 't', 'c', 'b', 'terminal-1', 'o', 'OPEN', '0', '{}', 'now');"
       "INSERT INTO local_cash_movements (id, cash_session_id, type, amount, idempotency_key, payload_json, occurred_at) "
       "VALUES ('m1', 'cs1', 'SUPPLY', '10', 'k3', '{}', 'now');"
       "INSERT INTO local_security_counters (counter_key, attempts, blocked_until) VALUES ('discount-pin', 2, NULL);"
       "INSERT INTO local_logs (level, category, message) VALUES ('INFO', 'sync', 'antes');"
       "INSERT INTO web_cookie_jar (singleton, cookies_json) VALUES (1, '[]');");
  with_db([&](LocalDatabase& db) {
    // A completed attempt does not block the reset, and its row must still be there afterwards.
    put_payer_attempt(db.handle(), "old", "COMPLETED");
    return 0;
  });
  // Read before the reset, because the archive must hold this configuration and the kept settings
  // are compared with it later.
  const json config_before = ok("bootstrap")["configuration"];
  const std::string installation = text("SELECT installation_id FROM device_identity");

  auto r = reset("Troca de loja", kCode, 1765000000123);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->archive_id, std::string("reset-") + kDevice + "-1765000000123");
  EXPECT_EQ(r->previous_terminal_id, "terminal-1");
  // All six events are archived, including the synced ones, although the counters in the archive
  // row add up to only four: 3 pending, 1 failed and 0 dead letters.
  EXPECT_EQ(r->events_archived, 6);
  EXPECT_EQ(to_json(*r).dump().substr(0, 13), "{\"archiveId\":");

  // The archive row.
  const std::string where = " FROM local_reset_archives WHERE id = '" + r->archive_id + "'";
  EXPECT_EQ(text("SELECT device_id || '|' || previous_terminal_id || '|' || reason || '|' || pending_count || '|' || "
                 "failed_count || '|' || dead_letter_count" + where),
            std::string(kDevice) + "|terminal-1|Troca de loja|3|1|0");
  EXPECT_EQ(text("SELECT created_at" + where), r->reset_at);
  // The snapshot is archived as the exact text that was saved, whereas the configuration is
  // compared as parsed JSON, where formatting does not matter.
  EXPECT_EQ(text("SELECT snapshot_json" + where), snapshot_doc);
  EXPECT_EQ(json::parse(text("SELECT configuration_json" + where)), config_before);
  const json events = json::parse(text("SELECT events_json" + where));
  ASSERT_EQ(events.size(), 6u);
  std::vector<std::string> keys;
  // Collects the keys in the order they are written, since the archive format fixes the order as
  // well as the names.
  for (auto& [k, _] : events[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "tenantId", "companyId", "businessUnitId", "terminalId", "userId",
                                            "deviceId", "aggregateType", "aggregateId", "eventType", "direction",
                                            "status", "payload", "attempts", "idempotencyKey", "occurredAt",
                                            "createdAt", "sequence", "lastError", "conflictCode"}));
  std::string statuses;
  for (const auto& e : events) statuses += e["id"].get<std::string>() + "=" + e["status"].get<std::string>() + " ";
  EXPECT_EQ(statuses, "e1=PENDING e2=PENDING e3=PENDING e4=FAILED e5=SYNCED e6=SYNCED ");
  // The payload is embedded as a JSON object, not as a string holding JSON, which is why each
  // stored payload has to parse before it can be archived.
  EXPECT_EQ(events[3]["payload"], (json{{"id", "e4"}, {"total", 12.5}}));
  EXPECT_EQ(events[3]["attempts"], 1);
  EXPECT_EQ(events[3]["lastError"], "falhou");
  EXPECT_EQ(events[0]["sequence"], 1);
  EXPECT_TRUE(events[0]["conflictCode"].is_null());

  // Emptied.
  for (const char* table : {"local_sale_sellers", "local_sale_payments", "local_sale_discounts", "local_sale_items",
                            "local_sales", "local_cash_movements", "local_cash_sessions", "sync_events",
                            "sync_snapshot", "offline_aggregate_state", "reference_inventory", "authorized_users",
                            "essential_customers", "payment_methods", "synced_prices", "synced_barcodes",
                            "synced_products", "local_sessions", "web_cookie_jar", "terminal_last_sale"})
    EXPECT_EQ(count(table), 0) << table;
  // The sequence row stays and goes back to 0 instead of being deleted; the event queued at the
  // end of this test then gets number 1.
  EXPECT_EQ(text("SELECT last_sequence FROM sync_sequence"), "0");

  // Kept.
  json expected_config = config_before;
  // Only the binding to company, unit and terminal is cleared, with the time it was configured.
  // Every other key must be equal to its value before the reset.
  for (const char* key : {"companyId", "companyName", "businessUnitId", "businessUnitName", "terminalId",
                          "terminalName", "configuredAt"})
    expected_config[key] = nullptr;
  EXPECT_EQ(ok("bootstrap")["configuration"], expected_config);
  EXPECT_EQ(text("SELECT device_id || installation_id FROM device_identity"), kDevice + installation);
  // The counter inserted above still shows two attempts: a reset does not give the discount PIN a
  // fresh start.
  EXPECT_EQ(text("SELECT attempts FROM local_security_counters"), "2");
  EXPECT_EQ(text("SELECT status FROM payer_attempts"), "COMPLETED");
  EXPECT_EQ(count("schema_migrations"), 13);

  // The log entry, its context keys in alphabetical order.
  EXPECT_EQ(text("SELECT group_concat(message, ',') FROM (SELECT message FROM local_logs ORDER BY id)"),
            "antes,Terminal resetado como novo");
  EXPECT_EQ(text("SELECT level || '|' || category || '|' || created_at FROM local_logs ORDER BY id DESC LIMIT 1"),
            "WARN|device|" + r->reset_at);
  EXPECT_EQ(text("SELECT context_json FROM local_logs ORDER BY id DESC LIMIT 1"),
            "{\"archiveId\":\"" + r->archive_id +
                "\",\"eventsArchived\":6,\"previousTerminalId\":\"terminal-1\",\"reason\":\"Troca de loja\"}");

  // The outbox starts over at sequence 1.
  auto seq = with_db([&](LocalDatabase& db) {
    return std::optional<Result<std::int64_t>>(enqueue_event(db, sample_event("n1", "key-n1"), std::nullopt));
  });
  ASSERT_TRUE(seq->ok());
  EXPECT_EQ(**seq, 1);
}

TEST_F(Reset, TwoResetsInARowMakeTwoArchivesEvenInTheSameMillisecond) {
  auto first = reset("primeira", kCode, 777);
  ASSERT_TRUE(first.ok()) << first.error();
  // The time is the same, so the second archive id would also end in 777. It takes the next free
  // number, 778, instead of failing or replacing the first archive.
  auto second = reset("segunda", kCode, 777);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(first->archive_id, second->archive_id);
  EXPECT_EQ(second->archive_id, std::string("reset-") + kDevice + "-778");
  EXPECT_EQ(first->previous_terminal_id, "terminal-1");
  // The first reset removed the binding, so the second has no previous terminal to report. The log
  // context below shows it as null.
  EXPECT_FALSE(second->previous_terminal_id.has_value());
  EXPECT_EQ(second->events_archived, 0);
  EXPECT_EQ(count("local_reset_archives"), 2);
  EXPECT_EQ(text("SELECT count(*) FROM local_logs WHERE message = 'Terminal resetado como novo'"), "2");
  // With no snapshot saved and no events queued, the snapshot column is SQL NULL while the events
  // are an empty JSON array.
  EXPECT_EQ(text("SELECT ifnull(snapshot_json, 'NULL') || events_json FROM local_reset_archives WHERE reason = 'primeira'"),
            "NULL[]");
  EXPECT_EQ(text("SELECT context_json FROM local_logs ORDER BY id DESC LIMIT 1"),
            "{\"archiveId\":\"" + second->archive_id +
                "\",\"eventsArchived\":0,\"previousTerminalId\":null,\"reason\":\"segunda\"}");
}

TEST_F(Reset, AnUnreadableOutboxPayloadStopsTheResetBeforeAnyChange) {
  enqueue("e1");
  // The payload is damaged directly in the table. It cannot be copied into the archive, so going
  // on would delete an operation that was never preserved.
  exec("UPDATE sync_events SET payload_json = '{not json' WHERE id = 'e1'");
  auto r = reset("troca", kCode, 1);
  ASSERT_FALSE(r.ok());
  // Only the start of the message is compared, because the details of the failure follow it.
  EXPECT_EQ(r.error().rfind("Falha ao preservar as operações locais: ", 0), 0u) << r.error();
  EXPECT_EQ(count("local_reset_archives"), 0);
  EXPECT_EQ(count("sync_events"), 1);
  EXPECT_EQ(ok("bootstrap")["configuration"], configured);
}

TEST_F(Reset, CommandsAfterAResetShowANewTerminalWithItsDeviceSettings) {
  ok("save_sync_snapshot", json{{"terminalId", "terminal-1"}, {"payloadJson", "{}"}});
  enqueue("e1");
  // Through the command, the caller gives only the reason and the confirmation, not the time.
  json result = ok("reset_terminal_as_new", json{{"reason", "nova loja"}, {"confirmation", "resetar-a1b2c3"}});
  std::vector<std::string> keys;
  for (auto& [k, _] : result.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"archiveId", "previousTerminalId", "eventsArchived", "resetAt"}));
  EXPECT_EQ(result["eventsArchived"], 1);
  EXPECT_TRUE(ok("get_sync_snapshot").is_null());
  // With the events gone, the counters are zero and both times are null, as on a terminal that has
  // never synced.
  EXPECT_EQ(ok("get_sync_status"), (json{{"pending", 0}, {"failed", 0}, {"deadLetter", 0}, {"lastSyncedAt", nullptr},
                                         {"lastAttemptAt", nullptr}}));
  json b = ok("bootstrap");
  EXPECT_TRUE(b["configuration"]["terminalId"].is_null());
  EXPECT_TRUE(b["configuration"]["companyId"].is_null());
  EXPECT_EQ(b["configuration"]["printerName"], "termica");
  EXPECT_EQ(b["configuration"]["tefEndpoint"], "http://127.0.0.1:7070");
  EXPECT_EQ(b["configuration"]["apiBaseUrl"], "https://erp.example.com.br/api");
  EXPECT_TRUE(b["session"].is_null());

  // The reason is too short as well, but the error must name the missing argument: arguments are
  // read before the reset rules are applied.
  auto refused = run("reset_terminal_as_new", json{{"reason", "x"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("`confirmation`"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tavrin
