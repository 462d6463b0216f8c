/*
 * Turns calls from the till into rows of sync_events and moves those rows through their states.
 * enqueue_event writes a row with the next number from sync_sequence, due_events hands out what
 * may be sent now, and complete_event stores the answer, which either ends the row's journey or
 * leaves it for another round. The listing functions share one reader, select_events, and differ
 * in the WHERE and ORDER BY text they pass it. The latest state of an aggregate sits apart in
 * offline_aggregate_state and is joined to its events when undelivered ones are listed. Writes
 * that touch several rows run in one transaction, so a reader sees them together or not at all.
 */
#include "store/outbox.hpp"

#include <algorithm>

#include "store/json_fields.hpp"

namespace tavrin {
namespace {

// select_events reads these by position, so the order here is part of its code: a column added in
// the middle shifts each index after it. Add new ones at the end and read them from 21 on.
constexpr const char* kEventColumns =
    "id, aggregate_id, aggregate_type, event_type, payload_json, tenant_id, company_id, business_unit_id, "
    "terminal_id, user_id, device_id, occurred_at, created_at, idempotency_key, sequence, attempts, status, "
    "last_error, last_attempt_at, next_attempt_at, conflict_code";

// Brings 0 or -5 up to 1 and 500 down to 100. The lower bound matters because SQLite takes a
// negative LIMIT as no limit at all.
std::int64_t clamp_limit(std::int64_t limit) { return std::clamp<std::int64_t>(limit, 1, 100); }

// `where_and_order` may refer to `text` as ?2.
Result<std::vector<StoredSyncEvent>> select_events(LocalDatabase& db, const std::string& where_and_order,
                                                   std::int64_t limit,
                                                   const std::optional<std::string>& text = std::nullopt) {
  // The limit is ?1 although it stands last in the text, so a clause without a text parameter
  // still numbers correctly. The clause is pasted into the SQL as it is: pass fixed text here and
  // send values through `text`.
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), std::string("SELECT ") + kEventColumns + " FROM sync_events " + where_and_order + " LIMIT ?1"));
  st.bind(1, clamp_limit(limit));
  if (text) st.bind(2, *text);
  std::vector<StoredSyncEvent> out;
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) break;
    StoredSyncEvent e;
    // The index in this array is the column number in kEventColumns. Slot 4 is null because
    // payload_json goes into a json field and is read separately below.
    std::string* required[] = {&e.event_id,   &e.aggregate_id,     &e.aggregate_type, &e.event_type,
                               nullptr,       &e.tenant_id,        &e.company_id,     &e.business_unit_id,
                               &e.terminal_id, &e.user_id,         &e.device_id,      &e.occurred_at,
                               &e.created_at, &e.idempotency_key};
    for (int col = 0; col < 14; ++col) {
      if (col == 4) continue;
      TAVRIN_TRY_ASSIGN(auto text, st.required_text(col));
      *required[col] = std::move(text);
    }
    TAVRIN_TRY_ASSIGN(auto payload_text, st.required_text(4));
    e.payload = json::parse(payload_text, nullptr, /*allow_exceptions=*/false);
    // A payload that does not parse becomes null and the row is still returned, so one bad text
    // does not hide the rest of the queue. An error from required_text, by contrast, ends the
    // whole call.
    if (e.payload.is_discarded()) e.payload = nullptr;
    e.sequence = st.int64(14);
    e.attempts = st.int64(15);
    TAVRIN_TRY_ASSIGN(auto status, st.required_text(16));
    e.status = std::move(status);
    e.last_error = st.optional_text(17);
    e.last_attempt_at = st.optional_text(18);
    e.next_attempt_at = st.optional_text(19);
    e.conflict_code = st.optional_text(20);
    out.push_back(std::move(e));
  }
  return out;
}

// Keeps the key present with a JSON null when there is no value, so a reader of the object finds
// the same keys for each event.
json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

