// The control switches tests use (the /__sim/ endpoints, loopback only, no login): reset, faults
// and delays, sync result drops and forced outcomes, terminal removal and rebinding, session
// expiry, the fiscal outcome, device sequences, and the state dump.
#include <algorithm>
#include <cctype>

#include "sim_internal.hpp"

namespace erpsim {

// Rules are tried in the order they were added and the first match wins, so an earlier broad rule
// hides a later narrow one until it is used up.
std::optional<FaultHit> Sim::takeFault(const std::string& method, const std::string& path) {
  std::lock_guard lk(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool methodOk = it->method.empty() || it->method == method;
    const bool prefix = !it->path.empty() && it->path.back() == '*';
    const bool pathOk = prefix ? path.compare(0, it->path.size() - 1, it->path, 0, it->path.size() - 1) == 0 : path == it->path;
    if (!methodOk || !pathOk) continue;
    // Copied out before the count goes down, because erasing the rule makes the iterator invalid.
    FaultHit hit{it->status, it->message, it->delayMs, it->dropAnswer};
    // A rule with count 2 drops to 1 on its first hit and stays, then to 0 on the second and is
    // removed.
    if (--it->remaining <= 0) faults_.erase(it);
    return hit;
  }
  return std::nullopt;
}

json Sim::addFault(const json& body) {
  std::lock_guard lk(mu_);
  FaultRule r;
  r.path = str(body, "path");
  if (r.path.empty() || r.path[0] != '/') throw ApiError(422, "Informe o caminho (path) começando por /");
  r.method = str(body, "method");
  // takeFault compares methods exactly, so "post" is stored as "POST". An empty method stays empty
  // and matches any.
  for (char& ch : r.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  r.remaining = body.value("count", 1);
  r.delayMs = body.value("delayMs", 0);
  r.dropAnswer = body.value("dropAnswer", false);
  // The default follows the kind of rule: a dropped answer gives 504, a delay alone gives 0, and
  // neither gives 503. So a body with only path and delayMs 500 is stored with status 0.
  r.status = body.value("status", r.dropAnswer ? 504 : r.delayMs > 0 ? 0 : 503);
  r.message = body.value("message", std::string(r.dropAnswer ? "Resposta perdida (simulada pelo ERP local)" : "Falha simulada pelo ERP local"));
  // Status 0 is accepted for a rule that keeps its answer, but not together with dropAnswer.
  // Otherwise the status must lie in 100 to 599, and the delay may be 120000 ms at most.
  if (r.remaining < 1 || r.delayMs < 0 || r.delayMs > 120000 || (r.status != 0 && (r.status < 100 || r.status > 599)) ||
      (r.dropAnswer && r.status == 0))
    throw ApiError(422, "Regra de falha inválida");
  faults_.push_back(r);
  return {{"faults", faults_.size()}};
}

// Goes beyond the fault rules: forced sync outcomes and pending result drops are cleared too. The
// fiscal outcome and device sequences stay as they were set.
json Sim::clearFaults() {
  std::lock_guard lk(mu_);
  faults_.clear();
  forced_.clear();
  dropNextBatch_ = false;
  dropEventIds_.clear();
  return {{"faults", 0}};
}

json Sim::dropSyncResults(const json& body) {
  std::lock_guard lk(mu_);
  dropNextBatch_ = true;
  // Each call replaces the ids of the previous one instead of adding to them.
  dropEventIds_.clear();
  for (const json& id : body.value("eventIds", json::array()))
    if (id.is_string()) dropEventIds_.insert(id.get<std::string>());
  return {{"dropNextBatch", true}, {"eventIds", json(dropEventIds_)}};
}

json Sim::forceSyncOutcome(const json& body) {
  std::lock_guard lk(mu_);
  const std::string status = str(body, "status");
  if (status != "CONFLICT" && status != "REJECTED" && status != "RETRY") throw ApiError(422, "status deve ser CONFLICT, REJECTED ou RETRY");
  json ids = body.value("eventIds", json::array());
  // A single eventId and a list may be sent together; both end up in one list.
  if (body.contains("eventId")) ids.push_back(body["eventId"]);
  if (ids.empty()) throw ApiError(422, "Informe eventId ou eventIds");
  for (const json& id : ids)
    forced_[id.get<std::string>()] = ForcedOutcome{status, str(body, "conflictCode"), str(body, "message"), body.value("times", 1)};
  // Counts all the forced outcomes held, including those from earlier calls.
  return {{"forced", forced_.size()}};
}

json Sim::removeTerminal(const std::string& terminalId) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  // Only marks the terminal, which remains in the data; the customer search, for one, skips
  // terminals marked this way.
  t["removed"] = true;
  return {{"id", terminalId}, {"removed", true}};
}

json Sim::rebindTerminal(const std::string& terminalId, const json& body) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  // Without a deviceId string a random one is drawn, which unbinds the device that held the
  // terminal.
  t["deviceId"] = body.contains("deviceId") && body["deviceId"].is_string() ? body["deviceId"].get<std::string>() : randomHex(16);
  return {{"id", terminalId}, {"deviceId", t["deviceId"]}};
}

