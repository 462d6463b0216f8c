// Manual discounts: the manager's PIN authorisation (with the wrong-PIN counter) and applying an
// authorised discount to an open sale.
#include <cmath>

#include "pin_hash.hpp"
#include "sim_internal.hpp"

namespace erpsim {

// PIN counter: like the terminal's offline check, five consecutive wrong PINs block authorisations
// for 15 minutes; a correct PIN clears the counter.
json Sim::authorizeDiscount(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  const std::string pin = str(body, "pin");
  // Exactly eight digits are required. A malformed PIN is refused here, before the counter, so it
  // does not use up an attempt.
  if (pin.size() != 8 || digitsOf(pin) != pin) throw ApiError(422, "Informe o PIN administrativo de 8 dígitos");
  // Tested before the PIN is compared, so during the block even a correct PIN is refused.
  if (pinBlockedUntil_ > Clock::now()) throw ApiError(423, "PIN bloqueado por 15 minutos após tentativas inválidas");
  double value = 0;
  if (body.contains("value") && body["value"].is_number()) value = body["value"].get<double>();
  // A missing or non-numeric value stays 0 and is refused here. Writing the test as !(value > 0)
  // also catches NaN, for which every ordering comparison is false.
  if (!(value > 0) || !std::isfinite(value)) throw ApiError(422, "Informe um desconto maior que zero.");
  const std::string reason = trim(str(body, "reason"));
  if (reason.empty()) throw ApiError(422, "Informe o motivo do desconto");
  // The request names no manager: the PIN alone decides, and the first approver whose hash matches
  // is recorded as the one who authorised.
  for (const json& a : data_["discountApprovers"]) {
    if (!verifyPin(pin, approverHashes_.at(str(a, "id")))) continue;
    pinFailures_ = 0;
    // The authorisation is tied to this sale and this value and starts unused; applyDiscount
    // checks all three.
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
  // After the third wrong PIN in a row the message says 2 attempts remain.
  throw ApiError(403, "PIN inválido. Restam " + std::to_string(5 - pinFailures_) + " tentativa(s)");
}

json Sim::applyDiscount(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  const std::string type = str(body, "type");
  if (type != "MANUAL_PERCENTAGE" && type != "MANUAL_AMOUNT") throw ApiError(422, "Tipo de desconto inválido");
  auto auth = discountAuthorizations_.find(str(body, "authorizationId"));
  // An unknown authorisation, a used one and one given for another sale all get the same answer.
  if (auth == discountAuthorizations_.end() || auth->second.used || auth->second.saleId != s.id)
    throw ApiError(403, "Autorização de desconto inválida ou já utilizada");
  double value = 0;
  if (body.contains("value") && body["value"].is_number()) value = body["value"].get<double>();
  // The values are doubles, so they are compared with a small tolerance instead of for equality.
  if (std::fabs(value - auth->second.value) > 1e-9) throw ApiError(422, "O valor do desconto difere do autorizado pelo gestor");
  // Manual discounts apply to what is left after promotions: 100.00 with 10.00 of promotions
  // leaves a limit of 90.00 for an amount.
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
  // A sale holds at most one manual discount: earlier ones are dropped, other kinds are kept. The
  // new one goes last, where back() looks for it after recompute().
  std::vector<SaleDiscount> kept;
  for (const SaleDiscount& old : s.discounts)
    if (old.type != "MANUAL_PERCENTAGE" && old.type != "MANUAL_AMOUNT") kept.push_back(old);
  kept.push_back(d);
  // Kept so that the sale can be restored if the new discount comes to less than one cent, as a
  // tiny percentage of a small sale does.
  std::vector<SaleDiscount> previous = s.discounts;
  s.discounts = kept;
  recompute(s);
  if (s.discounts.back().amount < 1) {
    s.discounts = previous;
    recompute(s);
    throw ApiError(422, "O desconto deve ser de pelo menos R$ 0,01.");
  }
  // Marked only once the discount has stood, so a refused request leaves the authorisation
  // available for another try.
  auth->second.used = true;
  return saleJson(s);
}

// ---- routes ------------------------------------------------------------------------------------

void registerDiscountRoutes(Routes& routes) {
  // The handlers capture sim by reference, so it must outlive the routes.
  Sim& sim = routes.sim;
  routes.post(R"(/api/pos/sales/([^/]+)/discount-authorizations)",
              [&sim](auto& r, auto& c, auto& b) { return sim.authorizeDiscount(c, pathParam(r, 1), b); });
  routes.post(R"(/api/pos/sales/([^/]+)/discounts)", [&sim](auto& r, auto& c, auto& b) { return sim.applyDiscount(c, pathParam(r, 1), b); });
}

}  // namespace erpsim
