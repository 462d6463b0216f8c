// Organisation and terminals: companies, business units and their sellers, the context a session
// selects, binding a terminal to a device, the authorised device reset and the terminal's context.
#include <algorithm>

#include "sim_internal.hpp"

namespace erpsim {

// ---- lookups -----------------------------------------------------------------------------------

json* Sim::findTerminal(const std::string& terminalId, json** businessUnit) {
  // Takes no lock and returns a pointer into data_, so the caller must hold mu_ for as long as it
  // uses the result. A terminal marked as removed counts as absent. businessUnit may be null and
  // is written only when a terminal is found.
  for (json& bu : data_["businessUnits"])
    for (json& t : bu["terminals"])
      if (str(t, "id") == terminalId && !t.value("removed", false)) {
        if (businessUnit) *businessUnit = &bu;
        return &t;
      }
  return nullptr;
}

// The reference is to the stored terminal, not a copy: registerDevice writes through it to change
// the binding.
json& Sim::terminalOr404(const std::string& terminalId, json** businessUnit) {
  json* t = findTerminal(terminalId, businessUnit);
  if (!t) throw ApiError(404, "Terminal não encontrado");
  return *t;
}

json& Sim::businessUnitOr404(const std::string& id) {
  for (json& bu : data_["businessUnits"])
    if (str(bu, "id") == id) return bu;
  throw ApiError(404, "Unidade de negócio não encontrada");
}

// Returns null for an unknown id and leaves the answer to the caller: selectContext turns it into
// a 404.
const json* Sim::findCompany(const std::string& id) const {
  for (const json& c : data_["companies"])
    if (str(c, "id") == id) return &c;
  return nullptr;
}

json contextJson(const json& bu, const json& t, const json& company) {
  json warehouses = json::array(), channels = json::array();
  // bu is const, so operator[] cannot create a missing key: warehouses, salesChannels and policy
  // must be present in the unit.
  for (const json& w : bu["warehouses"]) warehouses.push_back({{"id", str(w, "id")}, {"name", str(w, "name")}});
  for (const json& ch : bu["salesChannels"]) channels.push_back({{"id", str(ch, "id")}, {"name", str(ch, "name")}});
  json terminal = {{"id", str(t, "id")}, {"name", str(t, "name")}, {"status", str(t, "status")}};
  // value() returns a copy, with an empty object when the terminal has no printer, so the loop
  // below then adds nothing.
  const json printer = t.value("printer", json::object());
  // The printer's settings go directly into the terminal object, not under a key of their own. A
  // setting called id, name or status would replace the terminal's own value.
  for (auto& [k, v] : printer.items()) terminal[k] = v;
  const json reg = t.value("cashRegister", json::object());
  terminal["cashRegister"] = {{"id", str(reg, "id")}, {"name", str(reg, "name")}};
  return {{"company", {{"id", str(company, "id")}, {"name", str(company, "name")}}},
          {"businessUnit", {{"id", str(bu, "id")}, {"name", str(bu, "name")}}},
          {"salesChannels", channels},
          {"warehouses", warehouses},
          {"paymentMethods", bu["policy"].value("allowedPaymentMethods", json::array())},
          {"terminal", terminal}};
}

// ---- operations --------------------------------------------------------------------------------

json Sim::companies(const Caller& c) {
  std::lock_guard lk(mu_);
  json out = json::array();
  // A user marked noTenant gets an empty list, not an error; businessUnits does the same.
  if (userById(c.userId).value("noTenant", false)) return out;
  for (const json& co : data_["companies"]) out.push_back({{"id", str(co, "id")}, {"name", str(co, "name")}, {"document", str(co, "cnpj")}});
  return out;
}

json Sim::businessUnits(const Caller& c) {
  std::lock_guard lk(mu_);
  json out = json::array();
  if (userById(c.userId).value("noTenant", false)) return out;
  for (const json& bu : data_["businessUnits"]) {
    const json* co = findCompany(str(bu, "companyId"));
    json terminals = json::array();
    // Removed terminals are left out, in line with findTerminal, so the list does not offer an id
    // that would then answer 404.
    for (const json& t : bu["terminals"])
      if (!t.value("removed", false))
        terminals.push_back({{"id", str(t, "id")}, {"name", str(t, "name")}, {"status", str(t, "status")}, {"deviceId", str(t, "deviceId")}});
    out.push_back({{"id", str(bu, "id")}, {"name", str(bu, "name")},
                   {"legalEntity", {{"id", str(bu, "legalEntityId")}, {"name", str(bu, "legalEntityName")},
                                    {"company", {{"id", str(*co, "id")}, {"name", str(*co, "name")}}}}},
                   {"terminals", terminals}});
  }
  return out;
}

json Sim::selectContext(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  const std::string companyId = str(body, "companyId"), buId = str(body, "businessUnitId");
  // All checks come before the session is touched, so a refused request leaves the earlier
  // selection as it was.
  if (!findCompany(companyId)) throw ApiError(404, "Empresa não encontrada");
  json& bu = businessUnitOr404(buId);
  if (str(bu, "companyId") != companyId) throw ApiError(422, "A unidade não pertence à empresa informada");
  // at() throws for an unknown session instead of creating an empty one, as operator[] would.
  Session& s = sessions_.at(c.sessionId);
  s.companyId = companyId;
  s.businessUnitId = buId;
  return {{"companyId", companyId}, {"businessUnitId", buId}};
}

json Sim::registerDevice(const Caller& c, const std::string& terminalId, const json& body) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  const std::string deviceId = str(body, "deviceId");
  if (deviceId.empty()) throw ApiError(422, "Informe o identificador do dispositivo");
  // Only an active terminal can be bound, and this is tested before the binding, so a terminal
  // that is inactive and already bound answers as inactive.
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo não pode ser vinculado");
  // The same device may register again, which refreshes the details below. Another device is
  // refused until the binding is cleared, for example by deviceReset.
  if (!str(t, "deviceId").empty() && str(t, "deviceId") != deviceId)
    throw ApiError(409, "Terminal já vinculado a outro dispositivo");
  // Keeps a device on one terminal at most: registering it on terminal B clears it from terminal
  // A, in whichever unit A is. The terminal being registered is recognised by its address and
  // skipped.
  for (json& bu : data_["businessUnits"])
    for (json& other : bu["terminals"])
      if (&other != &t && str(other, "deviceId") == deviceId) other["deviceId"] = "";
  t["deviceId"] = deviceId;
  t["installationId"] = str(body, "installationId");
  t["deviceName"] = str(body, "deviceName");
  t["appVersion"] = str(body, "appVersion");
  t["registeredAt"] = isoNow();
  t["registeredBy"] = c.userId;
  return {{"id", terminalId}, {"name", str(t, "name")}, {"status", str(t, "status")}, {"deviceId", deviceId}};
}

