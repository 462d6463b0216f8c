#include "sim.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "danfce.hpp"
#include "pin_hash.hpp"

namespace erpsim {
namespace {

constexpr Cents kTolerance = 1;  // payments may differ from the total by at most R$ 0,009 (rounded to cents: < 1)
const std::set<std::string> kMethods = {"CASH", "PIX_MANUAL", "CARD_MANUAL", "CARD_TEF", "STORE_CREDIT", "SIGNED_ACCOUNT", "VOUCHER"};

std::string ean13(const std::string& body12) {
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += (body12[i] - '0') * (i % 2 ? 3 : 1);
  return body12 + std::to_string((10 - sum % 10) % 10);
}

std::string cpfFrom(long long base) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09lld", base % 1000000000LL);
  std::string d = buf;
  for (int n = 9; n <= 10; ++n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += (d[i] - '0') * (n + 1 - i);
    int r = (sum * 10) % 11;
    d += char('0' + (r == 10 ? 0 : r));
  }
  return d;
}

std::string formatCpf(const std::string& d) {
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
}

// Replaces the demo catalogue by `n` generated products (EAN-13 in the in-store 2xx range) and adds
// one generated customer per 20 products.
void applySyntheticCatalogue(json& data, int n) {
  json products = json::array();
  for (int i = 1; i <= n; ++i) {
    char id[32], sku[32], body[16], name[64], price[16];
    std::snprintf(id, sizeof id, "syn-%07d", i);
    std::snprintf(sku, sizeof sku, "SYN-%07d", i);
    std::snprintf(body, sizeof body, "20%010d", i);
    std::snprintf(name, sizeof name, "Produto sintético %07d", i);
    const Cents cents = 100 + (static_cast<Cents>(i) * 37) % 19900;
    std::snprintf(price, sizeof price, "%lld.%02lld", cents / 100, cents % 100);
    products.push_back({{"id", id}, {"sku", sku}, {"name", name}, {"category", "Sintético"}, {"type", "PRODUCT"},
                        {"baseUnitId", "un"}, {"price", price}, {"barcodes", json::array({{{"code", ean13(body)}}})},
                        {"variants", json::array()}, {"allowPosPriceOverride", false}});
  }
  data["products"] = products;
  data["promotions"] = json::array();
  json& customers = data["customers"];
  const std::string companyId = data["companies"].at(0).at("id");
  for (int i = 1; i <= n / 20; ++i) {
    char id[32], name[64];
    std::snprintf(id, sizeof id, "cli-syn-%06d", i);
    std::snprintf(name, sizeof name, "Cliente sintético %06d", i);
    customers.push_back({{"id", id}, {"companyId", companyId}, {"personType", "INDIVIDUAL"}, {"name", name},
                         {"document", formatCpf(cpfFrom(700000000LL + i * 13))}, {"storeCreditBalance", "0.00"},
                         {"creditLimits", json::array()}, {"user", nullptr}});
  }
}

// Uppercase code form: no whitespace, control or zero-width characters.
std::string codeForm(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 32 || c == 127) continue;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) >= 0x8B && static_cast<unsigned char>(text[i + 2]) <= 0x8D)) {
      i += 2;
      continue;
    }
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBB &&
        static_cast<unsigned char>(text[i + 2]) == 0xBF) {
      i += 2;
      continue;
    }
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

