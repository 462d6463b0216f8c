// Outbox, local log and sync status commands: thin shells over the store operations.
#include "host/command_table.hpp"
#include "store/local_log.hpp"
#include "store/outbox.hpp"

namespace tavrin::host {
namespace {

SyncEventInput read_event(Fields& f) {
  SyncEventInput e;
  e.event_id = f.text("eventId");
  e.aggregate_id = f.text("aggregateId");
  e.aggregate_type = f.text("aggregateType");
  e.event_type = f.text("eventType");
  e.payload = f.any("payload");
  e.tenant_id = f.text("tenantId");
  e.company_id = f.text("companyId");
  e.business_unit_id = f.text("businessUnitId");
  e.terminal_id = f.text("terminalId");
  e.user_id = f.text("userId");
  e.device_id = f.text("deviceId");
  e.occurred_at = f.text("occurredAt");
  e.created_at = f.text("createdAt");
  e.idempotency_key = f.text("idempotencyKey");
  return e;
}

template <class T>
json array_of(const std::vector<T>& rows) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

}  // namespace

void register_outbox_commands(CommandTable& t) {
  t.add("enqueue_sync_event", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto event = a.record<SyncEventInput>("event", read_event);
    if (!event) return fail(event.error());
    auto aggregate = a.optional_text("aggregatePayloadJson");
    if (!aggregate) return fail(aggregate.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto seq = enqueue_event(db, *event, *aggregate);
      if (!seq) return fail(seq.error());
      return json(*seq);
    });
  });

  t.add("get_due_sync_events", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto limit = a.integer("limit");
    if (!limit) return fail(limit.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto rows = due_events(db, *limit);
      if (!rows) return fail(rows.error());
      return array_of(*rows);
    });
  });

  t.add("list_failed_sync_events", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto limit = a.integer("limit");
    if (!limit) return fail(limit.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto rows = failed_events(db, *limit);
      if (!rows) return fail(rows.error());
      return array_of(*rows);
    });
  });

  t.add("complete_sync_event", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    SyncOutcome o;
    auto id = a.text("eventId");
    if (!id) return fail(id.error());
    auto status = a.text("status");
    if (!status) return fail(status.error());
    auto error = a.optional_text("error");
    if (!error) return fail(error.error());
    auto conflict = a.optional_text("conflictCode");
    if (!conflict) return fail(conflict.error());
    auto next = a.optional_text("nextAttemptAt");
    if (!next) return fail(next.error());
    auto result = a.optional_text("resultJson");
    if (!result) return fail(result.error());
    o = SyncOutcome{*id, *status, *error, *conflict, *next, *result};
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(complete_event(db, o));
      return json(nullptr);
    });
  });

  t.add("retry_sync_event", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto id = a.text("eventId");
    if (!id) return fail(id.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(retry_event(db, *id));
      return json(nullptr);
    });
  });

  t.add("append_local_log", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto level = a.text("level");
    if (!level) return fail(level.error());
    auto category = a.text("category");
    if (!category) return fail(category.error());
    auto message = a.text("message");
    if (!message) return fail(message.error());
    auto context = a.optional_text("contextJson");
    if (!context) return fail(context.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(append_log(db, *level, *category, *message, *context));
      return json(nullptr);
    });
  });

  t.add("list_local_logs", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto limit = a.integer("limit");
    if (!limit) return fail(limit.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto rows = logs(db, *limit);
      if (!rows) return fail(rows.error());
      return array_of(*rows);
    });
  });

  t.add("get_sync_status", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto status = sync_status(db);
      if (!status) return fail(status.error());
      return to_json(*status);
    });
  });
}

}  // namespace tavrin::host