json to_json(const StoredSyncEvent& e) {
  return json{{"eventId", e.event_id},
              {"aggregateId", e.aggregate_id},
              {"aggregateType", e.aggregate_type},
              {"eventType", e.event_type},
              {"payload", e.payload},
              {"tenantId", e.tenant_id},
              {"companyId", e.company_id},
              {"businessUnitId", e.business_unit_id},
              {"terminalId", e.terminal_id},
              {"userId", e.user_id},
              {"deviceId", e.device_id},
              {"occurredAt", e.occurred_at},
              {"createdAt", e.created_at},
              {"idempotencyKey", e.idempotency_key},
              {"sequence", e.sequence},
              {"attempts", e.attempts},
              {"status", e.status},
              {"lastError", nullable(e.last_error)},
              {"lastAttemptAt", nullable(e.last_attempt_at)},
              {"nextAttemptAt", nullable(e.next_attempt_at)},
              {"conflictCode", nullable(e.conflict_code)}};
}

// The fallback decides what is sent again: FAILED stays within reach of due_events, while
// DEAD_LETTER waits for retry_event. OUT_OF_ORDER also lands in the fallback, and the release step
// in complete_event relies on finding it there as FAILED.
std::string stored_status_for_outcome(const std::string& outcome) {
  if (outcome == "APPLIED" || outcome == "DUPLICATE") return "SYNCED";
  if (outcome == "REJECTED") return "DEAD_LETTER";
  return "FAILED";
}

