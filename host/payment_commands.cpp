// Local TEF relay, Payer attempt ledger and open sale payment commands. The relay runs on the blocking
// pool and never takes the store lock; the store commands take it for their whole run.
#include "host/command_table.hpp"
#include "host/tef_connector.hpp"
#include "host/tef_relay.hpp"
#include "store/payer.hpp"
#include "store/sale_payment_state.hpp"

namespace tavrin::host {
namespace {

// Hands the whole object to payer_attempt_from_json instead of reading field by field. On failure
// the reason is left in the JsonFields and the empty attempt returned is only a placeholder, not
// to be used. On success the explicit move is needed because `attempt` is the Result around the
// value.
PayerAttempt read_attempt(JsonFields& f) {
  auto attempt = payer_attempt_from_json(f.object());
  if (!attempt) {
    f.set_error(attempt.error());
    return {};
  }
  return std::move(*attempt);
}

}  // namespace

void register_tef_commands(CommandTable& t) {
  t.add("local_tef_request", CommandKind::Blocking, [](AppState&, Args& a) -> Result<json> {
    LocalTefRequest request;
    TAVRIN_TRY_ASSIGN(auto endpoint, a.text("endpoint"));
    TAVRIN_TRY_ASSIGN(auto path, a.text("path"));
    TAVRIN_TRY_ASSIGN(auto method, a.text("method"));
    TAVRIN_TRY_ASSIGN(auto token, a.optional_text("token"));
    TAVRIN_TRY_ASSIGN(auto payload, a.optional_text("payloadJson"));
    // 0 is the lower bound, so a negative timeout is refused before the relay starts; no upper
    // bound is given here.
    TAVRIN_TRY_ASSIGN(auto timeout, a.integer("timeoutSeconds", 0));
    // Filled by position: endpoint, path and method share one type, as do token and payload, so a
    // swap would compile.
    request = LocalTefRequest{endpoint, path, method, token, payload, timeout};
    // A failure returned by the relay leaves through TRY with its own message; only an exception
    // becomes the fixed one. Without this catch, the dispatcher would answer with the exception's
    // own text.
    try {
      TAVRIN_TRY_ASSIGN(auto response, local_tef_request(request, native_tef_connector()));
      return to_json(response);
    } catch (...) {
      return fail(kTefRelayTaskFailed);
    }
  });
}

void register_payer_commands(CommandTable& t) {
  t.add("payer_claim", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto attempt, a.record<PayerAttempt>("attempt", read_attempt));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // The answer is the value payer_claim returns, so the page must read it and not rely on the
      // command having succeeded.
      TAVRIN_TRY_ASSIGN(auto claimed, payer_claim(db, attempt));
      return json(claimed);
    });
  });

  t.add("payer_finish", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    // Uses the same reader as payer_claim, so the page sends a full attempt object again, not just
    // an id.
    TAVRIN_TRY_ASSIGN(auto attempt, a.record<PayerAttempt>("attempt", read_attempt));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(payer_finish(db, attempt));
      return json(nullptr);
    });
  });

  t.add("payer_complete", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto sale_id, a.text("saleId"));
    TAVRIN_TRY_ASSIGN(auto scope, a.text("scope"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // Sale id and scope are both texts; keep this order.
      TAVRIN_TRY(payer_complete(db, sale_id, scope));
      return json(nullptr);
    });
  });

  t.add("payer_unsettled", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY_ASSIGN(auto attempt, payer_unsettled(db));
      // At most one attempt is answered, as an object and not a list; null means the store
      // returned none.
      return attempt ? to_json(*attempt) : json(nullptr);
    });
  });
}

void register_sale_payment_commands(CommandTable& t) {
  t.add("save_sale_payment_state", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto sale_id, a.text("saleId"));
    TAVRIN_TRY_ASSIGN(auto payload, a.text("payloadJson"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // The payload stays text: nothing here parses it or compares it with the sale id.
      TAVRIN_TRY(save_sale_payment_state(db, sale_id, payload));
      return json(nullptr);
    });
  });

  t.add("get_sale_payment_state", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // Takes no sale id, so the caller cannot choose which sale's state comes back; it gets the
      // one the store returns, or null.
      TAVRIN_TRY_ASSIGN(auto held, sale_payment_state(db));
      return held ? to_json(*held) : json(nullptr);
    });
  });

  t.add("clear_sale_payment_state", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto sale_id, a.text("saleId"));
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      // Names the sale to clear, and answers with the store's own value for the removal where the
      // save command answers null.
      TAVRIN_TRY_ASSIGN(auto removed, clear_sale_payment_state(db, sale_id));
      return json(removed);
    });
  });
}

}  // namespace tavrin::host