// Lower case for ASCII and the Latin-1 capitals of Portuguese (two-byte UTF-8 À..Þ -> à..þ).
std::string lowerPt(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 128) {
      out[i] = static_cast<char>(std::tolower(c));
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

Cents lineTotal(Cents unit, double quantity) { return roundCents(static_cast<long double>(unit) * quantity / 100.0L); }

std::string stockKey(const std::string& warehouse, const std::string& product, const std::string& variant) {
  return warehouse + ":" + product + ":" + (variant.empty() ? "base" : variant);
}

bool constantTimeEqual(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Sim::Sim(json demoData, Options options) : pristine_(std::move(demoData)), options_(options) {
  if (options_.catalogueSize > 0) applySyntheticCatalogue(pristine_, options_.catalogueSize);
  for (const json& a : pristine_.value("discountApprovers", json::array())) {
    const std::string pin = str(a, "pin");
    if (pin.size() != 8 || digitsOf(pin) != pin)
      throw std::runtime_error("PIN de " + str(a, "id") + " deve ter 8 dígitos no arquivo de dados");
    approverHashes_[str(a, "id")] = hashPin(pin);
  }
  load();
}

void Sim::load() {
  data_ = pristine_;
  productIndex_.clear();
  const json& products = data_["products"];
  for (std::size_t i = 0; i < products.size(); ++i) productIndex_[str(products[i], "id")] = i;
  sessions_.clear();
  tokens_.clear();
  sales_.clear();
  saleOrder_.clear();
  cash_.clear();
  cashOrder_.clear();
  idempotency_.clear();
  discountAuthorizations_.clear();
  stock_.clear();
  const json& stockCfg = data_.value("stock", json::object());
  const double dflt = std::stod(stockCfg.value("default", std::string("40")));
  const json overrides = stockCfg.value("overrides", json::object());
  for (const json& bu : data_["businessUnits"])
    for (const json& wh : bu["warehouses"])
      for (const json& p : products) {
        const std::string pid = str(p, "id");
        const double qty = overrides.contains(pid) ? std::stod(overrides[pid].get<std::string>()) : dflt;
        if (p["variants"].empty()) {
          stock_[stockKey(str(wh, "id"), pid, "")] = qty;
        } else {
          for (const json& v : p["variants"]) stock_[stockKey(str(wh, "id"), pid, str(v, "id"))] = qty;
        }
      }
  stockVersion_ = 1;
  saleCounter_ = 1000;
  fiscalCounter_ = 0;
  pinFailures_ = 0;
  pinBlockedUntil_ = {};
  deviceSequence_.clear();
  eventsByKey_.clear();
  eventKeyById_.clear();
  forced_.clear();
  dropNextBatch_ = false;
  dropEventIds_.clear();
  faults_.clear();
  fiscalOutcome_ = "AUTHORIZED";
  fiscalMessage_.clear();
  receiptCache_.clear();
}

void Sim::reset() {
  std::lock_guard lk(mu_);
  load();
}

std::vector<std::string> Sim::startupSummary() {
  std::lock_guard lk(mu_);
  std::vector<std::string> lines;
  lines.push_back("Logins de demonstração (arquivo de dados):");
  for (const json& u : data_["users"])
    lines.push_back("  " + str(u, "email") + "  senha: " + str(u, "password") +
                    (u.value("noTenant", false) ? "  (sem organização)" : ""));
  lines.push_back("PINs de gestor (autorização de desconto):");
  for (const json& a : data_["discountApprovers"]) lines.push_back("  " + str(a, "name") + "  PIN: " + str(a, "pin"));
  lines.push_back("Terminais:");
  for (const json& bu : data_["businessUnits"])
    for (const json& t : bu["terminals"])
      lines.push_back("  " + str(t, "id") + "  " + str(bu, "name") + " / " + str(t, "name") + "  " + str(t, "status") +
                      (str(t, "deviceId").empty() ? "" : "  vinculado a " + str(t, "deviceId")));
  lines.push_back("Catálogo: " + std::to_string(data_["products"].size()) + " produtos, " +
                  std::to_string(data_["customers"].size()) + " clientes");
  return lines;
}

// ---- lookups ---------------------------------------------------------------------------------

const json* Sim::findUser(const std::string& id) const {
  for (const json& u : data_["users"])
    if (str(u, "id") == id) return &u;
  return nullptr;
}

const json& Sim::userById(const std::string& id) const {
  const json* u = findUser(id);
  if (!u) throw ApiError(401, "Usuário não encontrado");
  return *u;
}

std::string Sim::userName(const std::string& id) const {
  if (const json* u = findUser(id)) return str(*u, "name");
  for (const json& a : data_["discountApprovers"])
    if (str(a, "id") == id) return str(a, "name");
  return {};
}

json Sim::userJson(const json& user) const {
  json tenant = user.value("noTenant", false) ? json(nullptr) : json(str(data_["tenant"], "id"));
  return {{"id", str(user, "id")}, {"tenantId", tenant}, {"email", str(user, "email")}, {"name", str(user, "name")}};
}

json* Sim::findTerminal(const std::string& terminalId, json** businessUnit) {
  for (json& bu : data_["businessUnits"])
    for (json& t : bu["terminals"])
      if (str(t, "id") == terminalId && !t.value("removed", false)) {
        if (businessUnit) *businessUnit = &bu;
        return &t;
      }
  return nullptr;
}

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

const json* Sim::findCompany(const std::string& id) const {
  for (const json& c : data_["companies"])
    if (str(c, "id") == id) return &c;
  return nullptr;
}

const json* Sim::findProduct(const std::string& id) const {
  auto it = productIndex_.find(id);
  return it == productIndex_.end() ? nullptr : &data_["products"][it->second];
}

json* Sim::findCustomer(const std::string& id) {
  for (json& c : data_["customers"])
    if (str(c, "id") == id) return &c;
  return nullptr;
}

Cents Sim::productPrice(const json& product, const json* variant) const {
  if (variant && variant->contains("price")) return moneyFrom((*variant)["price"], "preço");
  return moneyFrom(product.value("price", json("0")), "preço");
}

json Sim::productJson(const json& p, bool withOfflinePrice) const {
  json barcodes = json::array();
  for (const json& b : p["barcodes"]) {
    json bc = {{"code", str(b, "code")}};
    bc["unitId"] = b.contains("unitId") ? b["unitId"] : p["baseUnitId"];
    barcodes.push_back(bc);
  }
  json variants = json::array();
  for (const json& v : p["variants"]) {
    json vb = json::array();
    for (const json& b : v["barcodes"]) vb.push_back({{"code", str(b, "code")}, {"unitId", str(v, "unitId")}, {"variantId", str(v, "id")}});
    variants.push_back({{"id", str(v, "id")}, {"name", str(v, "name")}, {"sku", str(v, "sku")}, {"unitId", str(v, "unitId")},
                        {"suggestedPrice", moneyText(productPrice(p, &v))}, {"barcodes", vb}});
  }
  json out = {{"id", str(p, "id")}, {"sku", str(p, "sku")}, {"name", str(p, "name")}, {"type", str(p, "type")},
              {"category", str(p, "category")}, {"baseUnitId", str(p, "baseUnitId")},
              {"suggestedPrice", moneyText(productPrice(p, nullptr))}};
  if (withOfflinePrice) out["offlinePrice"] = moneyText(productPrice(p, nullptr));
  out["allowPosPriceOverride"] = p.value("allowPosPriceOverride", false);
  out["barcodes"] = barcodes;
  out["variants"] = variants;
  return out;
}

json Sim::customerJson(const json& c) const {
  json out = {{"id", str(c, "id")}, {"companyId", str(c, "companyId")}, {"personType", str(c, "personType")},
              {"name", str(c, "name")}};
  out["document"] = c.contains("document") ? c["document"] : json(nullptr);
  for (const char* k : {"legalName", "tradeName", "email", "phone"})
    if (c.contains(k) && !c[k].is_null()) out[k] = c[k];
  out["storeCreditBalance"] = c.value("storeCreditBalance", std::string("0.00"));
  out["creditLimits"] = c.value("creditLimits", json::array());
  out["user"] = c.contains("user") ? c["user"] : json(nullptr);
  return out;
}

// ---- idempotency -------------------------------------------------------------------------------

std::string Sim::requireKey(const json& body) {
  const std::string key = str(body, "idempotencyKey");
  if (key.empty()) throw ApiError(422, "Informe a chave de idempotência (idempotencyKey)");
  return key;
}

std::optional<json> Sim::idempotentAnswer(const std::string& operation, const std::string& key, const std::string& target) {
  auto it = idempotency_.find(key);
  if (it == idempotency_.end()) return std::nullopt;
  if (it->second.operation != operation || it->second.target != target)
    throw ApiError(409, "Chave de idempotência já utilizada em outra operação");
  return it->second.answer;
}

void Sim::remember(const std::string& operation, const std::string& key, const std::string& target, const json& answer) {
  idempotency_[key] = Idempotent{operation, target, answer};
}

// ---- authentication ----------------------------------------------------------------------------

LoginOutcome Sim::issueToken(const Session& s) {
  const long long accessSeconds = data_["session"].value("accessTokenSeconds", 900);
  const std::string token = randomHex(32);
  const auto now = Clock::now();
  tokens_[token] = AccessToken{s.id, std::min(now + std::chrono::seconds(accessSeconds), s.expiresAt)};
  LoginOutcome out;
  out.sessionId = s.id;
  out.maxAgeSeconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(s.expiresAt - now).count());
  out.body = {{"accessToken", token}, {"tokenType", "Bearer"}, {"expiresIn", accessSeconds},
              {"user", userJson(userById(s.userId))}, {"sessionExpiresAt", isoTime(s.expiresAt)}};
  return out;
}

LoginOutcome Sim::login(const json& body) {
  std::lock_guard lk(mu_);
  const std::string email = lowerAscii(trim(str(body, "email")));
  const std::string password = str(body, "password");
  if (email.empty() || password.empty()) throw ApiError(400, std::vector<std::string>{"Informe o e-mail", "Informe a senha"});
  for (const json& u : data_["users"]) {
    if (lowerAscii(str(u, "email")) != email) continue;
    if (!constantTimeEqual(str(u, "password"), password)) break;
    Session s;
    s.id = randomHex(32);
    s.userId = str(u, "id");
    s.expiresAt = Clock::now() + std::chrono::seconds(data_["session"].value("sessionSeconds", 43200));
    sessions_[s.id] = s;
    return issueToken(s);
  }
  throw ApiError(401, "E-mail ou senha inválidos");
}

LoginOutcome Sim::refresh(const std::string& sessionId) {
  std::lock_guard lk(mu_);
  auto it = sessions_.find(sessionId);
  if (sessionId.empty() || it == sessions_.end()) throw ApiError(401, "Sessão não encontrada. Entre novamente.");
  if (it->second.expiresAt <= Clock::now()) {
    sessions_.erase(it);
    throw ApiError(401, "Sessão expirada. Entre novamente.");
  }
  return issueToken(it->second);
}

void Sim::logout(const std::string& sessionId, const std::string& accessToken) {
  std::lock_guard lk(mu_);
  std::string sid = sessionId;
  if (auto t = tokens_.find(accessToken); t != tokens_.end()) {
    if (sid.empty()) sid = t->second.sessionId;
    tokens_.erase(t);
  }
  sessions_.erase(sid);
  for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second.sessionId == sid ? tokens_.erase(it) : std::next(it);
}

Caller Sim::authenticate(const std::string& accessToken, const std::string& deviceId) {
  std::lock_guard lk(mu_);
  if (accessToken.empty()) throw ApiError(401, "Autenticação necessária");
  auto it = tokens_.find(accessToken);
  if (it == tokens_.end()) throw ApiError(401, "Token de acesso inválido ou expirado");
  if (it->second.expiresAt <= Clock::now()) {
    tokens_.erase(it);
    throw ApiError(401, "Token de acesso expirado");
  }
  auto s = sessions_.find(it->second.sessionId);
  if (s == sessions_.end() || s->second.expiresAt <= Clock::now()) throw ApiError(401, "Sessão expirada. Entre novamente.");
  return Caller{s->second.userId, s->second.id, deviceId};
}

// ---- organisation ------------------------------------------------------------------------------

json Sim::companies(const Caller& c) {
  std::lock_guard lk(mu_);
  json out = json::array();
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
  if (!findCompany(companyId)) throw ApiError(404, "Empresa não encontrada");
  json& bu = businessUnitOr404(buId);
  if (str(bu, "companyId") != companyId) throw ApiError(422, "A unidade não pertence à empresa informada");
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
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo não pode ser vinculado");
  if (!str(t, "deviceId").empty() && str(t, "deviceId") != deviceId)
    throw ApiError(409, "Terminal já vinculado a outro dispositivo");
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

json Sim::deviceReset(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  const std::string deviceId = str(body, "deviceId");
  if (deviceId.empty()) throw ApiError(422, "Informe o identificador do dispositivo");
  if (trim(str(body, "reason")).size() < 3) throw ApiError(422, "Informe o motivo do reset do dispositivo");
  for (json& bu : data_["businessUnits"])
    for (json& t : bu["terminals"])
      if (str(t, "deviceId") == deviceId) t["deviceId"] = "";
  // The device starts numbering its events at 1 again after a reset.
  deviceSequence_.erase(deviceId);
  return {{"id", randomUuid()}, {"authorized", true}, {"deviceId", deviceId}, {"authorizedBy", c.userId}, {"authorizedAt", isoNow()}};
}

// ---- snapshot and POS context -----------------------------------------------------------------

namespace {

json contextJson(const json& bu, const json& t, const json& company) {
  json warehouses = json::array(), channels = json::array();
  for (const json& w : bu["warehouses"]) warehouses.push_back({{"id", str(w, "id")}, {"name", str(w, "name")}});
  for (const json& ch : bu["salesChannels"]) channels.push_back({{"id", str(ch, "id")}, {"name", str(ch, "name")}});
  json terminal = {{"id", str(t, "id")}, {"name", str(t, "name")}, {"status", str(t, "status")}};
  const json printer = t.value("printer", json::object());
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

}  // namespace

json Sim::syncBootstrap(const Caller& c, const std::string& terminalId) {
  std::lock_guard lk(mu_);
  json* bu = nullptr;
  json& t = terminalOr404(terminalId, &bu);
  if (!c.deviceId.empty() && !str(t, "deviceId").empty() && str(t, "deviceId") != c.deviceId)
    throw ApiError(409, "Terminal vinculado a outro dispositivo");
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo");
  const json& company = *findCompany(str(*bu, "companyId"));
  const json& user = userById(c.userId);

  json doc;
  doc["schemaVersion"] = 1;
  doc["generatedAt"] = isoNow();
  doc["tenantId"] = str(data_["tenant"], "id");
  doc["companyId"] = str(company, "id");
  doc["businessUnitId"] = str(*bu, "id");
  doc["terminalId"] = terminalId;
  json products = json::array();
  for (const json& p : data_["products"]) products.push_back(productJson(p, true));
  doc["products"] = std::move(products);
  doc["policy"] = (*bu)["policy"];
  doc["permissions"] = user.value("permissions", json::array());
  json customers = json::array();
  for (const json& cu : data_["customers"])
    if (str(cu, "companyId") == str(company, "id")) customers.push_back(customerJson(cu));
  doc["customers"] = std::move(customers);
  json users = json::array();
  for (const json& id : (*bu)["sellerIds"])
    if (const json* u = findUser(id.get<std::string>()))
      users.push_back({{"id", str(*u, "id")}, {"email", str(*u, "email")}, {"name", str(*u, "name")}});
  doc["users"] = std::move(users);
  json approvers = json::array();
  for (const json& a : data_["discountApprovers"])
    approvers.push_back({{"id", str(a, "id")}, {"name", str(a, "name")}, {"pinHash", approverHashes_.at(str(a, "id"))}});
  doc["discountApprovers"] = std::move(approvers);
  json inventory = json::array();
  for (const json& w : (*bu)["warehouses"])
    for (const json& p : data_["products"]) {
      auto add = [&](const std::string& variantId) {
        json row = {{"warehouseId", str(w, "id")}, {"productId", str(p, "id")}};
        if (!variantId.empty()) row["variantId"] = variantId;
        row["businessUnitId"] = str(*bu, "id");
        row["available"] = decimalText(stock_[stockKey(str(w, "id"), str(p, "id"), variantId)]);
        row["version"] = stockVersion_;
        inventory.push_back(std::move(row));
      };
      if (p["variants"].empty()) add("");
      for (const json& v : p["variants"]) add(str(v, "id"));
    }
  doc["inventory"] = std::move(inventory);
  doc["context"] = contextJson(*bu, t, company);
  CashSession* open = openCashOf(terminalId);
  doc["currentCash"] = open ? cashJson(*open) : json(nullptr);
  return doc;
}

json Sim::posContext(const Caller&, const std::string& terminalId) {
  std::lock_guard lk(mu_);
  json* bu = nullptr;
  json& t = terminalOr404(terminalId, &bu);
  return contextJson(*bu, t, *findCompany(str(*bu, "companyId")));
}

json Sim::reprocess(const Caller& c, const std::string& eventId) {
  std::lock_guard lk(mu_);
  const json perms = userById(c.userId).value("permissions", json::array());
  if (std::find(perms.begin(), perms.end(), json("sync.reprocess")) == perms.end())
    throw ApiError(403, "Usuário sem permissão para reprocessar eventos");
  return {{"eventId", eventId}, {"authorized", true}, {"authorizedAt", isoNow()}};
}

// ---- sync batch --------------------------------------------------------------------------------
//
// Events of one device are applied in `sequence` order. Per event:
//   already applied (same idempotency key)          -> DUPLICATE
//   sequence == last settled + 1, valid              -> APPLIED   (settles the sequence)
//   sequence == last settled + 1, refused            -> REJECTED  (settles the sequence)
//   sequence >  last settled + 1                     -> CONFLICT OUT_OF_ORDER (not retryable; the
//                                                       outbox releases it once the gap settles)
//   sequence <= last settled under a new key         -> REJECTED
//   terminal unknown                                 -> RETRY (retryable) TERMINAL_NOT_FOUND

json Sim::syncEvents(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  if (!body.is_object() || !body.contains("events") || !body["events"].is_array())
    throw ApiError(400, "Informe a lista de eventos (events)");
  const json& events = body["events"];
  if (events.size() > 50) throw ApiError(413, "Lote acima de 50 eventos");
  json results = json::array();
  for (const json& ev : events) {
    const std::string eventId = str(ev, "eventId");
    auto answer = [&](const std::string& status, bool retryable, const char* code, const std::string& message) {
      json r = {{"eventId", eventId}, {"status", status}, {"retryable", retryable}};
      r["conflictCode"] = code ? json(code) : json(nullptr);
      r["message"] = message.empty() ? json(nullptr) : json(message);
      results.push_back(std::move(r));
    };
    const std::string key = str(ev, "idempotencyKey");
    const std::string deviceId = str(ev, "deviceId");
    if (eventId.empty() || key.empty() || deviceId.empty() || str(ev, "eventType").empty()) {
      answer("REJECTED", false, "INVALID_EVENT", "Evento sem identificador, chave, dispositivo ou tipo");
      continue;
    }
    const bool hasSequence = ev.contains("sequence") && ev["sequence"].is_number_integer() && ev["sequence"].get<long long>() >= 1;
    const long long seq = hasSequence ? ev["sequence"].get<long long>() : 0;
    long long& settled = deviceSequence_[deviceId];

    if (auto f = forced_.find(eventId); f != forced_.end()) {
      ForcedOutcome fo = f->second;
      if (--f->second.remaining <= 0) forced_.erase(f);
      const bool retry = fo.status == "RETRY";
      if (fo.status == "REJECTED") {
        // Settles its place like any refusal; sent again after reprocessing it is evaluated anew.
        if (seq == settled + 1) settled = seq;
        eventsByKey_[key] = AppliedEvent{eventId, str(ev, "eventType"), deviceId, str(ev, "terminalId"), key, isoNow(), "REJECTED", seq};
        eventKeyById_[eventId] = key;
      }
      answer(fo.status, retry, fo.conflictCode.empty() ? nullptr : fo.conflictCode.c_str(),
             fo.message.empty() ? "Resultado forçado pelo simulador" : fo.message);
      continue;
    }
    auto prior = eventsByKey_.find(key);
    if (prior != eventsByKey_.end() && prior->second.status == "APPLIED") {
      answer("DUPLICATE", false, nullptr, "Evento já aplicado anteriormente");
      continue;
    }
    if (auto byId = eventKeyById_.find(eventId); byId != eventKeyById_.end() && byId->second != key) {
      answer("REJECTED", false, "EVENT_ID_REUSED", "Identificador de evento já utilizado com outra chave");
      continue;
    }
    if (!findTerminal(str(ev, "terminalId"))) {
      answer("RETRY", true, "TERMINAL_NOT_FOUND", "Terminal não encontrado");
      continue;
    }
    const bool resend = prior != eventsByKey_.end();  // a rejected event sent again after reprocessing
    if (!resend) {
      if (!hasSequence) {
        answer("REJECTED", false, "INVALID_EVENT", "Sequência do evento inválida");
        continue;
      }
      if (seq <= settled) {
        answer("REJECTED", false, "SEQUENCE_REUSED",
               "Sequência " + std::to_string(seq) + " já utilizada por outro evento deste dispositivo");
        continue;
      }
      if (seq > settled + 1) {
        answer("CONFLICT", false, "OUT_OF_ORDER",
               "Evento fora de ordem: aguardando a sequência " + std::to_string(settled + 1) + " deste dispositivo");
        continue;
      }
    }
    AppliedEvent rec{eventId, str(ev, "eventType"), deviceId, str(ev, "terminalId"), key, isoNow(), "APPLIED", seq};
    try {
      json outcome = applyEvent(ev, c);
      const std::string status = outcome.value("status", std::string("APPLIED"));
      answer(status, false, nullptr, str(outcome, "message"));
    } catch (const ApiError& e) {
      rec.status = "REJECTED";
      answer("REJECTED", false, "VALIDATION", e.what());
    }
    if (!resend) settled = seq;
    eventsByKey_[key] = rec;
    eventKeyById_[eventId] = key;
  }
  if (dropNextBatch_) {
    json kept = json::array();
    for (json& r : results)
      if (!dropEventIds_.empty() && !dropEventIds_.count(str(r, "eventId"))) kept.push_back(std::move(r));
    results = std::move(kept);
    dropNextBatch_ = false;
    dropEventIds_.clear();
  }
  return {{"results", results}};
}

json Sim::applyEvent(const json& ev, const Caller&) {
  const std::string type = str(ev, "eventType");
  if (!ev.contains("payload") || !ev["payload"].is_object()) throw ApiError(422, "Evento sem conteúdo (payload)");
  if (type == "SALE_COMPLETED") {
    const std::string saleId = str(ev["payload"], "saleId");
    if (auto it = sales_.find(saleId); it != sales_.end() && it->second.status == "FINALIZED")
      return {{"status", "DUPLICATE"}, {"message", "Venda já registrada"}};
    applySaleCompleted(ev);
  } else if (type == "CASH_OPENED") {
    if (cash_.count(str(ev["payload"], "cashSessionId"))) return {{"status", "DUPLICATE"}, {"message", "Caixa já registrado"}};
    applyCashOpened(ev);
  } else if (type == "CASH_SUPPLY_RECORDED") {
    applyCashMovement(ev, "SUPPLY");
  } else if (type == "CASH_WITHDRAWAL_RECORDED") {
    applyCashMovement(ev, "WITHDRAWAL");
  } else {
    throw ApiError(422, "Tipo de evento não suportado: " + type);
  }
  return {{"status", "APPLIED"}};
}

void Sim::applyCashOpened(const json& ev) {
  const json& p = ev["payload"];
  json* bu = nullptr;
  json& t = terminalOr404(str(ev, "terminalId"), &bu);
  const std::string id = str(p, "cashSessionId");
  if (id.empty()) throw ApiError(422, "Caixa sem identificador");
  if (openCashOf(str(t, "id"))) throw ApiError(409, "Já existe um caixa aberto neste terminal");
  const std::string warehouseId = str(p, "warehouseId");
  bool whOk = false;
  for (const json& w : (*bu)["warehouses"]) whOk = whOk || str(w, "id") == warehouseId;
  if (!whOk) throw ApiError(422, "Depósito inválido para esta unidade");
  CashSession s;
  s.id = id;
  s.status = "OPEN";
  s.origin = "OFFLINE";
  s.terminalId = str(t, "id");
  s.businessUnitId = str(*bu, "id");
  s.warehouseId = warehouseId;
  s.operatorId = str(ev, "userId");
  s.operatorName = userName(s.operatorId).empty() ? "Operador offline" : userName(s.operatorId);
  s.registerId = str(t["cashRegister"], "id");
  s.registerName = str(t["cashRegister"], "name");
  s.openedAt = str(ev, "occurredAt").empty() ? isoNow() : str(ev, "occurredAt");
  s.opening = moneyFrom(p.value("openingAmount", json(nullptr)), "openingAmount");
  cash_[s.id] = s;
  cashOrder_.push_back(s.id);
}

void Sim::applyCashMovement(const json& ev, const std::string& type) {
  const json& p = ev["payload"];
  auto it = cash_.find(str(p, "cashSessionId"));
  if (it == cash_.end()) throw ApiError(404, "Caixa " + str(p, "cashSessionId") + " não encontrado");
  CashMovement m;
  m.id = str(ev, "eventId");
  m.type = type;
  m.amount = moneyFrom(p.value("amount", json(nullptr)), "amount");
  if (m.amount <= 0) throw ApiError(422, "O valor da movimentação deve ser maior que zero");
  m.reason = str(p, "reason");
  m.createdAt = str(ev, "occurredAt").empty() ? isoNow() : str(ev, "occurredAt");
  it->second.movements.push_back(m);
}

void Sim::applySaleCompleted(const json& ev) {
  const json& p = ev["payload"];
  json* bu = nullptr;
  json& t = terminalOr404(str(ev, "terminalId"), &bu);
  Sale s;
  s.id = str(p, "saleId");
  if (s.id.empty()) throw ApiError(422, "Venda sem identificador");
  s.number = str(p, "number").empty() ? nextSaleNumber() : str(p, "number");
  s.origin = "OFFLINE";
  s.terminalId = str(t, "id");
  s.businessUnitId = str(*bu, "id");
  s.companyId = str(*bu, "companyId");
  s.cashSessionId = str(p, "cashSessionId");
  if (!s.cashSessionId.empty() && !cash_.count(s.cashSessionId))
    throw ApiError(404, "Caixa " + s.cashSessionId + " não encontrado");
  s.salesChannelId = str(p, "salesChannelId");
  s.customerId = str(p, "customerId");
  if (!s.customerId.empty() && !findCustomer(s.customerId)) throw ApiError(404, "Cliente não encontrado");
  for (const json& id : p.value("sellerIds", json::array()))
    if (id.is_string()) s.sellerIds.push_back(id.get<std::string>());
  s.operatorId = str(ev, "userId");
  s.createdAt = str(ev, "occurredAt").empty() ? isoNow() : str(ev, "occurredAt");
  s.finalizedAt = s.createdAt;
  s.updatedAt = isoNow();
  if (!p.contains("items") || !p["items"].is_array() || p["items"].empty()) throw ApiError(422, "Venda sem itens");
  for (const json& it : p["items"]) {
    SaleItem item;
    item.id = str(it, "id").empty() ? randomUuid() : str(it, "id");
    item.productId = str(it, "productId");
    const json* product = findProduct(item.productId);
    if (!product) throw ApiError(404, "Produto " + item.productId + " não encontrado");
    item.variantId = str(it, "variantId");
    item.unitId = str(it, "unitId").empty() ? str(*product, "baseUnitId") : str(it, "unitId");
    item.warehouseId = str(it, "warehouseId");
    item.sku = str(it, "sku").empty() ? str(*product, "sku") : str(it, "sku");
    item.name = str(it, "name").empty() ? str(*product, "name") : str(it, "name");
    item.quantity = quantityFrom(it.value("quantity", json(nullptr)), "quantity");
    item.unitPrice = moneyFrom(it.value("unitPrice", json(nullptr)), "unitPrice");
    item.originalUnitPrice = it.contains("originalUnitPrice") ? moneyFrom(it["originalUnitPrice"], "originalUnitPrice") : item.unitPrice;
    item.manualUnitPrice = optionalMoney(it, "manualUnitPrice", "manualUnitPrice");
    item.originalTotal = lineTotal(item.originalUnitPrice, item.quantity);
    item.finalTotal = lineTotal(item.unitPrice, item.quantity);
    item.discountTotal = item.originalTotal - item.finalTotal;
    s.items.push_back(item);
  }
  s.originalSubtotal = moneyFrom(p.value("originalSubtotal", json(nullptr)), "originalSubtotal");
  s.promotionDiscount = moneyFrom(p.value("promotionDiscount", json(0)), "promotionDiscount");
  s.manualDiscount = moneyFrom(p.value("manualDiscount", json(0)), "manualDiscount");
  s.total = moneyFrom(p.value("total", json(nullptr)), "total");
  Cents lines = 0;
  for (const SaleItem& i : s.items) lines += i.finalTotal;
  if (std::llabs(lines - s.originalSubtotal) > static_cast<long long>(s.items.size()) ||
      std::llabs(std::max<Cents>(0, s.originalSubtotal - s.promotionDiscount - s.manualDiscount) - s.total) > 1)
    throw ApiError(422, "Totais da venda inconsistentes com os itens e descontos");
  if (p.contains("discountAuthorization") && p["discountAuthorization"].is_object()) {
    const json& da = p["discountAuthorization"];
    const std::string approver = str(da, "authorizedById");
    if (!approverHashes_.count(approver)) throw ApiError(422, "Autorizador do desconto não reconhecido");
    SaleDiscount d;
    d.id = randomUuid();
    d.type = "MANUAL_AMOUNT";
    d.description = str(da, "reason");
    d.authorizationId = str(da, "id");
    d.authorizedById = approver;
    d.authorizedByName = userName(approver);
    d.amount = s.manualDiscount;
    d.value = static_cast<double>(s.manualDiscount) / 100.0;
    s.discounts.push_back(d);
  } else if (s.manualDiscount > 0) {
    throw ApiError(422, "Desconto manual sem autorização do gestor");
  }
  validatePayments(s, p.value("payments", json(nullptr)), false);
  s.status = "FINALIZED";
  if (p.value("issueFiscal", false)) s.fiscal = issueFiscal(s);
  moveStock(s, -1);
  // A sale started online and finished offline replaces its draft and keeps its place in the history.
  if (!sales_.count(s.id)) saleOrder_.push_back(s.id);
  sales_[s.id] = s;
}

// ---- cash sessions -----------------------------------------------------------------------------
//
// OPEN --close--> CLOSED. Expected cash = opening + supplies - withdrawals + cash received in the
// session's finalised sales (payment amounts, change excluded); difference = counted - expected.

CashSession* Sim::openCashOf(const std::string& terminalId) {
  for (auto& [id, s] : cash_)
    if (s.terminalId == terminalId && s.status == "OPEN") return &s;
  return nullptr;
}

CashSession& Sim::cashOr404(const std::string& id) {
  auto it = cash_.find(id);
  if (it == cash_.end()) throw ApiError(404, "Caixa não encontrado");
  return it->second;
}

Cents Sim::expectedCash(const CashSession& s) const {
  Cents total = s.opening;
  for (const CashMovement& m : s.movements) total += m.type == "SUPPLY" ? m.amount : -m.amount;
  for (const auto& [id, sale] : sales_)
    if (sale.cashSessionId == s.id && sale.status == "FINALIZED")
      for (const SalePayment& p : sale.payments)
        if (p.method == "CASH") total += p.amount;
  return total;
}

json Sim::cashJson(const CashSession& s) const {
  json movements = json::array();
  for (const CashMovement& m : s.movements)
    movements.push_back({{"id", m.id}, {"type", m.type}, {"amount", moneyText(m.amount)}, {"reason", m.reason}, {"createdAt", m.createdAt}});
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
  out["countedAmount"] = s.status == "CLOSED" ? json(moneyText(s.counted)) : json(nullptr);
  out["differenceAmount"] = s.status == "CLOSED" ? json(moneyText(s.difference)) : json(nullptr);
  out["note"] = s.note.empty() ? json(nullptr) : json(s.note);
  return out;
}

json Sim::currentCash(const Caller&, const std::string& terminalId) {
  std::lock_guard lk(mu_);
  terminalOr404(terminalId);
  CashSession* s = openCashOf(terminalId);
  return s ? cashJson(*s) : json::object();
}

json Sim::cashHistory(const Caller&, const std::string& businessUnitId) {
  std::lock_guard lk(mu_);
  if (businessUnitId.empty()) throw ApiError(400, "Informe a unidade de negócio (businessUnitId)");
  businessUnitOr404(businessUnitId);
  json out = json::array();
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
  if (auto prior = idempotentAnswer("cash.open", key, terminalId)) return *prior;
  json* bu = nullptr;
  json& t = terminalOr404(terminalId, &bu);
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo");
  if (openCashOf(terminalId)) throw ApiError(409, "Já existe um caixa aberto neste terminal");
  const std::string warehouseId = str(body, "warehouseId");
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
  s.opening = moneyFrom(body.value("openingAmount", json(nullptr)), "o fundo de troco (openingAmount)");
  cash_[s.id] = s;
  cashOrder_.push_back(s.id);
  json answer = cashJson(s);
  remember("cash.open", key, terminalId, answer);
  return answer;
}

json Sim::cashMovement(const Caller&, const std::string& sessionId, const std::string& kind, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  const std::string op = "cash." + kind;
  if (auto prior = idempotentAnswer(op, key, sessionId)) return *prior;
  CashSession& s = cashOr404(sessionId);
  if (s.status != "OPEN") throw ApiError(409, "O caixa não está aberto");
  CashMovement m;
  m.id = randomUuid();
  m.type = kind == "supply" ? "SUPPLY" : "WITHDRAWAL";
  m.amount = moneyFrom(body.value("amount", json(nullptr)), "o valor (amount)");
  if (m.amount <= 0) throw ApiError(422, "O valor da movimentação deve ser maior que zero");
  if (m.type == "WITHDRAWAL" && m.amount > expectedCash(s))
    throw ApiError(422, "Sangria maior que o saldo em dinheiro do caixa (" + moneyText(expectedCash(s)) + ")");
  m.reason = str(body, "reason");
  m.createdAt = isoNow();
  s.movements.push_back(m);
  json answer = cashJson(s);
  remember(op, key, sessionId, answer);
  return answer;
}

json Sim::closeCash(const Caller&, const std::string& sessionId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("cash.close", key, sessionId)) return *prior;
  CashSession& s = cashOr404(sessionId);
  if (s.status != "OPEN") throw ApiError(409, "O caixa já está fechado");
  s.counted = moneyFrom(body.value("countedAmount", json(nullptr)), "o valor contado (countedAmount)");
  s.difference = s.counted - expectedCash(s);
  s.note = str(body, "note");
  s.status = "CLOSED";
  s.closedAt = isoNow();
  json answer = cashJson(s);
  remember("cash.close", key, sessionId, answer);
  return answer;
}

json Sim::switchOperator(const Caller&, const std::string& sessionId, const json& body) {
  std::lock_guard lk(mu_);
  CashSession& s = cashOr404(sessionId);
  if (s.status != "OPEN") throw ApiError(409, "O caixa não está aberto");
  const std::string operatorId = str(body, "operatorId");
  const json& bu = businessUnitOr404(s.businessUnitId);
  const json sellers = bu.value("sellerIds", json::array());
  if (std::find(sellers.begin(), sellers.end(), json(operatorId)) == sellers.end())
    throw ApiError(422, "Operador não pertence a esta unidade");
  s.operatorId = operatorId;
  s.operatorName = userName(operatorId);
  return cashJson(s);
}

// ---- catalogue, customers, sellers -------------------------------------------------------------

json Sim::searchProducts(const Caller&, const std::string& query, const std::string& businessUnitId) {
  std::lock_guard lk(mu_);
  if (!businessUnitId.empty()) businessUnitOr404(businessUnitId);
  const std::string code = codeForm(query);
  const std::string needle = lowerPt(trim(query));
  json exact = json::array(), byName = json::array();
  if (needle.empty()) return exact;
  for (const json& p : data_["products"]) {
    bool codeHit = codeForm(str(p, "sku")) == code;
    for (const json& b : p["barcodes"]) codeHit = codeHit || codeForm(str(b, "code")) == code;
    for (const json& v : p["variants"]) {
      codeHit = codeHit || codeForm(str(v, "sku")) == code;
      for (const json& b : v["barcodes"]) codeHit = codeHit || codeForm(str(b, "code")) == code;
    }
    if (codeHit) exact.push_back(productJson(p, false));
    else if (byName.size() < 50 && lowerPt(str(p, "name")).find(needle) != std::string::npos) byName.push_back(productJson(p, false));
  }
  for (json& p : byName) exact.push_back(std::move(p));
  return exact;
}

json Sim::customers(const Caller& c, const std::string& query) {
  std::lock_guard lk(mu_);
  // Customers belong to a company: the one of the terminal bound to the calling device, else the
  // one chosen with /context/select; without either every company's customers are listed.
  std::string companyId;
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
    const bool docQuery = !digits.empty() && needle.find_first_not_of("0123456789.-/ ") == std::string::npos;
    const bool hit = needle.empty() || lowerPt(str(cu, "name")).find(needle) != std::string::npos ||
                     lowerPt(str(cu, "email")).find(needle) != std::string::npos ||
                     (docQuery && digitsOf(str(cu, "document")).find(digits) != std::string::npos);
    if (hit) found.push_back(&cu);
  }
  std::stable_sort(found.begin(), found.end(), [](const json* a, const json* b) { return lowerPt(str(*a, "name")) < lowerPt(str(*b, "name")); });
  json out = json::array();
  for (const json* cu : found) out.push_back(customerJson(*cu));
  return out;
}

json Sim::createCustomer(const Caller&, const json& body) {
  std::lock_guard lk(mu_);
  std::vector<std::string> problems;
  const std::string companyId = trim(str(body, "companyId"));
  if (!findCompany(companyId)) problems.push_back("Empresa não encontrada");
  const std::string personType = str(body, "personType");
  if (personType != "INDIVIDUAL" && personType != "BUSINESS") problems.push_back("Tipo de cliente inválido");
  const std::string name = trim(str(body, "name"));
  if (name.size() < 2 || name.size() > 200) problems.push_back("O nome deve ter entre 2 e 200 caracteres");
  const std::string document = trim(str(body, "document"));
  const std::string digits = digitsOf(document);
  if (!document.empty()) {
    if (personType == "BUSINESS" && !validCnpj(digits)) problems.push_back("CNPJ inválido");
    if (personType == "INDIVIDUAL" && !validCpf(digits)) problems.push_back("CPF inválido");
  }
  const std::string email = trim(str(body, "email"));
  if (!email.empty() && (email.find('@') == std::string::npos || email.size() > 254)) problems.push_back("E-mail inválido");
  std::string legalName = trim(str(body, "legalName"));
  if (personType == "BUSINESS" && legalName.size() < 2) problems.push_back("Informe a razão social");
  if (!problems.empty()) throw ApiError(422, problems);
  if (!digits.empty())
    for (const json& cu : data_["customers"])
      if (digitsOf(str(cu, "document")) == digits && str(cu, "companyId") == companyId)
        throw ApiError(409, "Já existe um cliente com este documento");
  json cu = {{"id", randomUuid()}, {"companyId", companyId}, {"personType", personType}, {"name", name}};
  cu["document"] = document.empty() ? json(nullptr) : json(document);
  if (personType == "BUSINESS") {
    cu["legalName"] = legalName;
    cu["tradeName"] = trim(str(body, "tradeName")).empty() ? name : trim(str(body, "tradeName"));
  }
  if (!email.empty()) cu["email"] = email;
  if (!trim(str(body, "phone")).empty()) cu["phone"] = trim(str(body, "phone"));
  cu["storeCreditBalance"] = "0.00";
  cu["creditLimits"] = json::array();
  cu["user"] = nullptr;
  data_["customers"].push_back(cu);
  return customerJson(cu);
}

json Sim::sellers(const Caller&, const std::string& businessUnitId) {
  std::lock_guard lk(mu_);
  const json& bu = businessUnitOr404(businessUnitId);
  json out = json::array();
  for (const json& id : bu["sellerIds"])
    if (const json* u = findUser(id.get<std::string>())) out.push_back({{"id", str(*u, "id")}, {"name", str(*u, "name")}});
  return out;
}

// ---- sales -------------------------------------------------------------------------------------
//
// Sale states:      DRAFT --pre-sale--> PRE_SALE
//   DRAFT|PRE_SALE --suspend--> SUSPENDED --recover--> DRAFT
//   DRAFT|PRE_SALE --finalize--> FINALIZED (returns and exchanges follow)
//   DRAFT|PRE_SALE|SUSPENDED --cancel--> CANCELLED

namespace {

std::string ptNumber(Cents c) {
  const bool neg = c < 0;
  unsigned long long a = neg ? static_cast<unsigned long long>(-c) : static_cast<unsigned long long>(c);
  std::string whole = std::to_string(a / 100);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  char cents[4];
  std::snprintf(cents, sizeof cents, "%02llu", a % 100);
  return (neg ? "-" : "") + grouped + "," + cents;
}

std::string brl(Cents c) { return "R$ " + ptNumber(c); }

std::string methodLabel(const std::string& m) {
  static const std::map<std::string, std::string> labels = {
      {"CASH", "Dinheiro"}, {"PIX_MANUAL", "Pix manual"}, {"CARD_MANUAL", "Cartão manual"}, {"CARD_TEF", "Cartão via TEF"},
      {"STORE_CREDIT", "Crédito da loja"}, {"SIGNED_ACCOUNT", "Conta assinada"}, {"VOUCHER", "Vale"}};
  auto it = labels.find(m);
  return it == labels.end() ? m : it->second;
}

std::string displayTime(const std::string& iso) {
  // "2026-12-15T03:04:05.000Z" -> "15/12/2026 03:04:05 UTC"
  if (iso.size() < 19) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11, 8) + " UTC";
}

}  // namespace

