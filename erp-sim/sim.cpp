// The stand-in's state itself: loading the demo data (and resetting to it), the start-up summary,
// the idempotency store every money operation uses, and the small text helpers the areas share.
// The operations live in one file per area (sim_internal.hpp lists them).
#include "sim.hpp"

#include <cctype>
#include <cstdio>

#include "pin_hash.hpp"
#include "sim_internal.hpp"

namespace erpsim {

// ---- shared helpers ----------------------------------------------------------------------------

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

std::string displayTime(const std::string& iso) {
  // "2026-12-15T03:04:05.000Z" -> "15/12/2026 03:04:05 UTC"
  if (iso.size() < 19) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11, 8) + " UTC";
}

Cents lineTotal(Cents unit, double quantity) { return scaleCents(unit, quantity, 1); }

std::string stockKey(const std::string& warehouse, const std::string& product, const std::string& variant) {
  return warehouse + ":" + product + ":" + (variant.empty() ? "base" : variant);
}

// ---- state -------------------------------------------------------------------------------------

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

// ---- idempotency -------------------------------------------------------------------------------

std::string Sim::requireKey(const json& body) {
  const std::string key = str(body, "idempotencyKey");
  if (key.empty()) throw ApiError(422, "Informe a chave de idempotência (idempotencyKey)");
  return key;
}

// A key names one request: the same key with the same body replays the stored answer; the same key on
// another operation or target is a conflict; the same key with another body is refused, as a payment
// gateway refuses a key reused with different parameters (the client is sending a new request under
// an old key, and replaying the old answer would tell it the new request was done).
std::optional<json> Sim::idempotentAnswer(const std::string& operation, const std::string& key, const std::string& target,
                                          const json& body) {
  auto it = idempotency_.find(key);
  if (it == idempotency_.end()) return std::nullopt;
  if (it->second.operation != operation || it->second.target != target)
    throw ApiError(409, "Chave de idempotência já utilizada em outra operação");
  if (it->second.request != body)
    throw ApiError(422, "Chave de idempotência já utilizada com outro conteúdo: uma requisição diferente precisa de uma chave nova");
  return it->second.answer;
}

void Sim::remember(const std::string& operation, const std::string& key, const std::string& target, const json& body,
                   const json& answer) {
  idempotency_[key] = Idempotent{operation, target, body, answer};
}

}  // namespace erpsim
