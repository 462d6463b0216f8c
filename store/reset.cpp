/*
 * Empties a terminal's store so that it can be set up again, keeping a record of what it held.
 * Both entry points start from check_terminal_reset, which reads and refuses but writes nothing.
 * The reset then collects the configuration, the sync counts, the snapshot and the events, since
 * the clearing batch erases their sources. One transaction writes the archive row, clears the
 * tables, blanks the shop's ids in the configuration and adds a log line. The text helpers serve
 * the reason and the typed confirmation, working on code points so that accents and unusual spaces
 * are handled as a person sees them.
 */
#include "store/reset.hpp"

#include <chrono>
#include <vector>

#include "store/local_log.hpp"
#include "store/sale_payment_state.hpp"
#include "store/snapshot.hpp"
#include "store/terminal.hpp"

namespace tavrin {
namespace {

// Counted in code points after trimming: "não" has 3 and passes although it takes 4 bytes, while "
// ok " leaves 2 and is refused.
constexpr std::size_t kMinReasonChars = 3;

// Offset and length are in bytes of the source text, so a range of code points can be cut out of
// the string without encoding it again.
struct CodePoint {
  std::size_t offset, length;
  char32_t value;
};

// Decodes UTF-8; a malformed byte stands for itself as one non-space character.
std::vector<CodePoint> code_points(const std::string& text) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 0x6, so 2 bytes. A stray
    // continuation byte such as 0xA0 matches no pattern and gets 0, which marks it as malformed.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // The length test refuses a sequence cut off by the end of the text, and the loop below tests
    // `valid` first, so it does not read past the end.
    bool valid = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits. For 0xC2 0xA0 the lead leaves 0x02, and (0x02 << 6)
      // | 0x20 gives 0xA0, the no-break space.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      // Going back to a length of 1 consumes just the bad byte, so the scan still advances and
      // picks up again at the next byte. 0xFFFD is not in the white space set, so trimming keeps
      // such a byte.
      len = 1;
      cp = 0xFFFD;
    }
    out.push_back({i, len, cp});
    i += len;
  }
  return out;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Bytes of 0x80 and above are left alone, so multi-byte UTF-8 characters come through unchanged
// and the length stays the same.
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A missing value becomes JSON null, so its key is still present in the object.
json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Builds one JSON array in SQL, oldest sequence first, with rowid settling ties such as several
// rows at sequence 0. json(payload_json) nests the payload as JSON instead of a quoted string;
// SQLite raises an error there if the stored text is malformed.
Result<std::string> archived_events(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "SELECT json_group_array(json_object('id', id, 'tenantId', tenant_id, 'companyId', company_id, "
      "'businessUnitId', business_unit_id, 'terminalId', terminal_id, 'userId', user_id, 'deviceId', device_id, "
      "'aggregateType', aggregate_type, 'aggregateId', aggregate_id, 'eventType', event_type, "
      "'direction', direction, 'status', status, 'payload', json(payload_json), 'attempts', attempts, "
      "'idempotencyKey', idempotency_key, 'occurredAt', occurred_at, 'createdAt', created_at, "
      "'sequence', sequence, 'lastError', last_error, 'conflictCode', conflict_code)) "
      "FROM (SELECT * FROM sync_events ORDER BY sequence, rowid)"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row || st.is_null(0)) return std::string("[]");
  return st.text(0);
}

// COUNT(*) yields one row even on an empty table, so the presence of a row is not tested.
Result<std::int64_t> count_events(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), "SELECT COUNT(*) FROM sync_events"));
  TAVRIN_TRY(st.step());
  return st.int64(0);
}

// Archive ids carry the time in milliseconds; two resets inside the same millisecond take the next
// free one, so neither archive is lost.
Result<std::string> free_archive_id(LocalDatabase& db, const std::string& device_id, std::int64_t now_ms) {
  // If the id ending in 1000 is taken, the next pass tries 1001, and so on until one is free. The
  // number in an id can therefore be later than `now_ms`.
  for (std::int64_t ms = now_ms;; ++ms) {
    std::string id = "reset-" + device_id + "-" + std::to_string(ms);
    TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
        db.handle(), "SELECT EXISTS(SELECT 1 FROM local_reset_archives WHERE id = ?1)"));
    st.bind(1, id);
    TAVRIN_TRY(st.step());
    if (st.int64(0) == 0) return id;
  }
}