std::string Sim::nextSaleNumber() { return std::to_string(++saleCounter_); }

Sale& Sim::saleOr404(const std::string& saleId) {
  auto it = sales_.find(saleId);
  if (it == sales_.end()) throw ApiError(404, "Venda não encontrada");
  return it->second;
}

Sale& Sim::openSaleOr409(const std::string& saleId) {
  Sale& s = saleOr404(saleId);
  if (s.status != "DRAFT" && s.status != "PRE_SALE") throw ApiError(409, "Esta venda não está aberta");
  return s;
}

void Sim::recompute(Sale& s) {
  s.originalSubtotal = 0;
  s.promotionDiscount = 0;
  static const json kNone = json::array();
  const json& promotions = data_.contains("promotions") ? data_["promotions"] : kNone;
  for (SaleItem& i : s.items) {
    i.unitPrice = i.manualUnitPrice.value_or(i.originalUnitPrice);
    i.originalTotal = lineTotal(i.originalUnitPrice, i.quantity);
    i.discountTotal = 0;
    i.promotionId.clear();
    if (!i.manualUnitPrice)
      for (const json& promo : promotions)
        if (str(promo, "productId") == i.productId && i.quantity + 1e-9 >= promo.value("minQuantity", 1.0)) {
          i.discountTotal = roundCents(static_cast<long double>(i.originalTotal) * promo.value("percentage", 0.0) / 10000.0L);
          i.promotionId = str(promo, "id");
          break;
        }
    i.finalTotal = i.originalTotal - i.discountTotal;
    s.originalSubtotal += i.originalTotal;
    s.promotionDiscount += i.discountTotal;
  }
  const Cents base = s.originalSubtotal - s.promotionDiscount;
  s.manualDiscount = 0;
  for (SaleDiscount& d : s.discounts) {
    if (d.type == "MANUAL_PERCENTAGE")
      d.amount = roundCents(static_cast<long double>(base) / 100.0L * d.value / 100.0L + 1e-9L);
    else if (d.type == "MANUAL_AMOUNT")
      d.amount = std::min<Cents>(roundCents(d.value), std::max<Cents>(0, base));
    s.manualDiscount += d.amount;
  }
  s.total = std::max<Cents>(0, base - s.manualDiscount);
  s.updatedAt = isoNow();
}

