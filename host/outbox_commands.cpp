// Outbox, local log, sync status and kept local state commands: thin shells over the store operations.
#include "host/command_table.hpp"
#include "store/local_log.hpp"
#include "store/local_state.hpp"
#include "store/outbox.hpp"

namespace tavrin::host {
namespace {

// Returns a plain record, not a Result, and checks nothing itself; refusing a bad field is left to
// JsonFields and Args::record.
SyncEventInput read_event(JsonFields& f) {
  SyncEventInput e;
  e.event_id = f.text("eventId");
  e.aggregate_id = f.text("aggregateId");
  e.aggregate_type = f.text("aggregateType");
  e.event_type = f.text("eventType");
  // The only field not read as text: the payload is taken as a JSON value.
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

// Keeps the order of the rows. Starting from json::array() makes an empty list answer [], where a
// default json would answer null. The row type needs a to_json overload that is visible here or in
// its own namespace.
template <class T>
json array_of(const std::vector<T>& rows) {
  json out = json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

}  // namespace

// Every handler reads its arguments before calling with_store, so a refused argument returns
// without entering the store. The inner lambdas capture those locals by reference and must
// therefore finish before with_store returns. A store failure passes through the TRY macros as the
// command's error; commands with nothing to report answer JSON null.
void register_outbox_commands(CommandTable& t) {
  t.add("enqueue_sync_event", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto event, a.record<SyncEventInput>("event", read_event));
    TAVRIN_TRY_ASSIGN(auto aggregate, a.optional_text("aggregatePayloadJson"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // The event and its optional aggregate go to the store in one call under one with_store, so
      // no other store command can come between them. The value returned by enqueue_event is the
      // answer.
      TAVRIN_TRY_ASSIGN(auto seq, enqueue_event(db, event, aggregate));
      return json(seq);
    });
  });

  t.add("get_due_sync_events", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    // No bounds are given here, so the meaning of an unusual limit is settled by Args and
    // due_events.
    TAVRIN_TRY_ASSIGN(auto limit, a.integer("limit"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto rows, due_events(db, limit));
      return array_of(rows);
    });
  });

  t.add("list_failed_sync_events", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto limit, a.integer("limit"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto rows, failed_events(db, limit));
      return array_of(rows);
    });
  });

  t.add("complete_sync_event", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    SyncOutcome o;
    TAVRIN_TRY_ASSIGN(auto id, a.text("eventId"));
    TAVRIN_TRY_ASSIGN(auto status, a.text("status"));
    TAVRIN_TRY_ASSIGN(auto error, a.optional_text("error"));
    TAVRIN_TRY_ASSIGN(auto conflict, a.optional_text("conflictCode"));
    TAVRIN_TRY_ASSIGN(auto next, a.optional_text("nextAttemptAt"));
    TAVRIN_TRY_ASSIGN(auto result, a.optional_text("resultJson"));
    // Filled by position. The last four values have the same type, so swapping two of them would
    // still compile and would record, for example, a conflict code as the error.
    o = SyncOutcome{id, status, error, conflict, next, result};
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(complete_event(db, o));
      return json(nullptr);
    });
  });

  t.add("retry_sync_event", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto id, a.text("eventId"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // The outcome is checked before null is answered, so a retry the store refuses reaches the
      // page as an error.
      TAVRIN_TRY(retry_event(db, id));
      return json(nullptr);
    });
  });

  t.add("append_local_log", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto level, a.text("level"));
    TAVRIN_TRY_ASSIGN(auto category, a.text("category"));
    TAVRIN_TRY_ASSIGN(auto message, a.text("message"));
    TAVRIN_TRY_ASSIGN(auto context, a.optional_text("contextJson"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // Level, category and message are three texts in a row; their order is the only thing that
      // tells them apart in this call.
      TAVRIN_TRY(append_log(db, level, category, message, context));
      return json(nullptr);
    });
  });

  t.add("list_local_logs", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto limit, a.integer("limit"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto rows, logs(db, limit));
      return array_of(rows);
    });
  });

  t.add("list_undelivered_sync_events", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto type, a.text("eventType"));
    TAVRIN_TRY_ASSIGN(auto limit, a.integer("limit"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // The type goes before the limit, unlike the other list commands, which pass a limit alone
      // or nothing.
      TAVRIN_TRY_ASSIGN(auto rows, undelivered_events(db, type, limit));
      return array_of(rows);
    });
  });

  t.add("keep_cash_session", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto terminal, a.text("terminalId"));
    // Optional: a missing session is handed to the store as an empty value instead of being
    // refused here.
    TAVRIN_TRY_ASSIGN(auto session, a.optional_text("sessionJson"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(keep_cash_session(db, terminal, session));
      return json(nullptr);
    });
  });

  t.add("get_kept_cash_session", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto terminal, a.text("terminalId"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto kept, kept_cash_session(db, terminal));
      // The answer keeps two facts apart: `known` as the store reports it, and the session itself
      // or null. A null session can therefore come with either value of `known`, and the page has
      // to read both.
      json session = nullptr;
      if (kept.session_json) {
        // Parsed without exceptions, so damaged text does not fail the command: text cut short
        // such as {"id": yields a discarded value. That is replaced with null because nlohmann
        // writes a discarded value as <discarded>, which is not JSON. `known` is left as it was.
        session = json::parse(*kept.session_json, nullptr, /*allow_exceptions=*/false);
        if (session.is_discarded()) session = nullptr;
      }
      return json{{"known", kept.known}, {"session", session}};
    });
  });

  t.add("keep_last_finalized_sale", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto terminal, a.text("terminalId"));
    TAVRIN_TRY_ASSIGN(auto sale, a.text("saleId"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // The terminal comes first here, while begin_sale_finalization takes the sale id first; both
      // are texts, so a swap would compile.
      TAVRIN_TRY(keep_last_finalized_sale(db, terminal, sale));
      return json(nullptr);
    });
  });

  t.add("get_last_finalized_sale", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto terminal, a.text("terminalId"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto sale, last_finalized_sale(db, terminal));
      // The answer is an object even when no sale is kept: {"saleId": null}. Both arms are wrapped
      // in json because the conditional needs one common type.
      return json{{"saleId", sale ? json(*sale) : json(nullptr)}};
    });
  });

  t.add("begin_sale_finalization", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto sale_id, a.text("saleId"));
    TAVRIN_TRY_ASSIGN(auto terminal, a.text("terminalId"));
    // The sale is passed on as text and is not parsed here, so this command does not itself refuse
    // malformed JSON.
    TAVRIN_TRY_ASSIGN(auto sale, a.text("saleJson"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(begin_sale_finalization(db, sale_id, terminal, sale));
      return json(nullptr);
    });
  });

  t.add("end_sale_finalization", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto sale_id, a.text("saleId"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // Needs only the sale id, which must match the one given to begin_sale_finalization. Whether
      // ending a sale that was never begun is an error is decided by the store.
      TAVRIN_TRY(end_sale_finalization(db, sale_id));
      return json(nullptr);
    });
  });

  // Takes no arguments, so its Args parameter is unnamed and whatever the page sends in the object
  // goes unread. There is no limit either: every row the store returns is answered.
  t.add("list_unfinished_sale_finalizations", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto rows, unfinished_sale_finalizations(db));
      return array_of(rows);
    });
  });

  t.add("get_sync_status", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto status, sync_status(db));
      // One status gives one object, so to_json is called directly and not through array_of.
      return to_json(status);
    });
  });
}

}  // namespace tavrin::host
