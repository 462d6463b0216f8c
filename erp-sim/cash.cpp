// Cash sessions: opening, supplies and withdrawals, closing with the counted amount, switching the
// operator, and the expected cash the figures are checked against.
#include <algorithm>

#include "sim_internal.hpp"

namespace erpsim {

// ---- cash sessions -----------------------------------------------------------------------------
//
// OPEN --close--> CLOSED. Expected cash = opening + supplies - withdrawals + cash received in the
// session's finalised sales (payment amounts, change excluded); difference = counted - expected.

CashSession* Sim::openCashOf(const std::string& terminalId) {
  // The pointer leads into the entry held in cash_, so changes made through it alter the stored
  // session.
  for (auto& [id, s] : cash_)
    if (s.terminalId == terminalId && s.status == "OPEN") return &s;
  // No open session is an ordinary result here: openCash needs it to go on, and currentCash turns
  // it into an empty object.
  return nullptr;
}

// Hands out a reference to the stored session, which is how cashMovement, closeCash and
// switchOperator edit it in place without writing it back.
CashSession& Sim::cashOr404(const std::string& id) {
  auto it = cash_.find(id);
  if (it == cash_.end()) throw ApiError(404, "Caixa não encontrado");
  return it->second;
}

// Recomputed from the movements and sales on each call, with no running total to keep in step.
// Opening 100.00, a supply of 50.00, a withdrawal of 20.00 and a cash payment of 30.00 give
// 160.00.
Cents Sim::expectedCash(const CashSession& s) const {
  Cents total = s.opening;
  // Movement amounts are stored positive and the type gives the sign; anything other than SUPPLY
  // is subtracted.
  for (const CashMovement& m : s.movements) total += m.type == "SUPPLY" ? m.amount : -m.amount;
  // Only the CASH part of a split payment counts: a sale of 80.00 paid with 50.00 in CASH and
  // 30.00 by another method adds 50.00.
  for (const auto& [id, sale] : sales_)
    if (sale.cashSessionId == s.id && sale.status == "FINALIZED")
      for (const SalePayment& p : sale.payments)
        if (p.method == "CASH") total += p.amount;
  return total;
}

// Takes no lock itself: it walks sales_ through expectedCash as well, so the caller must already
// hold mu_.
json Sim::cashJson(const CashSession& s) const {
  json movements = json::array();
  for (const CashMovement& m : s.movements)
    movements.push_back({{"id", m.id}, {"type", m.type}, {"amount", moneyText(m.amount)}, {"reason", m.reason}, {"createdAt", m.createdAt}});
  // These totals take whole sales whatever the payment method, so salesTotal may well differ from
  // the cash counted in expectedAmount.
  Cents salesTotal = 0;
  long long salesCount = 0;
  for (const auto& [id, sale] : sales_)
    if (sale.cashSessionId == s.id && sale.status == "FINALIZED") {
      salesTotal += sale.total;
      ++salesCount;
    }
  json out = {{"id", s.id}, {"status", s.status}, {"terminalId", s.terminalId}, {"businessUnitId", s.businessUnitId},
              {"openingAmount", moneyText(s.opening)}, {"openedAt", s.openedAt},
              {"operator", {{"id", s.operatorId}, {"name", s.operatorName}}},
              {"cashRegister", {{"id", s.registerId}, {"name", s.registerName}, {"defaultWarehouseId", s.warehouseId}}},
              {"movements", movements}, {"salesCount", salesCount}, {"salesTotal", moneyText(salesTotal)},
              {"expectedAmount", moneyText(expectedCash(s))}};
  out["closedAt"] = s.closedAt.empty() ? json(nullptr) : json(s.closedAt);
  // The status decides, not the amount, so that a drawer counted at zero is still reported as an
  // amount while an open session shows null.
  out["countedAmount"] = s.status == "CLOSED" ? json(moneyText(s.counted)) : json(nullptr);
  out["differenceAmount"] = s.status == "CLOSED" ? json(moneyText(s.difference)) : json(nullptr);
  out["note"] = s.note.empty() ? json(nullptr) : json(s.note);
  return out;
}

json Sim::currentCash(const Caller&, const std::string& terminalId) {
  std::lock_guard lk(mu_);
  // Called only for its check of the terminal; the result is not used.
  terminalOr404(terminalId);
  CashSession* s = openCashOf(terminalId);
  return s ? cashJson(*s) : json::object();
}

json Sim::cashHistory(const Caller&, const std::string& businessUnitId) {
  std::lock_guard lk(mu_);
  if (businessUnitId.empty()) throw ApiError(400, "Informe a unidade de negócio (businessUnitId)");
  businessUnitOr404(businessUnitId);
  json out = json::array();
  // openCash appends to cashOrder_, so walking it backwards lists the newest session first.
  // cash_.at throws for an unknown id, so each id in cashOrder_ must also exist in cash_.
  for (auto it = cashOrder_.rbegin(); it != cashOrder_.rend(); ++it) {
    const CashSession& s = cash_.at(*it);
    if (s.businessUnitId == businessUnitId) out.push_back(cashJson(s));
  }
  return out;
}

json Sim::openCash(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  const std::string terminalId = str(body, "terminalId");
  // Must come before the open-session check: a repeat of a request that succeeded would otherwise
  // run into the session it created and get a 409 in place of its first answer.
  if (auto prior = idempotentAnswer("cash.open", key, terminalId, body)) return *prior;
  // Filled in by terminalOr404 with the unit the terminal belongs to, and used below for the
  // warehouses and the unit id.
  json* bu = nullptr;
  json& t = terminalOr404(terminalId, &bu);
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo");
  if (openCashOf(terminalId)) throw ApiError(409, "Já existe um caixa aberto neste terminal");
  const std::string warehouseId = str(body, "warehouseId");
  // Stays false when the unit has no warehouses, so the opening is then refused.
  bool whOk = false;
  for (const json& w : (*bu)["warehouses"]) whOk = whOk || str(w, "id") == warehouseId;
  if (!whOk) throw ApiError(422, "Selecione um depósito desta unidade");
  CashSession s;
  s.id = randomUuid();
  s.status = "OPEN";
  s.origin = "ONLINE";
  s.terminalId = terminalId;
  s.businessUnitId = str(*bu, "id");
  s.warehouseId = warehouseId;
  s.operatorId = c.userId;
  s.operatorName = userName(c.userId);
  s.registerId = str(t["cashRegister"], "id");
  s.registerName = str(t["cashRegister"], "name");
  s.openedAt = isoNow();
  // Read before the session goes into cash_, so an amount that raises an error leaves no half-made
  // session behind.
  s.opening = moneyFrom(body.value("openingAmount", json(nullptr)), "o fundo de troco (openingAmount)");
  // The map and the order list must be filled together, since cashHistory looks up each listed id
  // in the map.
  cash_[s.id] = s;
  cashOrder_.push_back(s.id);
  json answer = cashJson(s);
  remember("cash.open", key, terminalId, body, answer);
  return answer;
}

json Sim::cashMovement(const Caller&, const std::string& sessionId, const std::string& kind, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  // The kind is part of the operation name, so a supply and a withdrawal are remembered under
  // "cash.supply" and "cash.withdrawal".
  const std::string op = "cash." + kind;
  if (auto prior = idempotentAnswer(op, key, sessionId, body)) return *prior;
  CashSession& s = cashOr404(sessionId);
  if (s.status != "OPEN") throw ApiError(409, "O caixa não está aberto");
  CashMovement m;
  m.id = randomUuid();
  // Anything but "supply" becomes a withdrawal; the route pattern lets only the two words through.
  m.type = kind == "supply" ? "SUPPLY" : "WITHDRAWAL";
  m.amount = moneyFrom(body.value("amount", json(nullptr)), "o valor (amount)");
  if (m.amount <= 0) throw ApiError(422, "O valor da movimentação deve ser maior que zero");
  // Taking out the whole balance is allowed: with 160.00 expected, 160.00 passes and 160.01 is
  // refused.
  if (m.type == "WITHDRAWAL" && m.amount > expectedCash(s))
    throw ApiError(422, "Sangria maior que o saldo em dinheiro do caixa (" + moneyText(expectedCash(s)) + ")");
  m.reason = str(body, "reason");
  m.createdAt = isoNow();
  // Added only after every check has passed, and before cashJson, so the answer already shows the
  // new movement and balance.
  s.movements.push_back(m);
  json answer = cashJson(s);
  remember(op, key, sessionId, body, answer);
  return answer;
}

json Sim::closeCash(const Caller&, const std::string& sessionId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("cash.close", key, sessionId, body)) return *prior;
  CashSession& s = cashOr404(sessionId);
  if (s.status != "OPEN") throw ApiError(409, "O caixa já está fechado");
  s.counted = moneyFrom(body.value("countedAmount", json(nullptr)), "o valor contado (countedAmount)");
  // Negative when money is short: 158.00 counted against 160.00 expected gives -2.00. The result
  // is stored, whereas the expected amount is worked out anew each time.
  s.difference = s.counted - expectedCash(s);
  s.note = str(body, "note");
  // Set before cashJson, which shows the counted amount and the difference only for a CLOSED
  // session.
  s.status = "CLOSED";
  s.closedAt = isoNow();
  json answer = cashJson(s);
  remember("cash.close", key, sessionId, body, answer);
  return answer;
}