// Returns the sequence of the event, new or already queued. The key lookup, the counter, the event
// row, the payment cleanup and the aggregate state share one transaction, and an error on the way
// returns before the commit.
Result<std::int64_t> enqueue_event(LocalDatabase& db, const SyncEventInput& ev,
                                   const std::optional<std::string>& aggregate_payload_json) {
  // Tested before the transaction opens, so a refusal has touched nothing. The payload is measured
  // as a parsed tree, the aggregate state as raw text.
  if (json_depth(ev.payload) > kMaxDocumentDepth ||
      (aggregate_payload_json && json_text_depth(*aggregate_payload_json) > kMaxDocumentDepth)) {
    return fail(kEventTooDeepMessage);
  }
  TAVRIN_TRY_ASSIGN(auto tx, sql::Transaction::begin(db.handle()));

  {
    TAVRIN_TRY_ASSIGN(auto existing, sql::Statement::prepare(
        db.handle(), "SELECT sequence FROM sync_events WHERE idempotency_key = ?1"));
    existing.bind(1, ev.idempotency_key);
    TAVRIN_TRY_ASSIGN(auto row, existing.step());
    // A known key makes the call a repeat: the new payload and aggregate state are ignored and the
    // counter stays put. If the key was stored with sequence 7 and the counter is at 12, the
    // answer is 7 and the next new event still gets 13.
    if (row) {
      std::int64_t sequence = existing.int64(0);
      TAVRIN_TRY(tx.commit());
      return sequence;
    }
  }

  // Bumping and then reading inside the transaction gives each new event its own number: 41
  // becomes 42, and 42 is read back. Taking the number outside it would leave a gap whenever the
  // insert failed.
  TAVRIN_TRY_ASSIGN(auto bump, sql::Statement::prepare(
      db.handle(),
      "UPDATE sync_sequence SET last_sequence = last_sequence + 1 WHERE singleton = 1"));
  TAVRIN_TRY(bump.run());
  TAVRIN_TRY_ASSIGN(auto read, sql::Statement::prepare(
      db.handle(), "SELECT last_sequence FROM sync_sequence WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, read.step());
  // An UPDATE that matches no row is not an error in SQLite, so a missing singleton row shows up
  // here and not at the bump.
  if (!row) return fail("Query returned no rows");
  const std::int64_t sequence = read.int64(0);

  // The literals 'OUTBOUND' and 'PENDING' are what due_events filters on; a row written with other
  // values would not be picked up for sending.
  TAVRIN_TRY_ASSIGN(auto insert, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO sync_events (id, tenant_id, company_id, business_unit_id, terminal_id, user_id, device_id, "
      "aggregate_type, aggregate_id, event_type, direction, status, payload_json, idempotency_key, occurred_at, "
      "created_at, sequence) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'OUTBOUND', 'PENDING', ?11, ?12, ?13, "
      "?14, ?15)"));
  insert.bind(1, ev.event_id)
      .bind(2, ev.tenant_id)
      .bind(3, ev.company_id)
      .bind(4, ev.business_unit_id)
      .bind(5, ev.terminal_id)
      .bind(6, ev.user_id)
      .bind(7, ev.device_id)
      .bind(8, ev.aggregate_type)
      .bind(9, ev.aggregate_id)
      .bind(10, ev.event_type)
      .bind(11, ev.payload.dump())
      .bind(12, ev.idempotency_key)
      .bind(13, ev.occurred_at)
      .bind(14, ev.created_at)
      .bind(15, sequence);
  TAVRIN_TRY(insert.run());

  // A sale recorded offline takes its card charges with it: the payment rows kept for a restart go in
  // the same transaction, so a crash can never leave both the sale and rows that would record it again.
  if (ev.aggregate_type == "Sale" && ev.event_type == "SALE_COMPLETED") {
    // For this event type the aggregate id is the sale id. A sale with no kept payment rows
    // deletes nothing and carries on.
    TAVRIN_TRY_ASSIGN(auto settle, sql::Statement::prepare(
        db.handle(), "DELETE FROM sale_payment_state WHERE sale_id = ?1"));
    settle.bind(1, ev.aggregate_id);
    TAVRIN_TRY(settle.run());
  }

  // One row is kept per aggregate, so a later event overwrites the state of an earlier one, and an
  // event without state leaves the earlier state in place.
  if (aggregate_payload_json) {
    TAVRIN_TRY_ASSIGN(auto upsert, sql::Statement::prepare(
        db.handle(),
        "INSERT INTO offline_aggregate_state (aggregate_type, aggregate_id, payload_json) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (aggregate_type, aggregate_id) DO UPDATE SET payload_json = excluded.payload_json, "
        "updated_at = CURRENT_TIMESTAMP"));
    upsert.bind(1, ev.aggregate_type).bind(2, ev.aggregate_id).bind(3, *aggregate_payload_json);
    TAVRIN_TRY(upsert.run());
  }
  TAVRIN_TRY(tx.commit());
  return sequence;
}

// Times are compared in whole seconds through unixepoch, so the stored text may use any format
// SQLite reads. A row waiting for its retry time is skipped without holding back the others: with
// 5 parked until later, 6 is still returned.
Result<std::vector<StoredSyncEvent>> due_events(LocalDatabase& db, std::int64_t limit) {
  return select_events(db,
                       "WHERE direction = 'OUTBOUND' AND status IN ('PENDING', 'FAILED') AND "
                       "(next_attempt_at IS NULL OR unixepoch(next_attempt_at) <= unixepoch('now')) "
                       "ORDER BY sequence ASC",
                       limit);
}

// Selects the same two states that retry_event accepts. FAILED rows appear here even while an
// automatic retry is still scheduled for them.
Result<std::vector<StoredSyncEvent>> failed_events(LocalDatabase& db, std::int64_t limit) {
  return select_events(db, "WHERE direction = 'OUTBOUND' AND status IN ('FAILED', 'DEAD_LETTER') ORDER BY sequence DESC",
                       limit);
}

// aggregateState is null both when no state was kept and when the kept text does not parse; the
// two cases look alike to the reader.
json to_json(const UndeliveredEvent& e) {
  json out = to_json(e.event);
  out["aggregateState"] = nullptr;
  if (e.aggregate_state_json) {
    json state = json::parse(*e.aggregate_state_json, nullptr, /*allow_exceptions=*/false);
    if (!state.is_discarded()) out["aggregateState"] = std::move(state);
  }
  return out;
}

// Runs one state lookup per event found, at most 100 because select_events clamps the limit. Two
// events of the same aggregate both carry its latest state, not the state at the time of each.
Result<std::vector<UndeliveredEvent>> undelivered_events(LocalDatabase& db, const std::string& event_type,
                                                         std::int64_t limit) {
  TAVRIN_TRY_ASSIGN(auto events, select_events(
      db, "WHERE direction = 'OUTBOUND' AND status <> 'SYNCED' AND event_type = ?2 ORDER BY sequence DESC", limit,
      event_type));
  std::vector<UndeliveredEvent> out;
  for (auto& event : events) {
    TAVRIN_TRY_ASSIGN(auto state, sql::Statement::prepare(
        db.handle(), "SELECT payload_json FROM offline_aggregate_state WHERE aggregate_type = ?1 AND aggregate_id = ?2"));
    state.bind(1, event.aggregate_type).bind(2, event.aggregate_id);
    TAVRIN_TRY_ASSIGN(auto row, state.step());
    // The lookup has to come before this move, because afterwards `event` no longer holds the type
    // and id it is bound to.
    UndeliveredEvent e{std::move(event), std::nullopt};
    if (row) e.aggregate_state_json = state.text(0);
    out.push_back(std::move(e));
  }
  return out;
}

// Outbox row states, as "from --event--> to [the function that performs it]":
//
//   (none)               --enqueue, new idempotency key--> PENDING, attempts 0           [enqueue_event]
//   any                  --enqueue, known key------------> unchanged, its own sequence    [enqueue_event]
//   PENDING|FAILED       --APPLIED or DUPLICATE----------> SYNCED (final)                [complete_event]
//   PENDING|FAILED       --REJECTED----------------------> DEAD_LETTER                   [complete_event]
//   PENDING|FAILED       --any other outcome-------------> FAILED, due at next_attempt_at [complete_event]
//   FAILED, OUT_OF_ORDER --an earlier event settles------> PENDING, due at once          [complete_event]
//   FAILED|DEAD_LETTER   --manual retry------------------> PENDING, due at once          [retry_event]
//   any                  --terminal reset----------------> removed, archived first       [reset_terminal_as_new]
//
// Every outcome adds one attempt. Only PENDING and FAILED rows are due (due_events); complete_event
// records an outcome for the id it is given whatever its state, so callers complete only events they
// took from due_events. The schema admits PROCESSING and sync_status counts it as pending, but
// nothing here writes it.
// The outcome and the release of the events it held back are one transaction: a crash or a failed
// release between them would leave the settled event SYNCED and the held events parked for good.
Result<void> complete_event(LocalDatabase& db, const SyncOutcome& o) {
  const std::string stored = stored_status_for_outcome(o.status);
  // IMMEDIATE takes SQLite's write lock at the start, so no other connection can write between
  // recording the outcome and releasing the held events.
  TAVRIN_TRY_ASSIGN(auto tx, sql::Transaction::begin(db.handle(), "BEGIN IMMEDIATE"));
  // Error, conflict code, retry time and result are overwritten by each outcome, not merged with
  // the previous one. An unknown id changes no row and raises no error; the subselect below then
  // yields NULL and releases nothing.
  TAVRIN_TRY_ASSIGN(auto update, sql::Statement::prepare(
      db.handle(),
      "UPDATE sync_events SET status = ?2, attempts = attempts + 1, last_error = ?3, conflict_code = ?4, "
      "next_attempt_at = ?5, server_result_json = ?6, last_attempt_at = CURRENT_TIMESTAMP, "
      "updated_at = CURRENT_TIMESTAMP, synced_at = CASE WHEN ?2 = 'SYNCED' THEN CURRENT_TIMESTAMP ELSE synced_at END "
      "WHERE id = ?1"));
  update.bind(1, o.event_id)
      .bind(2, stored)
      .bind(3, o.error)
      .bind(4, o.conflict_code)
      .bind(5, o.next_attempt_at)
      .bind(6, o.result_json);
  TAVRIN_TRY(update.run());

  // A rejection releases too, since the rejected event no longer stands in the way. Once 5 is
  // settled, 6 and 7 go back to PENDING if they were held as OUT_OF_ORDER, while 4 is left alone.
  // Other outcomes release nothing, because the earlier event is still undelivered.
  if (o.status == "APPLIED" || o.status == "DUPLICATE" || o.status == "REJECTED") {
    TAVRIN_TRY_ASSIGN(auto release, sql::Statement::prepare(
        db.handle(),
        "UPDATE sync_events SET status = 'PENDING', next_attempt_at = NULL, updated_at = CURRENT_TIMESTAMP "
        "WHERE status = 'FAILED' AND conflict_code = 'OUT_OF_ORDER' "
        "AND sequence > (SELECT sequence FROM sync_events WHERE id = ?1)"));
    release.bind(1, o.event_id);
    TAVRIN_TRY(release.run());
  }
  return tx.commit();
}

// The status filter keeps a SYNCED row from being sent again. A row in another state, or an
// unknown id, is left unchanged and the call still succeeds. Attempts are not reset, so the count
// continues from where it was.
Result<void> retry_event(LocalDatabase& db, const std::string& event_id) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "UPDATE sync_events SET status = 'PENDING', next_attempt_at = NULL, last_error = NULL, conflict_code = NULL, "
      "updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND status IN ('FAILED', 'DEAD_LETTER')"));
  st.bind(1, event_id);
  return st.run();
}

}  // namespace tavrin