json Sim::setTerminalStatus(const std::string& terminalId, const json& body) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  const std::string status = str(body, "status");
  if (status != "ACTIVE" && status != "INACTIVE") throw ApiError(422, "status deve ser ACTIVE ou INACTIVE");
  // openCash refuses a terminal that is not ACTIVE, so this switch also controls whether a cash
  // session can be opened there.
  t["status"] = status;
  return {{"id", terminalId}, {"status", status}};
}

json Sim::expireSessions(const json& body) {
  std::lock_guard lk(mu_);
  const std::string scope = body.value("scope", std::string("access"));
  // One second back, so the expiry already lies in the past when it is next compared with the
  // clock.
  const auto past = Clock::now() - std::chrono::seconds(1);
  for (auto& [token, t] : tokens_) t.expiresAt = past;
  // Access tokens expire in every case; sessions do so only for "all". Nothing is erased, so the
  // counts in the answer are those of the entries held.
  if (scope == "all")
    for (auto& [id, s] : sessions_) s.expiresAt = past;
  return {{"scope", scope}, {"accessTokens", tokens_.size()}, {"sessions", sessions_.size()}};
}

// Sets what is available of a product (every variant, or the one named) in every warehouse, or in the one
// named: long test runs sell more than the demo stock holds.
json Sim::setStock(const json& body) {
  std::lock_guard lk(mu_);
  const std::string productId = str(body, "productId");
  const std::string variantId = str(body, "variantId");
  const std::string warehouseId = str(body, "warehouseId");
  double available = 0;
  try {
    // Takes the quantity as a string or a number: dump turns the number 12.5 into the text "12.5"
    // for stod. A missing field makes at throw, which ends in the same 422.
    available = std::stod(body.contains("available") && body["available"].is_string() ? body["available"].get<std::string>()
                                                                                       : body.at("available").dump());
  } catch (const std::exception&) {
    throw ApiError(422, "Informe a quantidade disponível (available)");
  }
  // Written as a negation so that NaN is refused too, since every comparison with NaN is false.
  if (productId.empty() || !(available >= 0)) throw ApiError(422, "Informe o produto (productId) e uma quantidade não negativa");
  int changed = 0;
  for (auto& [key, qty] : stock_) {
    // warehouse:product:variant|base
    const auto first = key.find(':');
    // When there is no first colon, first + 1 wraps round to 0; the next line then skips the key.
    const auto second = key.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // In "w1:p1:base" the colons are at 2 and 5, so the product is the 2 characters from position
    // 3.
    if (key.compare(first + 1, second - first - 1, productId) != 0) continue;
    if (!warehouseId.empty() && key.compare(0, first, warehouseId) != 0) continue;
    // The text after the second colon is compared whole, so "base" as variantId picks the row of
    // the product itself.
    if (!variantId.empty() && key.substr(second + 1) != variantId) continue;
    qty = available;
    ++changed;
  }
  // Only rows already in stock_ are changed and none is created, so a product without rows ends
  // here.
  if (changed == 0) throw ApiError(404, "Produto sem estoque registrado: " + productId);
  // Goes up once per successful call, however many rows were changed.
  ++stockVersion_;
  return {{"productId", productId}, {"rows", changed}, {"available", available}};
}

json Sim::setFiscalOutcome(const json& body) {
  std::lock_guard lk(mu_);
  const std::string outcome = str(body, "outcome");
  if (outcome != "AUTHORIZED" && outcome != "PENDING" && outcome != "ERROR")
    throw ApiError(422, "outcome deve ser AUTHORIZED, PENDING ou ERROR");
  // Stored before the loop below, so the setting is already in place when issueFiscal runs.
  fiscalOutcome_ = outcome;
  fiscalMessage_ = str(body, "message");
  int settled = 0;
  // Without applyToPending the sales already waiting are left alone and only the setting changes.
  if (body.value("applyToPending", false))
    for (auto& [id, s] : sales_)
      if (s.fiscal && s.fiscal->status == "PENDING" && outcome != "PENDING") {
        // Only the four result fields are taken from the fresh request; the rest of the sale's
        // fiscal record is kept.
        const FiscalRequest fresh = issueFiscal(s);
        s.fiscal->status = fresh.status;
        s.fiscal->message = fresh.message;
        s.fiscal->protocol = fresh.protocol;
        s.fiscal->authorizedAt = fresh.authorizedAt;
        ++settled;
      }
  return {{"outcome", outcome}, {"settledPending", settled}};
}