// Needs no idempotency key: repeating the call just sets the same operator again.
json Sim::switchOperator(const Caller&, const std::string& sessionId, const json& body) {
  std::lock_guard lk(mu_);
  CashSession& s = cashOr404(sessionId);
  if (s.status != "OPEN") throw ApiError(409, "O caixa não está aberto");
  const std::string operatorId = str(body, "operatorId");
  const json& bu = businessUnitOr404(s.businessUnitId);
  const json sellers = bu.value("sellerIds", json::array());
  // The id is wrapped in json to compare it with the array's elements. A unit without sellerIds
  // gets an empty list, so any operator is refused.
  if (std::find(sellers.begin(), sellers.end(), json(operatorId)) == sellers.end())
    throw ApiError(422, "Operador não pertence a esta unidade");
  s.operatorId = operatorId;
  s.operatorName = userName(operatorId);
  return cashJson(s);
}

// ---- routes ------------------------------------------------------------------------------------

void registerCashRoutes(Routes& routes) {
  // The handlers capture the Sim by reference, so it must outlive the routes registered here.
  Sim& sim = routes.sim;
  routes.get(R"(/api/pos/cash-sessions/current/([^/]+))",
             [&sim](auto& r, auto& c, auto&) { return sim.currentCash(c, pathParam(r, 1)); });
  routes.get("/api/pos/cash-sessions", [&sim](auto& r, auto& c, auto&) { return sim.cashHistory(c, r.get_param_value("businessUnitId")); });
  routes.post("/api/pos/cash-sessions/open", [&sim](auto&, auto& c, auto& b) { return sim.openCash(c, b); });
  // The second group of the pattern becomes the kind, which picks both the movement type and the
  // operation name.
  routes.post(R"(/api/pos/cash-sessions/([^/]+)/(supply|withdrawal))",
              [&sim](auto& r, auto& c, auto& b) { return sim.cashMovement(c, pathParam(r, 1), pathParam(r, 2), b); });
  routes.post(R"(/api/pos/cash-sessions/([^/]+)/close)", [&sim](auto& r, auto& c, auto& b) { return sim.closeCash(c, pathParam(r, 1), b); });
  routes.post(R"(/api/pos/cash-sessions/([^/]+)/switch-operator)",
              [&sim](auto& r, auto& c, auto& b) { return sim.switchOperator(c, pathParam(r, 1), b); });
}

}  // namespace erpsim