// Child tables go before their parents: local_sale_payments and local_cash_movements refer to
// theirs with ON DELETE RESTRICT, so the reverse order would fail while rows remain. The sequence
// returns to 0 together with the removal of sync_events, whose device and sequence pairs must be
// unique. terminal_configuration is updated, not deleted, so the columns not named here keep their
// values. sale_payment_state is absent because the checks refuse a reset while it holds a row.
constexpr const char* kClearBatch =
    "DELETE FROM local_sale_sellers; DELETE FROM local_sale_payments; DELETE FROM local_sale_discounts; "
    "DELETE FROM local_sale_items; DELETE FROM local_sales; DELETE FROM local_cash_movements; "
    "DELETE FROM local_cash_sessions; DELETE FROM sync_events; DELETE FROM sync_snapshot; "
    "DELETE FROM offline_aggregate_state; DELETE FROM reference_inventory; DELETE FROM authorized_users; "
    "DELETE FROM essential_customers; DELETE FROM payment_methods; DELETE FROM synced_prices; "
    "DELETE FROM synced_barcodes; DELETE FROM synced_products; DELETE FROM local_sessions; "
    "DELETE FROM web_cookie_jar; DELETE FROM terminal_last_sale; "
    "UPDATE sync_sequence SET last_sequence = 0 WHERE singleton = 1; "
    "UPDATE terminal_configuration SET company_id = NULL, company_name = NULL, business_unit_id = NULL, "
    "business_unit_name = NULL, terminal_id = NULL, terminal_name = NULL, configured_at = NULL, "
    "updated_at = CURRENT_TIMESTAMP WHERE singleton = 1;";

}  // namespace

json to_json(const LocalResetResult& r) {
  return json{{"archiveId", r.archive_id},
              {"previousTerminalId", nullable(r.previous_terminal_id)},
              {"eventsArchived", r.events_archived},
              {"resetAt", r.reset_at}};
}

// For a device id ending in "d4e5f6" the code is "RESETAR-D4E5F6". An id of six bytes or fewer is
// used whole.
std::string reset_confirmation_code(const std::string& device_id) {
  const std::string tail = device_id.size() > 6 ? device_id.substr(device_id.size() - 6) : device_id;
  return "RESETAR-" + ascii_upper(tail);
}

std::string trim_unicode_space(const std::string& text) {
  auto cps = code_points(text);
  std::size_t first = 0, last = cps.size();
  while (first < last && is_unicode_space(cps[first].value)) ++first;
  while (last > first && is_unicode_space(cps[last - 1].value)) --last;
  // Text that is empty or all white space ends here; the indexing below needs at least one code
  // point left.
  if (first == last) return {};
  // The cut runs from the first kept character's offset to the end of the last one, adding its
  // length so that a multi-byte final character is not split.
  return text.substr(cps[first].offset, cps[last - 1].offset + cps[last - 1].length - cps[first].offset);
}

Result<void> check_terminal_reset(LocalDatabase& db, const std::string& reason_text, const std::string& confirmation) {
  // Checks, in order; none of them changes anything.
  TAVRIN_TRY_ASSIGN(auto unsettled, payer_attempt_unsettled(db));
  if (unsettled) return fail("Concilie o pagamento Payer pendente antes de redefinir este terminal");
  // A held record blocks the reset whichever sale it belongs to, and its payload is not examined.
  TAVRIN_TRY_ASSIGN(auto card_rows, sale_payment_state(db));
  if (card_rows) return fail(kResetCardChargeHeld);

  const std::string reason = trim_unicode_space(reason_text);
  if (code_points(reason).size() < kMinReasonChars) return fail("Informe um motivo com pelo menos 3 caracteres");

  TAVRIN_TRY_ASSIGN(auto device, device_identity(db));
  // The refusal below spells out this code so the user can copy it. Case and outer spaces do not
  // matter: " resetar-d4e5f6 " matches "RESETAR-D4E5F6".
  const std::string code = reset_confirmation_code(device.device_id);
  // Upper-casing is ASCII-only: the code is ASCII, and no other letter may stand in for one of it.
  if (ascii_upper(trim_unicode_space(confirmation)) != code) return fail("Confirmação inválida. Digite " + code);
  return {};
}