json Sim::saleJson(const Sale& s) const {
  json items = json::array();
  for (const SaleItem& i : s.items) {
    json it = {{"id", i.id}, {"productId", i.productId}};
    it["variantId"] = i.variantId.empty() ? json(nullptr) : json(i.variantId);
    it["unitId"] = i.unitId;
    it["warehouseId"] = i.warehouseId;
    it["sku"] = i.sku;
    it["name"] = i.name;
    it["quantity"] = decimalText(i.quantity);
    it["originalUnitPrice"] = moneyText(i.originalUnitPrice);
    if (i.manualUnitPrice) it["manualUnitPrice"] = moneyText(*i.manualUnitPrice);
    it["unitPrice"] = moneyText(i.unitPrice);
    it["originalTotal"] = moneyText(i.originalTotal);
    it["discountTotal"] = moneyText(i.discountTotal);
    it["finalTotal"] = moneyText(i.finalTotal);
    it["promotionId"] = i.promotionId.empty() ? json(nullptr) : json(i.promotionId);
    items.push_back(std::move(it));
  }
  json discounts = json::array();
  for (const SaleDiscount& d : s.discounts)
    discounts.push_back({{"id", d.id}, {"type", d.type}, {"description", d.description}, {"value", d.value},
                         {"amount", moneyText(d.amount)}, {"authorizationId", d.authorizationId},
                         {"authorizedById", d.authorizedById}, {"authorizedByName", d.authorizedByName}});
  json payments = json::array();
  for (const SalePayment& p : s.payments) {
    json pj = {{"id", p.id}, {"method", p.method}, {"amount", moneyText(p.amount)}};
    if (p.method == "CASH") pj["tenderedAmount"] = moneyText(p.tendered);
    pj["changeAmount"] = moneyText(p.change);
    pj["reference"] = p.reference.empty() ? json(nullptr) : json(p.reference);
    pj["metadata"] = p.metadata;
    pj["idempotencyKey"] = p.idempotencyKey;
    payments.push_back(std::move(pj));
  }
  json sellers = json::array();
  for (const std::string& id : s.sellerIds) sellers.push_back({{"seller", {{"id", id}, {"name", userName(id)}}}});
  json returns = json::array();
  for (const SaleReturn& r : s.returns) {
    json ri = json::array();
    for (const auto& [itemId, q] : r.items) ri.push_back({{"saleItemId", itemId}, {"quantity", decimalText(q)}});
    returns.push_back({{"id", r.id}, {"type", r.type}, {"status", r.status}, {"refundMethod", r.refundMethod},
                       {"replacementSaleId", r.replacementSaleId.empty() ? json(nullptr) : json(r.replacementSaleId)},
                       {"reason", r.reason}, {"amount", moneyText(r.amount)}, {"createdAt", r.createdAt}, {"items", ri}});
  }
  json out = {{"id", s.id}, {"number", s.number}, {"status", s.status}, {"origin", s.origin}, {"terminalId", s.terminalId},
              {"businessUnitId", s.businessUnitId}, {"companyId", s.companyId}, {"cashSessionId", s.cashSessionId}};
  out["salesChannelId"] = s.salesChannelId.empty() ? json(nullptr) : json(s.salesChannelId);
  out["currency"] = "BRL";
  out["originalSubtotal"] = moneyText(s.originalSubtotal);
  out["promotionDiscount"] = moneyText(s.promotionDiscount);
  out["manualDiscount"] = moneyText(s.manualDiscount);
  out["total"] = moneyText(s.total);
  out["changeAmount"] = moneyText(s.changeAmount);
  out["items"] = std::move(items);
  out["discounts"] = std::move(discounts);
  out["payments"] = std::move(payments);
  out["sellers"] = std::move(sellers);
  json customer = nullptr;
  for (const json& cu : data_["customers"])
    if (!s.customerId.empty() && str(cu, "id") == s.customerId) customer = customerJson(cu);
  out["customer"] = customer;
  out["operator"] = {{"id", s.operatorId}, {"name", userName(s.operatorId)}};
  out["createdAt"] = s.createdAt;
  out["updatedAt"] = s.updatedAt;
  out["finalizedAt"] = s.finalizedAt.empty() ? json(nullptr) : json(s.finalizedAt);
  out["cancelledAt"] = s.cancelledAt.empty() ? json(nullptr) : json(s.cancelledAt);
  out["suspendReason"] = s.suspendReason.empty() ? json(nullptr) : json(s.suspendReason);
  out["cancelReason"] = s.cancelReason.empty() ? json(nullptr) : json(s.cancelReason);
  if (s.fiscal) {
    const FiscalRequest& f = *s.fiscal;
    out["fiscalRequest"] = {{"id", f.id}, {"status", f.status}, {"requested", true}, {"message", f.message}, {"requestedAt", f.requestedAt}};
    json doc = {{"id", f.id}, {"type", "NFCE"}, {"status", f.status}, {"number", f.number}, {"series", f.series}};
    doc["accessKey"] = f.status == "AUTHORIZED" ? json(f.accessKey) : json(nullptr);
    doc["protocol"] = f.protocol.empty() ? json(nullptr) : json(f.protocol);
    doc["authorizedAt"] = f.authorizedAt.empty() ? json(nullptr) : json(f.authorizedAt);
    out["fiscalDocuments"] = json::array({doc});
  } else {
    out["fiscalRequest"] = nullptr;
    out["fiscalDocuments"] = json::array();
  }
  out["returns"] = std::move(returns);
  return out;
}