// A device reset needs the user's `terminal.reset` permission, as reprocessing needs `sync.reprocess`.
json Sim::deviceReset(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  // A user without a permissions list counts as having none and is refused below.
  const json perms = userById(c.userId).value("permissions", json::array());
  if (std::find(perms.begin(), perms.end(), json("terminal.reset")) == perms.end())
    throw ApiError(403, "Usuário sem permissão para resetar o dispositivo");
  const std::string deviceId = str(body, "deviceId");
  if (deviceId.empty()) throw ApiError(422, "Informe o identificador do dispositivo");
  // Counted in bytes after trimming, so spaces alone do not pass as a reason.
  if (trim(str(body, "reason")).size() < 3) throw ApiError(422, "Informe o motivo do reset do dispositivo");
  // Looks through every unit, removed terminals included. A device bound to no terminal is not an
  // error: the reset is still authorised and its event sequence is still cleared.
  for (json& bu : data_["businessUnits"])
    for (json& t : bu["terminals"])
      if (str(t, "deviceId") == deviceId) t["deviceId"] = "";
  // The device starts numbering its events at 1 again after a reset.
  deviceSequence_.erase(deviceId);
  return {{"id", randomUuid()}, {"authorized", true}, {"deviceId", deviceId}, {"authorizedBy", c.userId}, {"authorizedAt", isoNow()}};
}

json Sim::posContext(const Caller&, const std::string& terminalId) {
  std::lock_guard lk(mu_);
  // Filled in by terminalOr404, which throws when there is no such terminal, so bu is set by the
  // time it is dereferenced.
  json* bu = nullptr;
  json& t = terminalOr404(terminalId, &bu);
  return contextJson(*bu, t, *findCompany(str(*bu, "companyId")));
}

json Sim::sellers(const Caller&, const std::string& businessUnitId) {
  std::lock_guard lk(mu_);
  const json& bu = businessUnitOr404(businessUnitId);
  json out = json::array();
  // Sellers come out in the order of the unit's list. An id that matches no user is skipped, so
  // one stale entry does not make the whole request fail.
  for (const json& id : bu["sellerIds"])
    if (const json* u = findUser(id.get<std::string>())) out.push_back({{"id", str(*u, "id")}, {"name", str(*u, "name")}});
  return out;
}

// ---- routes ------------------------------------------------------------------------------------

void registerOrganizationRoutes(Routes& routes) {
  // The handlers keep a reference to sim, so it must outlive them. In the patterns, ([^/]+)
  // matches one path segment, and pathParam(r, 1) reads it back as the id.
  Sim& sim = routes.sim;
  routes.get("/api/companies", [&sim](auto&, auto& c, auto&) { return sim.companies(c); });
  routes.get("/api/business-units", [&sim](auto&, auto& c, auto&) { return sim.businessUnits(c); });
  routes.get(R"(/api/pos/sellers/([^/]+))", [&sim](auto& r, auto& c, auto&) { return sim.sellers(c, pathParam(r, 1)); });
  routes.post("/api/context/select", [&sim](auto&, auto& c, auto& b) { return sim.selectContext(c, b); });
  routes.post("/api/terminals/device-reset", [&sim](auto&, auto& c, auto& b) { return sim.deviceReset(c, b); });
  routes.post(R"(/api/terminals/([^/]+)/register-device)",
              [&sim](auto& r, auto& c, auto& b) { return sim.registerDevice(c, pathParam(r, 1), b); });
  routes.get(R"(/api/pos/context/([^/]+))", [&sim](auto& r, auto& c, auto&) { return sim.posContext(c, pathParam(r, 1)); });
}

}  // namespace erpsim