json Sim::setDeviceSequence(const std::string& deviceId, const json& body) {
  std::lock_guard lk(mu_);
  // The order of the tests matters: the type is checked before get reads the number. 0 is allowed,
  // while 5.0 and "5" are refused as not being integers.
  if (!body.contains("lastSequence") || !body["lastSequence"].is_number_integer() || body["lastSequence"].get<long long>() < 0)
    throw ApiError(422, "Informe lastSequence (inteiro >= 0)");
  // Creates the entry if the device has none yet, and may move an existing sequence backwards as
  // well as forwards.
  deviceSequence_[deviceId] = body["lastSequence"].get<long long>();
  return {{"deviceId", deviceId}, {"lastSequence", deviceSequence_[deviceId]}};
}

json Sim::state() {
  std::lock_guard lk(mu_);
  json devices = json::object();
  for (const auto& [d, seq] : deviceSequence_) devices[d] = seq;
  json events = json::array();
  for (const auto& [key, e] : eventsByKey_)
    events.push_back({{"eventId", e.eventId}, {"eventType", e.eventType}, {"deviceId", e.deviceId}, {"sequence", e.sequence},
                      {"status", e.status}, {"idempotencyKey", key}});
  // The events are collected by walking a container keyed by idempotency key, so they are put in
  // sequence order here. Events of different devices are mixed, and those with equal sequences
  // have no fixed order.
  std::sort(events.begin(), events.end(), [](const json& a, const json& b) { return a["sequence"] < b["sequence"]; });
  json sales = json::array();
  for (const std::string& id : saleOrder_) {
    const Sale& s = sales_.at(id);
    sales.push_back({{"id", s.id}, {"number", s.number}, {"status", s.status}, {"origin", s.origin}, {"total", moneyText(s.total)},
                     {"fiscalStatus", s.fiscal ? json(s.fiscal->status) : json(nullptr)}});
  }
  json cash = json::array();
  // Oldest first, the reverse of cashHistory, and across all business units.
  for (const std::string& id : cashOrder_) cash.push_back(cashJson(cash_.at(id)));
  return {{"deviceSequences", devices}, {"events", events}, {"sales", sales}, {"cashSessions", cash},
          {"sessions", sessions_.size()}, {"faults", faults_.size()}, {"fiscalOutcome", fiscalOutcome_}};
}

// ---- routes ------------------------------------------------------------------------------------

void registerControlRoutes(Routes& routes) {
  Sim& sim = routes.sim;
  // Returns a fixed answer of its own, unlike the other handlers here, which pass on what the Sim
  // method returns.
  routes.controlPost("/__sim/reset", [&sim](auto&, auto&, auto&) {
    sim.reset();
    return json{{"reset", true}};
  });
  routes.controlPost("/__sim/faults", [&sim](auto&, auto&, auto& b) { return sim.addFault(b); });
  routes.controlPost("/__sim/faults/clear", [&sim](auto&, auto&, auto&) { return sim.clearFaults(); });
  routes.controlPost("/__sim/sync/drop-results", [&sim](auto&, auto&, auto& b) { return sim.dropSyncResults(b); });
  routes.controlPost("/__sim/sync/force", [&sim](auto&, auto&, auto& b) { return sim.forceSyncOutcome(b); });
  routes.controlPost(R"(/__sim/devices/([^/]+)/sequence)",
                     [&sim](auto& r, auto&, auto& b) { return sim.setDeviceSequence(pathParam(r, 1), b); });
  routes.controlPost(R"(/__sim/terminals/([^/]+)/remove)", [&sim](auto& r, auto&, auto&) { return sim.removeTerminal(pathParam(r, 1)); });
  routes.controlPost(R"(/__sim/terminals/([^/]+)/rebind)",
                     [&sim](auto& r, auto&, auto& b) { return sim.rebindTerminal(pathParam(r, 1), b); });
  routes.controlPost(R"(/__sim/terminals/([^/]+)/status)",
                     [&sim](auto& r, auto&, auto& b) { return sim.setTerminalStatus(pathParam(r, 1), b); });
  routes.controlPost("/__sim/sessions/expire", [&sim](auto&, auto&, auto& b) { return sim.expireSessions(b); });
  routes.controlPost("/__sim/stock", [&sim](auto&, auto&, auto& b) { return sim.setStock(b); });
  routes.controlPost("/__sim/fiscal", [&sim](auto&, auto&, auto& b) { return sim.setFiscalOutcome(b); });
  routes.controlGet("/__sim/state", [&sim](auto&, auto&, auto&) { return sim.state(); });
}

}  // namespace erpsim