json Sim::createSale(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  std::string id = str(body, "id");
  if (auto prior = idempotentAnswer("sale.create", key, id)) return *prior;
  if (id.empty()) id = randomUuid();
  if (sales_.count(id)) throw ApiError(409, "Já existe uma venda com este identificador");
  json* bu = nullptr;
  json& t = terminalOr404(str(body, "terminalId"), &bu);
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo");
  const std::string cashId = str(body, "cashSessionId");
  auto cs = cash_.find(cashId);
  if (cs == cash_.end() || cs->second.status != "OPEN" || cs->second.terminalId != str(t, "id"))
    throw ApiError(409, "Abra o caixa antes de iniciar uma venda");
  const std::string channel = str(body, "salesChannelId");
  if (!channel.empty()) {
    bool ok = false;
    for (const json& ch : (*bu)["salesChannels"]) ok = ok || str(ch, "id") == channel;
    if (!ok) throw ApiError(422, "Canal de venda inválido para esta unidade");
  }
  Sale s;
  s.id = id;
  s.number = nextSaleNumber();
  s.status = "DRAFT";
  s.origin = "ONLINE";
  s.terminalId = str(t, "id");
  s.businessUnitId = str(*bu, "id");
  s.companyId = str(*bu, "companyId");
  s.cashSessionId = cashId;
  s.salesChannelId = channel;
  s.operatorId = c.userId;
  s.createdAt = isoNow();
  recompute(s);
  sales_[s.id] = s;
  saleOrder_.push_back(s.id);
  json answer = saleJson(s);
  remember("sale.create", key, str(body, "id"), answer);
  return answer;
}