Result<LocalResetResult> reset_terminal_as_new(LocalDatabase& db, const std::string& reason_text,
                                               const std::string& confirmation, std::int64_t now_ms) {
  // The checks run again here, so the reset does not depend on the caller having asked
  // check_terminal_reset first, or on the state being unchanged since then.
  TAVRIN_TRY(check_terminal_reset(db, reason_text, confirmation));
  const std::string reason = trim_unicode_space(reason_text);
  TAVRIN_TRY_ASSIGN(auto device, device_identity(db));

  // Gathering, still outside the transaction but under the store lock.
  TAVRIN_TRY_ASSIGN(auto config, configuration(db));
  const std::string configuration_json = to_json(config).dump();
  TAVRIN_TRY_ASSIGN(auto counts, sync_status(db));
  TAVRIN_TRY_ASSIGN(auto snapshot_json, snapshot(db));
  // Handled by hand instead of with the macro so that the message says the local operations could
  // not be preserved. Nothing has been written yet, so the store stays as it was.
  auto events_json = archived_events(db);
  if (!events_json) return fail("Falha ao preservar as operações locais: " + events_json.error());
  TAVRIN_TRY_ASSIGN(auto archived, count_events(db));
  TAVRIN_TRY_ASSIGN(auto archive_id, free_archive_id(db, device.device_id, now_ms));

  // Archive, clearing and log line share this transaction. An error return before commit() leaves
  // without committing, so the data is not cleared without its archive row.
  TAVRIN_TRY_ASSIGN(auto tx, sql::Transaction::begin(db.handle()));
  {
    TAVRIN_TRY_ASSIGN(auto insert, sql::Statement::prepare(
        db.handle(),
        "INSERT INTO local_reset_archives (id, device_id, previous_terminal_id, reason, pending_count, "
        "failed_count, dead_letter_count, events_json, snapshot_json, configuration_json) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    insert.bind(1, archive_id)
        .bind(2, device.device_id)
        .bind(3, config.terminal_id)
        .bind(4, reason)
        .bind(5, counts.pending)
        .bind(6, counts.failed)
        .bind(7, counts.dead_letter)
        .bind(8, *events_json)
        .bind(9, snapshot_json)
        .bind(10, configuration_json);
    TAVRIN_TRY(insert.run());
  }
  // The insert leaves created_at to the column's default, so the value is read back to give the
  // archive row, the log line and the returned result the same timestamp.
  std::string reset_at;
  {
    TAVRIN_TRY_ASSIGN(auto read, sql::Statement::prepare(
        db.handle(), "SELECT created_at FROM local_reset_archives WHERE id = ?1"));
    read.bind(1, archive_id);
    TAVRIN_TRY_ASSIGN(auto row, read.step());
    if (!row) return fail("Query returned no rows");
    TAVRIN_TRY_ASSIGN(auto text, read.required_text(0));
    reset_at = std::move(text);
  }
  TAVRIN_TRY(db.connection().exec(kClearBatch));
  {
    // Keys in alphabetical order.
    const json context{{"archiveId", archive_id},
                       {"eventsArchived", archived},
                       {"previousTerminalId", nullable(config.terminal_id)},
                       {"reason", reason}};
    TAVRIN_TRY_ASSIGN(auto log, sql::Statement::prepare(
        db.handle(),
        "INSERT INTO local_logs (level, category, message, context_json, created_at) "
        "VALUES ('WARN', 'device', 'Terminal resetado como novo', ?1, ?2)"));
    log.bind(1, context.dump()).bind(2, reset_at);
    TAVRIN_TRY(log.run());
    // Ids grow with each insert, so this keeps the kLogRetention newest rows, counting the line
    // just written.
    TAVRIN_TRY_ASSIGN(auto trim, sql::Statement::prepare(
        db.handle(), "DELETE FROM local_logs WHERE id NOT IN (SELECT id FROM local_logs ORDER BY id DESC LIMIT ?1)"));
    trim.bind(1, kLogRetention);
    TAVRIN_TRY(trim.run());
  }
  TAVRIN_TRY(tx.commit());
  // The previous terminal id comes from the configuration read before the batch, which has since
  // set that column to NULL.
  return LocalResetResult{archive_id, config.terminal_id, archived, reset_at};
}

Result<LocalResetResult> reset_terminal_as_new(LocalDatabase& db, const std::string& reason,
                                               const std::string& confirmation) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("O relógio do sistema está antes de 1970-01-01 (UTC)");
  return reset_terminal_as_new(db, reason, confirmation,
                               std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace tavrin
