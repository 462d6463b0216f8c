// Customers: their JSON form (store credit, credit limits, linked user), the search of the
// caller's company and the registration with CPF/CNPJ checks.
#include <algorithm>

#include "sim_internal.hpp"

namespace erpsim {

// The pointer leads into the data_ array, so it must not be kept across createCustomer, whose
// push_back may move the elements.
json* Sim::findCustomer(const std::string& id) {
  for (json& c : data_["customers"])
    if (str(c, "id") == id) return &c;
  return nullptr;
}

json Sim::customerJson(const json& c) const {
  json out = {{"id", str(c, "id")}, {"companyId", str(c, "companyId")}, {"personType", str(c, "personType")},
              {"name", str(c, "name")}};
  // The document key is present even without a value, as null, whereas the four optional fields
  // below are left out when missing or null.
  out["document"] = c.contains("document") ? c["document"] : json(nullptr);
  for (const char* k : {"legalName", "tradeName", "email", "phone"})
    if (c.contains(k) && !c[k].is_null()) out[k] = c[k];
  out["storeCreditBalance"] = c.value("storeCreditBalance", std::string("0.00"));
  out["creditLimits"] = c.value("creditLimits", json::array());
  out["user"] = c.contains("user") ? c["user"] : json(nullptr);
  return out;
}

json Sim::customers(const Caller& c, const std::string& query) {
  std::lock_guard lk(mu_);
  // Customers belong to a company: the one of the terminal bound to the calling device, else the
  // one chosen with /context/select; without either every company's customers are listed.
  std::string companyId;
  // A device's terminal takes precedence over the session's company. Removed terminals do not
  // count, so a caller whose terminal was removed falls back to the session.
  if (!c.deviceId.empty())
    for (const json& bu : data_["businessUnits"])
      for (const json& t : bu["terminals"])
        if (str(t, "deviceId") == c.deviceId && !t.value("removed", false)) companyId = str(bu, "companyId");
  if (companyId.empty())
    if (auto s = sessions_.find(c.sessionId); s != sessions_.end()) companyId = s->second.companyId;
  const std::string needle = lowerPt(trim(query));
  const std::string digits = digitsOf(query);
  std::vector<const json*> found;
  for (const json& cu : data_["customers"]) {
    if (!companyId.empty() && str(cu, "companyId") != companyId) continue;
    // The document is searched only when the query holds nothing but digits and document
    // punctuation. "12.34" looks for 1234 among the document's digits, while "Ana 2" is matched
    // against name and email only.
    const bool docQuery = !digits.empty() && needle.find_first_not_of("0123456789.-/ ") == std::string::npos;
    // An empty query matches everyone left after the company filter.
    const bool hit = needle.empty() || lowerPt(str(cu, "name")).find(needle) != std::string::npos ||
                     lowerPt(str(cu, "email")).find(needle) != std::string::npos ||
                     (docQuery && digitsOf(str(cu, "document")).find(digits) != std::string::npos);
    if (hit) found.push_back(&cu);
  }
  // Stable, so customers whose lowered names are equal keep their stored order. The pointers
  // remain valid because the array is not changed while the lock is held.
  std::stable_sort(found.begin(), found.end(), [](const json* a, const json* b) { return lowerPt(str(*a, "name")) < lowerPt(str(*b, "name")); });
  json out = json::array();
  for (const json* cu : found) out.push_back(customerJson(*cu));
  return out;
}

json Sim::createCustomer(const Caller&, const json& body) {
  std::lock_guard lk(mu_);
  // Problems are gathered rather than thrown one by one, so a single 422 reports them all.
  std::vector<std::string> problems;
  const std::string companyId = trim(str(body, "companyId"));
  if (!findCompany(companyId)) problems.push_back("Empresa não encontrada");
  const std::string personType = str(body, "personType");
  if (personType != "INDIVIDUAL" && personType != "BUSINESS") problems.push_back("Tipo de cliente inválido");
  const std::string name = trim(str(body, "name"));
  if (name.size() < 2 || name.size() > 200) problems.push_back("O nome deve ter entre 2 e 200 caracteres");
  const std::string document = trim(str(body, "document"));
  const std::string digits = digitsOf(document);
  // The document is optional. When given, it is checked by its digits alone, with the rule that
  // fits the person type.
  if (!document.empty()) {
    if (personType == "BUSINESS" && !validCnpj(digits)) problems.push_back("CNPJ inválido");
    if (personType == "INDIVIDUAL" && !validCpf(digits)) problems.push_back("CPF inválido");
  }
  const std::string email = trim(str(body, "email"));
  if (!email.empty() && (email.find('@') == std::string::npos || email.size() > 254)) problems.push_back("E-mail inválido");
  std::string legalName = trim(str(body, "legalName"));
  if (personType == "BUSINESS" && legalName.size() < 2) problems.push_back("Informe a razão social");
  if (!problems.empty()) throw ApiError(422, problems);
  // Comparing digits finds the duplicate even when one document is punctuated and the other is
  // not. The same document may exist in another company. This runs after the 422, so it sees only
  // input that passed the checks.
  if (!digits.empty())
    for (const json& cu : data_["customers"])
      if (digitsOf(str(cu, "document")) == digits && str(cu, "companyId") == companyId)
        throw ApiError(409, "Já existe um cliente com este documento");
  json cu = {{"id", randomUuid()}, {"companyId", companyId}, {"personType", personType}, {"name", name}};
  // Kept as typed apart from the trimming, punctuation included, which is why both the search and
  // the duplicate check reduce it with digitsOf.
  cu["document"] = document.empty() ? json(nullptr) : json(document);
  if (personType == "BUSINESS") {
    cu["legalName"] = legalName;
    // A business without a trade name gets its name instead, so this field is not blank.
    cu["tradeName"] = trim(str(body, "tradeName")).empty() ? name : trim(str(body, "tradeName"));
  }
  if (!email.empty()) cu["email"] = email;
  if (!trim(str(body, "phone")).empty()) cu["phone"] = trim(str(body, "phone"));
  // A new customer starts without credit, limits or linked user; none of these is read from the
  // body.
  cu["storeCreditBalance"] = "0.00";
  cu["creditLimits"] = json::array();
  cu["user"] = nullptr;
  data_["customers"].push_back(cu);
  // Uses the same form as the search, so a client can treat a new customer like a found one.
  return customerJson(cu);
}

// ---- routes ------------------------------------------------------------------------------------

void registerCustomerRoutes(Routes& routes) {
  Sim& sim = routes.sim;
  routes.get("/api/pos/customers", [&sim](auto& r, auto& c, auto&) { return sim.customers(c, r.get_param_value("query")); });
  routes.post("/api/pos/customers", [&sim](auto&, auto& c, auto& b) { return sim.createCustomer(c, b); });
}

}  // namespace erpsim