json Sim::sale(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  return saleJson(saleOr404(saleId));
}

json Sim::sales(const Caller&, const std::string& businessUnitId, const std::string& status) {
  std::lock_guard lk(mu_);
  if (businessUnitId.empty()) throw ApiError(400, "Informe a unidade de negócio (businessUnitId)");
  businessUnitOr404(businessUnitId);
  json out = json::array();
  for (auto it = saleOrder_.rbegin(); it != saleOrder_.rend() && out.size() < 200; ++it) {
    const Sale& s = sales_.at(*it);
    if (s.businessUnitId == businessUnitId && (status.empty() || s.status == status)) out.push_back(saleJson(s));
  }
  return out;
}

json Sim::addItem(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  const json* p = findProduct(str(body, "productId"));
  if (!p) throw ApiError(404, "Produto não encontrado");
  const std::string variantId = str(body, "variantId");
  const json* variant = nullptr;
  for (const json& v : (*p)["variants"])
    if (str(v, "id") == variantId) variant = &v;
  if (!variantId.empty() && !variant) throw ApiError(422, "A variação não pertence ao produto");
  const double qty = quantityFrom(body.value("quantity", json(1)), "quantity");
  std::optional<Cents> manual = optionalMoney(body, "manualUnitPrice", "o preço unitário (manualUnitPrice)");
  if (manual && !(*p).value("allowPosPriceOverride", false))
    throw ApiError(422, "Este produto não permite preço informado no PDV");
  if (!manual && (*p).value("allowPosPriceOverride", false)) throw ApiError(422, "Informe o preço unitário deste produto");
  if (manual && (*manual <= 0 || *manual > 99999999999LL))
    throw ApiError(422, "O preço unitário deve ser maior que zero e menor que R$ 1 bilhão.");
  const CashSession& cs = cash_.at(s.cashSessionId);
  SaleItem* line = nullptr;
  for (SaleItem& i : s.items)
    if (i.productId == str(*p, "id") && i.variantId == variantId && i.manualUnitPrice == manual) line = &i;
  const double wanted = qty + (line ? line->quantity : 0);
  const double available = stock_[stockKey(cs.warehouseId, str(*p, "id"), variantId)];
  if (!(*p).value("allowPosPriceOverride", false) && wanted > available + 1e-9)
    throw ApiError(409, "Estoque insuficiente de " + str(*p, "name") + " (disponível: " + decimalText(available) + ")");
  if (line) {
    line->quantity = wanted;
  } else {
    SaleItem i;
    i.id = randomUuid();
    i.productId = str(*p, "id");
    i.variantId = variantId;
    i.unitId = !str(body, "unitId").empty() ? str(body, "unitId") : variant ? str(*variant, "unitId") : str(*p, "baseUnitId");
    i.warehouseId = cs.warehouseId;
    i.sku = variant ? str(*variant, "sku") : str(*p, "sku");
    i.name = variant ? str(*p, "name") + " " + str(*variant, "name") : str(*p, "name");
    i.quantity = qty;
    i.originalUnitPrice = manual.value_or(productPrice(*p, variant));
    i.manualUnitPrice = manual;
    s.items.push_back(i);
  }
  recompute(s);
  return saleJson(s);
}

json Sim::updateItem(const Caller&, const std::string& saleId, const std::string& itemId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  auto it = std::find_if(s.items.begin(), s.items.end(), [&](const SaleItem& i) { return i.id == itemId; });
  if (it == s.items.end()) throw ApiError(404, "Item não encontrado na venda");
  const double qty = quantityFrom(body.value("quantity", json(nullptr)), "quantity");
  const json* p = findProduct(it->productId);
  const double available = stock_[stockKey(it->warehouseId, it->productId, it->variantId)];
  if (p && !(*p).value("allowPosPriceOverride", false) && qty > available + 1e-9)
    throw ApiError(409, "Estoque insuficiente de " + it->name + " (disponível: " + decimalText(available) + ")");
  it->quantity = qty;
  recompute(s);
  return saleJson(s);
}

json Sim::removeItem(const Caller&, const std::string& saleId, const std::string& itemId) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  auto it = std::find_if(s.items.begin(), s.items.end(), [&](const SaleItem& i) { return i.id == itemId; });
  if (it == s.items.end()) throw ApiError(404, "Item não encontrado na venda");
  s.items.erase(it);
  recompute(s);
  return saleJson(s);
}

json Sim::setCustomer(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  const std::string id = str(body, "customerId");
  if (!id.empty()) {
    json* cu = findCustomer(id);
    if (!cu || str(*cu, "companyId") != s.companyId) throw ApiError(404, "Cliente não encontrado nesta empresa");
  }
  s.customerId = id;
  s.updatedAt = isoNow();
  return saleJson(s);
}

json Sim::setSellers(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  if (!body.contains("sellerIds") || !body["sellerIds"].is_array()) throw ApiError(422, "Informe a lista de vendedores (sellerIds)");
  const json allowed = businessUnitOr404(s.businessUnitId).value("sellerIds", json::array());
  std::vector<std::string> ids;
  for (const json& id : body["sellerIds"]) {
    if (!id.is_string() || std::find(allowed.begin(), allowed.end(), id) == allowed.end())
      throw ApiError(422, "Vendedor não pertence a esta unidade");
    ids.push_back(id.get<std::string>());
  }
  s.sellerIds = ids;
  s.updatedAt = isoNow();
  return saleJson(s);
}

// PIN counter: like the terminal's offline check, five consecutive wrong PINs block authorisations
// for 15 minutes; a correct PIN clears the counter.
json Sim::authorizeDiscount(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  const std::string pin = str(body, "pin");
  if (pin.size() != 8 || digitsOf(pin) != pin) throw ApiError(422, "Informe o PIN administrativo de 8 dígitos");
  if (pinBlockedUntil_ > Clock::now()) throw ApiError(423, "PIN bloqueado por 15 minutos após tentativas inválidas");
  double value = 0;
  if (body.contains("value") && body["value"].is_number()) value = body["value"].get<double>();
  if (!(value > 0) || !std::isfinite(value)) throw ApiError(422, "Informe um desconto maior que zero.");
  const std::string reason = trim(str(body, "reason"));
  if (reason.empty()) throw ApiError(422, "Informe o motivo do desconto");
  for (const json& a : data_["discountApprovers"]) {
    if (!verifyPin(pin, approverHashes_.at(str(a, "id")))) continue;
    pinFailures_ = 0;
    DiscountAuthorization auth{randomUuid(), s.id, str(a, "id"), str(a, "name"), reason, isoNow(), value, false};
    discountAuthorizations_[auth.id] = auth;
    return {{"id", auth.id}, {"saleId", s.id}, {"value", value}, {"reason", reason}, {"authorizedById", auth.approverId},
            {"authorizedByName", auth.approverName}, {"createdAt", auth.createdAt}};
  }
  ++pinFailures_;
  if (pinFailures_ >= 5) {
    pinBlockedUntil_ = Clock::now() + std::chrono::minutes(15);
    throw ApiError(403, "PIN inválido. Autorização bloqueada por 15 minutos");
  }
  throw ApiError(403, "PIN inválido. Restam " + std::to_string(5 - pinFailures_) + " tentativa(s)");
}

json Sim::applyDiscount(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  const std::string type = str(body, "type");
  if (type != "MANUAL_PERCENTAGE" && type != "MANUAL_AMOUNT") throw ApiError(422, "Tipo de desconto inválido");
  auto auth = discountAuthorizations_.find(str(body, "authorizationId"));
  if (auth == discountAuthorizations_.end() || auth->second.used || auth->second.saleId != s.id)
    throw ApiError(403, "Autorização de desconto inválida ou já utilizada");
  double value = 0;
  if (body.contains("value") && body["value"].is_number()) value = body["value"].get<double>();
  if (std::fabs(value - auth->second.value) > 1e-9) throw ApiError(422, "O valor do desconto difere do autorizado pelo gestor");
  const Cents base = s.originalSubtotal - s.promotionDiscount;
  if (base <= 0) throw ApiError(422, "A venda não possui saldo para desconto.");
  if (!(value > 0)) throw ApiError(422, "Informe um desconto maior que zero.");
  if ((type == "MANUAL_PERCENTAGE" && value > 100) || (type == "MANUAL_AMOUNT" && roundCents(value) > base))
    throw ApiError(422, "O desconto não pode ultrapassar o valor da venda.");
  SaleDiscount d;
  d.id = randomUuid();
  d.type = type;
  d.description = trim(str(body, "reason")).empty() ? auth->second.reason : trim(str(body, "reason"));
  d.value = value;
  d.authorizationId = auth->second.id;
  d.authorizedById = auth->second.approverId;
  d.authorizedByName = auth->second.approverName;
  std::vector<SaleDiscount> kept;
  for (const SaleDiscount& old : s.discounts)
    if (old.type != "MANUAL_PERCENTAGE" && old.type != "MANUAL_AMOUNT") kept.push_back(old);
  kept.push_back(d);
  std::vector<SaleDiscount> previous = s.discounts;
  s.discounts = kept;
  recompute(s);
  if (s.discounts.back().amount < 1) {
    s.discounts = previous;
    recompute(s);
    throw ApiError(422, "O desconto deve ser de pelo menos R$ 0,01.");
  }
  auth->second.used = true;
  return saleJson(s);
}

json Sim::suspend(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  s.status = "SUSPENDED";
  s.suspendReason = trim(str(body, "reason"));
  s.updatedAt = isoNow();
  return saleJson(s);
}

json Sim::recover(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  Sale& s = saleOr404(saleId);
  if (s.status != "SUSPENDED") throw ApiError(409, "Somente vendas suspensas podem ser recuperadas");
  if (cash_.at(s.cashSessionId).status != "OPEN") throw ApiError(409, "O caixa desta venda está fechado");
  s.status = "DRAFT";
  s.updatedAt = isoNow();
  return saleJson(s);
}

json Sim::preSale(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  if (s.items.empty()) throw ApiError(422, "Inclua itens antes de marcar a pré-venda");
  s.status = "PRE_SALE";
  s.updatedAt = isoNow();
  return saleJson(s);
}

