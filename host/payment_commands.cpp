// Local TEF relay and Payer attempt ledger commands. The relay runs on the blocking pool and never
// takes the store lock; the ledger commands take it for their whole run.
#include "host/command_table.hpp"
#include "host/tef_relay.hpp"
#include "store/payer.hpp"

namespace tavrin::host {
namespace {

PayerAttempt read_attempt(Fields& f) {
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
    auto endpoint = a.text("endpoint");
    if (!endpoint) return fail(endpoint.error());
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto method = a.text("method");
    if (!method) return fail(method.error());
    auto token = a.optional_text("token");
    if (!token) return fail(token.error());
    auto payload = a.optional_text("payloadJson");
    if (!payload) return fail(payload.error());
    auto timeout = a.integer("timeoutSeconds", 0);
    if (!timeout) return fail(timeout.error());
    request = LocalTefRequest{*endpoint, *path, *method, *token, *payload, *timeout};
    try {
      auto response = local_tef_request(request);
      if (!response) return fail(response.error());
      return to_json(*response);
    } catch (...) {
      return fail(kTefRelayTaskFailed);
    }
  });
}

void register_payer_commands(CommandTable& t) {
  t.add("payer_claim", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto attempt = a.record<PayerAttempt>("attempt", read_attempt);
    if (!attempt) return fail(attempt.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto claimed = payer_claim(db, *attempt);
      if (!claimed) return fail(claimed.error());
      return json(*claimed);
    });
  });

  t.add("payer_finish", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto attempt = a.record<PayerAttempt>("attempt", read_attempt);
    if (!attempt) return fail(attempt.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(payer_finish(db, *attempt));
      return json(nullptr);
    });
  });

  t.add("payer_complete", CommandKind::Store, [](AppState& s, Args& a) -> Result<json> {
    auto sale_id = a.text("saleId");
    if (!sale_id) return fail(sale_id.error());
    auto scope = a.text("scope");
    if (!scope) return fail(scope.error());
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      TAVRIN_TRY(payer_complete(db, *sale_id, *scope));
      return json(nullptr);
    });
  });

  t.add("payer_unsettled", CommandKind::Store, [](AppState& s, Args&) -> Result<json> {
    return s.with_store([&](LocalDatabase& db) -> Result<json> {
      auto attempt = payer_unsettled(db);
      if (!attempt) return fail(attempt.error());
      return *attempt ? to_json(**attempt) : json(nullptr);
    });
  });
}

}  // namespace tavrin::host