void Sim::validatePayments(Sale& s, const json& payments, bool online) {
  if (!payments.is_array() || payments.empty()) throw ApiError(422, "Informe os pagamentos da venda");
  std::vector<SalePayment> rows;
  long double paid = 0;
  Cents signedAccount = 0, storeCredit = 0, change = 0;
  for (const json& row : payments) {
    SalePayment p;
    p.id = randomUuid();
    p.method = str(row, "method");
    if (!kMethods.count(p.method)) throw ApiError(422, "Forma de pagamento inválida: " + p.method);
    if (!online && (p.method == "STORE_CREDIT" || p.method == "SIGNED_ACCOUNT"))
      throw ApiError(422, "Forma de pagamento " + methodLabel(p.method) + " não autorizada offline.");
    const json amount = row.value("amount", json(nullptr));
    p.amount = moneyFrom(amount, "o valor do pagamento");
    if (p.amount <= 0) throw ApiError(422, "Cada pagamento deve ter valor maior que zero");
    paid += amount.is_number() ? static_cast<long double>(amount.get<double>()) : static_cast<long double>(p.amount) / 100.0L;
    p.reference = str(row, "reference");
    p.metadata = row.contains("metadata") && row["metadata"].is_object() ? row["metadata"] : json::object();
    p.idempotencyKey = str(row, "idempotencyKey");
    if (p.method == "CASH") {
      const std::optional<Cents> tendered = optionalMoney(row, "tenderedAmount", "o valor recebido (tenderedAmount)");
      p.tendered = tendered.value_or(p.amount);
      if (online && p.tendered < p.amount) throw ApiError(422, "Valor recebido em dinheiro menor que o valor do pagamento");
      p.change = std::max<Cents>(0, p.tendered - p.amount);
      change += p.change;
    }
    if (p.method == "CARD_MANUAL") {
      const std::string kind = str(p.metadata, "modalidade");
      if ((kind != "CREDIT" && kind != "DEBIT") || str(p.metadata, "bandeira_operadora").empty())
        throw ApiError(422, "Informe o tipo e a bandeira do cartão manual");
    }
    if (p.method == "CARD_TEF" && p.reference.empty()) throw ApiError(422, "Pagamento TEF sem referência de autorização");
    if (p.method == "SIGNED_ACCOUNT") signedAccount += p.amount;
    if (p.method == "STORE_CREDIT") storeCredit += p.amount;
    rows.push_back(std::move(p));
  }
  if (std::fabs(static_cast<double>(paid - static_cast<long double>(s.total) / 100.0L)) > 0.009 + 1e-9)
    throw ApiError(422, "Os pagamentos (" + brl(roundCents(paid)) + ") devem corresponder ao total da venda (" + brl(s.total) + ")");
  json* customer = s.customerId.empty() ? nullptr : findCustomer(s.customerId);
  json* limit = nullptr;
  if (signedAccount > 0) {
    if (!customer || !(*customer)["user"].is_object() || str((*customer)["user"], "status") != "ACTIVE")
      throw ApiError(422, "Conta assinada exige selecionar um cliente vinculado a usuário ativo.");
    for (json& l : (*customer)["creditLimits"])
      if (!limit && str(l, "companyId") == s.companyId && l.value("active", false)) limit = &l;
    if (!limit || moneyFrom((*limit)["availableAmount"], "limite") < signedAccount)
      throw ApiError(422, "Conta assinada não liberada ou com limite disponível insuficiente.");
  }
  if (storeCredit > 0) {
    if (!customer) throw ApiError(422, "Crédito da loja exige um cliente identificado");
    if (moneyFrom((*customer)["storeCreditBalance"], "crédito") < storeCredit)
      throw ApiError(422, "Crédito da loja insuficiente para este cliente");
  }
  // Every check passed: only now are balances changed.
  if (limit) (*limit)["availableAmount"] = moneyText(moneyFrom((*limit)["availableAmount"], "limite") - signedAccount);
  if (storeCredit > 0)
    (*customer)["storeCreditBalance"] = moneyText(moneyFrom((*customer)["storeCreditBalance"], "crédito") - storeCredit);
  s.payments = std::move(rows);
  s.changeAmount = change;
}

FiscalRequest Sim::issueFiscal(Sale& s) {
  const json& bu = businessUnitOr404(s.businessUnitId);
  const json& company = *findCompany(str(bu, "companyId"));
  FiscalRequest f;
  f.id = randomUuid();
  ++fiscalCounter_;
  f.series = data_["fiscal"].value("series", std::string("1"));
  f.number = std::to_string(fiscalCounter_);
  f.requestedAt = isoNow();
  // Access key: cUF AAMM CNPJ mod(65) série nNF tpEmis cNF and the mod-11 check digit.
  char body[64];
  const std::string now = isoNow();
  std::snprintf(body, sizeof body, "%02d%s%s%s65%03d%09lld1%08lld", std::stoi(str(company, "stateCode").empty() ? "35" : str(company, "stateCode")),
                now.substr(2, 2).c_str(), now.substr(5, 2).c_str(), digitsOf(str(company, "cnpj")).c_str(), std::stoi(f.series),
                fiscalCounter_, (fiscalCounter_ * 7919 + 12345) % 100000000);
  std::string key = body;
  int sum = 0, weight = 2;
  for (auto it = key.rbegin(); it != key.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int dv = sum % 11 < 2 ? 0 : 11 - sum % 11;
  f.accessKey = key + std::to_string(dv);
  f.qrCodeText = data_["fiscal"].value("qrCodeBaseUrl", std::string("http://nfce.sefaz.simulada.local/consulta")) + "?p=" +
                 f.accessKey + "|2|2|1|" + randomHex(20);
  f.status = fiscalOutcome_;
  if (f.status == "AUTHORIZED") {
    f.authorizedAt = isoNow();
    char proto[32];
    std::snprintf(proto, sizeof proto, "1%s%s%09lld", key.substr(0, 2).c_str(), now.substr(2, 2).c_str(), 100000000LL + fiscalCounter_);
    f.protocol = proto;
    f.message = fiscalMessage_.empty() ? "Autorizado o uso da NFC-e" : fiscalMessage_;
  } else if (f.status == "PENDING") {
    f.message = fiscalMessage_.empty() ? "NFC-e em processamento no emissor fiscal" : fiscalMessage_;
  } else {
    f.message = fiscalMessage_.empty() ? "Rejeição 778: informado NCM inexistente (simulada)" : fiscalMessage_;
  }
  return f;
}

void Sim::moveStock(const Sale& s, int direction) {
  for (const SaleItem& i : s.items) {
    std::string wh = i.warehouseId;
    if (wh.empty() && cash_.count(s.cashSessionId)) wh = cash_.at(s.cashSessionId).warehouseId;
    stock_[stockKey(wh, i.productId, i.variantId)] += direction * i.quantity;
  }
  ++stockVersion_;
}

json Sim::finalize(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("sale.finalize", key, saleId)) return *prior;
  Sale& s = saleOr404(saleId);
  if (s.status == "FINALIZED") throw ApiError(409, "Venda já finalizada");
  if (s.status != "DRAFT" && s.status != "PRE_SALE") throw ApiError(409, "Esta venda não está aberta para pagamento.");
  if (s.items.empty()) throw ApiError(422, "Inclua itens antes de finalizar");
  if (cash_.at(s.cashSessionId).status != "OPEN") throw ApiError(409, "O caixa desta venda não está aberto");
  validatePayments(s, body.value("payments", json(nullptr)), true);
  s.status = "FINALIZED";
  s.finalizedAt = isoNow();
  s.updatedAt = s.finalizedAt;
  if (body.value("issueFiscal", false)) s.fiscal = issueFiscal(s);
  moveStock(s, -1);
  json answer = saleJson(s);
  remember("sale.finalize", key, saleId, answer);
  return answer;
}

json Sim::cancel(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("sale.cancel", key, saleId)) return *prior;
  Sale& s = saleOr404(saleId);
  const std::string reason = trim(str(body, "reason"));
  if (reason.size() < 3) throw ApiError(422, "Informe o motivo do cancelamento");
  if (s.status == "FINALIZED") throw ApiError(409, "Venda finalizada não pode ser cancelada; use troca ou devolução");
  if (s.status == "CANCELLED") throw ApiError(409, "Venda já cancelada");
  s.status = "CANCELLED";
  s.cancelReason = reason;
  s.cancelledAt = isoNow();
  s.updatedAt = s.cancelledAt;
  json answer = saleJson(s);
  remember("sale.cancel", key, saleId, answer);
  return answer;
}

json Sim::createReturn(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("sale.return", key, saleId)) return *prior;
  Sale& s = saleOr404(saleId);
  if (s.status != "FINALIZED") throw ApiError(409, "Somente vendas finalizadas aceitam troca ou devolução");
  const std::string type = str(body, "type");
  if (type != "RETURN" && type != "EXCHANGE") throw ApiError(422, "Tipo de operação inválido");
  const std::string refund = str(body, "refundMethod");
  if ((type == "RETURN" && refund != "STORE_CREDIT") || (type == "EXCHANGE" && refund != "NONE"))
    throw ApiError(422, "Forma de reembolso inválida para esta operação");
  const std::string reason = trim(str(body, "reason"));
  if (reason.size() < 3) throw ApiError(422, "Informe o motivo (mínimo de 3 caracteres)");
  if (type == "RETURN" && s.customerId.empty())
    throw ApiError(422, "A venda precisa ter um cliente identificado para receber o crédito.");
  const std::string replacement = str(body, "replacementSaleId");
  if (type == "EXCHANGE") {
    auto r = sales_.find(replacement);
    if (replacement == s.id || r == sales_.end() || r->second.status != "FINALIZED" ||
        (!s.customerId.empty() && r->second.customerId != s.customerId))
      throw ApiError(422, "Selecione uma nova venda finalizada do mesmo cliente");
  }
  if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
    throw ApiError(422, "Informe ao menos um item para devolver.");
  SaleReturn ret;
  ret.id = randomUuid();
  ret.type = type;
  ret.status = "COMPLETED";
  ret.refundMethod = refund;
  ret.replacementSaleId = type == "EXCHANGE" ? replacement : "";
  ret.reason = reason;
  ret.createdAt = isoNow();
  Cents gross = 0;
  std::map<std::string, double> asked;
  for (const json& row : body["items"]) {
    const std::string itemId = str(row, "saleItemId");
    auto it = std::find_if(s.items.begin(), s.items.end(), [&](const SaleItem& i) { return i.id == itemId; });
    if (it == s.items.end()) throw ApiError(404, "Item " + itemId + " não pertence à venda");
    const double q = quantityFrom(row.value("quantity", json(nullptr)), "quantity");
    double returned = asked[itemId];
    for (const SaleReturn& r : s.returns)
      if (r.status == "COMPLETED")
        for (const auto& [id, rq] : r.items)
          if (id == itemId) returned += rq;
    const double returnable = std::max(0.0, it->quantity - returned);
    if (q > returnable + 1e-9)
      throw ApiError(422, "Quantidade a devolver de " + it->name + " acima do disponível (" + decimalText(returnable) + ")");
    asked[itemId] += q;
    ret.items.emplace_back(itemId, q);
    gross += roundCents(static_cast<long double>(it->finalTotal) / 100.0L * q / it->quantity);
  }
  const Cents base = s.originalSubtotal - s.promotionDiscount;
  ret.amount = base > 0 ? roundCents(static_cast<long double>(gross) / 100.0L * s.total / base) : 0;
  if (type == "RETURN") {
    json* cu = findCustomer(s.customerId);
    (*cu)["storeCreditBalance"] = moneyText(moneyFrom((*cu)["storeCreditBalance"], "crédito") + ret.amount);
  }
  for (const auto& [itemId, q] : ret.items) {
    const SaleItem& item = *std::find_if(s.items.begin(), s.items.end(), [&](const SaleItem& i) { return i.id == itemId; });
    stock_[stockKey(item.warehouseId, item.productId, item.variantId)] += q;
  }
  ++stockVersion_;
  s.returns.push_back(ret);
  s.updatedAt = isoNow();
  json items = json::array();
  for (const auto& [itemId, q] : ret.items) items.push_back({{"saleItemId", itemId}, {"quantity", decimalText(q)}});
  json answer = {{"id", ret.id}, {"saleId", s.id}, {"type", ret.type}, {"status", ret.status}, {"refundMethod", ret.refundMethod},
                 {"replacementSaleId", ret.replacementSaleId.empty() ? json(nullptr) : json(ret.replacementSaleId)},
                 {"reason", ret.reason}, {"amount", moneyText(ret.amount)}, {"items", items}, {"createdAt", ret.createdAt}};
  remember("sale.return", key, saleId, answer);
  return answer;
}

json Sim::receipt(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  const Sale& s = saleOr404(saleId);
  if (s.items.empty()) throw ApiError(422, "A venda não possui itens para imprimir.");
  const json& bu = businessUnitOr404(s.businessUnitId);
  const json& company = *findCompany(str(bu, "companyId"));
  const json* customer = nullptr;
  for (const json& cu : data_["customers"])
    if (!s.customerId.empty() && str(cu, "id") == s.customerId) customer = &cu;

  json lines = json::array();
  auto line = [&](const std::string& text, const char* align = nullptr, bool emphasized = false) {
    json l = {{"text", text}};
    if (align) l["align"] = align;
    if (emphasized) l["emphasized"] = true;
    lines.push_back(std::move(l));
  };
  line(str(company, "name"), "CENTER", true);
  line("CNPJ " + str(company, "cnpj"), "CENTER");
  line(str(bu, "name"), "CENTER");
  line("Venda " + s.number + " · " + displayTime(s.finalizedAt.empty() ? s.createdAt : s.finalizedAt));
  for (const SaleItem& i : s.items)
    line(i.name + " " + decimalText(i.quantity) + " x " + brl(i.unitPrice) + " = " + brl(i.finalTotal));
  line("Subtotal " + brl(s.originalSubtotal), "RIGHT");
  if (s.promotionDiscount + s.manualDiscount > 0) line("Descontos " + brl(s.promotionDiscount + s.manualDiscount), "RIGHT");
  line("TOTAL " + brl(s.total), "RIGHT", true);
  for (const SalePayment& p : s.payments) line(methodLabel(p.method) + ": " + brl(p.amount));
  if (s.changeAmount > 0) line("Troco " + brl(s.changeAmount), "RIGHT");
  line(customer ? "Cliente: " + str(*customer, "name") : "Consumidor não identificado");

  const bool authorized = s.fiscal && s.fiscal->status == "AUTHORIZED" && s.status == "FINALIZED";
  if (!authorized) {
    if (s.fiscal) line(s.fiscal->status == "ERROR" ? "NFC-e COM PENDÊNCIA FISCAL" : "NFC-e EM PROCESSAMENTO", "CENTER", true);
    line("DOCUMENTO SEM VALOR FISCAL", "CENTER");
    return {{"title", "COMPROVANTE NÃO FISCAL"}, {"fiscal", false}, {"cut", true}, {"lines", lines}};
  }
  const FiscalRequest& f = *s.fiscal;
  line("NFC-e nº " + f.number + " Série " + f.series, "CENTER", true);
  line("Chave de acesso: " + groupedAccessKey(f.accessKey), "CENTER");
  line("Protocolo " + f.protocol, "CENTER");

  auto cached = receiptCache_.find(s.id);
  if (cached == receiptCache_.end()) {
    DanfceData d;
    d.issuerName = str(company, "name");
    d.issuerDocument = str(company, "cnpj");
    d.issuerAddress = str(company, "address");
    d.issuerStateRegistration = str(company, "stateRegistration");
    for (const SaleItem& i : s.items)
      d.items.push_back({i.sku, i.name, decimalText(i.quantity), i.unitId.empty() ? "UN" : i.unitId, ptNumber(i.unitPrice), ptNumber(i.finalTotal)});
    d.subtotal = ptNumber(s.originalSubtotal);
    d.discounts = ptNumber(s.promotionDiscount + s.manualDiscount);
    d.total = ptNumber(s.total);
    d.change = ptNumber(s.changeAmount);
    for (const SalePayment& p : s.payments) d.payments.push_back({methodLabel(p.method), ptNumber(p.amount)});
    d.consumer = customer ? "CONSUMIDOR " + (str(*customer, "document").empty() ? std::string() : "CPF/CNPJ " + str(*customer, "document") + " ") + str(*customer, "name")
                          : "CONSUMIDOR NÃO IDENTIFICADO";
    d.number = f.number;
    d.series = f.series;
    d.issuedAt = displayTime(f.requestedAt);
    d.accessKey = f.accessKey;
    d.protocol = f.protocol;
    d.authorizedAt = displayTime(f.authorizedAt);
    d.qrCodeText = f.qrCodeText;
    d.homologation = str(data_["fiscal"], "environment") != "PRODUCAO";
    const DanfceImage img = renderDanfce(d);
    cached = receiptCache_.emplace(s.id, std::make_pair(base64Encode(img.pdf), base64Encode(img.png))).first;
  }
  return {{"title", "DANFC-e · NFC-e nº " + f.number},
          {"fiscal", true},
          {"cut", true},
          {"qrCode", f.qrCodeText},
          {"lines", lines},
          {"graphic", {{"kind", "DANFCE_80MM"}, {"pdfBase64", cached->second.first}, {"pngBase64", cached->second.second}}}};
}

// ---- control switches --------------------------------------------------------------------------

std::optional<FaultHit> Sim::takeFault(const std::string& method, const std::string& path) {
  std::lock_guard lk(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool methodOk = it->method.empty() || it->method == method;
    const bool prefix = !it->path.empty() && it->path.back() == '*';
    const bool pathOk = prefix ? path.compare(0, it->path.size() - 1, it->path, 0, it->path.size() - 1) == 0 : path == it->path;
    if (!methodOk || !pathOk) continue;
    FaultHit hit{it->status, it->message, it->delayMs};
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
  for (char& ch : r.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  r.remaining = body.value("count", 1);
  r.delayMs = body.value("delayMs", 0);
  r.status = body.value("status", r.delayMs > 0 ? 0 : 503);
  r.message = body.value("message", std::string("Falha simulada pelo ERP local"));
  if (r.remaining < 1 || r.delayMs < 0 || r.delayMs > 120000 || (r.status != 0 && (r.status < 100 || r.status > 599)))
    throw ApiError(422, "Regra de falha inválida");
  faults_.push_back(r);
  return {{"faults", faults_.size()}};
}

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
  if (body.contains("eventId")) ids.push_back(body["eventId"]);
  if (ids.empty()) throw ApiError(422, "Informe eventId ou eventIds");
  for (const json& id : ids)
    forced_[id.get<std::string>()] = ForcedOutcome{status, str(body, "conflictCode"), str(body, "message"), body.value("times", 1)};
  return {{"forced", forced_.size()}};
}

json Sim::removeTerminal(const std::string& terminalId) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  t["removed"] = true;
  return {{"id", terminalId}, {"removed", true}};
}

json Sim::rebindTerminal(const std::string& terminalId, const json& body) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  t["deviceId"] = body.contains("deviceId") && body["deviceId"].is_string() ? body["deviceId"].get<std::string>() : randomHex(16);
  return {{"id", terminalId}, {"deviceId", t["deviceId"]}};
}

json Sim::setTerminalStatus(const std::string& terminalId, const json& body) {
  std::lock_guard lk(mu_);
  json& t = terminalOr404(terminalId);
  const std::string status = str(body, "status");
  if (status != "ACTIVE" && status != "INACTIVE") throw ApiError(422, "status deve ser ACTIVE ou INACTIVE");
  t["status"] = status;
  return {{"id", terminalId}, {"status", status}};
}

json Sim::expireSessions(const json& body) {
  std::lock_guard lk(mu_);
  const std::string scope = body.value("scope", std::string("access"));
  const auto past = Clock::now() - std::chrono::seconds(1);
  for (auto& [token, t] : tokens_) t.expiresAt = past;
  if (scope == "all")
    for (auto& [id, s] : sessions_) s.expiresAt = past;
  return {{"scope", scope}, {"accessTokens", tokens_.size()}, {"sessions", sessions_.size()}};
}

json Sim::setFiscalOutcome(const json& body) {
  std::lock_guard lk(mu_);
  const std::string outcome = str(body, "outcome");
  if (outcome != "AUTHORIZED" && outcome != "PENDING" && outcome != "ERROR")
    throw ApiError(422, "outcome deve ser AUTHORIZED, PENDING ou ERROR");
  fiscalOutcome_ = outcome;
  fiscalMessage_ = str(body, "message");
  int settled = 0;
  if (body.value("applyToPending", false))
    for (auto& [id, s] : sales_)
      if (s.fiscal && s.fiscal->status == "PENDING" && outcome != "PENDING") {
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
  if (!body.contains("lastSequence") || !body["lastSequence"].is_number_integer() || body["lastSequence"].get<long long>() < 0)
    throw ApiError(422, "Informe lastSequence (inteiro >= 0)");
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
  std::sort(events.begin(), events.end(), [](const json& a, const json& b) { return a["sequence"] < b["sequence"]; });
  json sales = json::array();
  for (const std::string& id : saleOrder_) {
    const Sale& s = sales_.at(id);
    sales.push_back({{"id", s.id}, {"number", s.number}, {"status", s.status}, {"origin", s.origin}, {"total", moneyText(s.total)},
                     {"fiscalStatus", s.fiscal ? json(s.fiscal->status) : json(nullptr)}});
  }
  json cash = json::array();
  for (const std::string& id : cashOrder_) cash.push_back(cashJson(cash_.at(id)));
  return {{"deviceSequences", devices}, {"events", events}, {"sales", sales}, {"cashSessions", cash},
          {"sessions", sessions_.size()}, {"faults", faults_.size()}, {"fiscalOutcome", fiscalOutcome_}};
}

}  // namespace erpsim
