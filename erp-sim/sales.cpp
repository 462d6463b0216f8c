// Sales: the sale and its lines, customer and sellers, suspension and pre-sale, payments and
// finalisation (with stock movement), cancellation.
//
// Sale states:      DRAFT --pre-sale--> PRE_SALE
//   DRAFT|PRE_SALE --suspend--> SUSPENDED --recover--> DRAFT
//   DRAFT|PRE_SALE --finalize--> FINALIZED (returns and exchanges follow)
//   DRAFT|PRE_SALE|SUSPENDED --cancel--> CANCELLED

#include <algorithm>
#include <cmath>

#include "sim_internal.hpp"

namespace erpsim {
namespace {

// The payment methods validatePayments accepts. A new method belongs here and in the labels of
// methodLabel, which otherwise shows the raw code.
const std::set<std::string> kMethods = {"CASH", "PIX_MANUAL", "CARD_MANUAL", "CARD_TEF", "STORE_CREDIT", "SIGNED_ACCOUNT", "VOUCHER"};

}  // namespace

// An unknown code comes back unchanged, so an error message can still name it.
std::string methodLabel(const std::string& m) {
  static const std::map<std::string, std::string> labels = {
      {"CASH", "Dinheiro"}, {"PIX_MANUAL", "Pix manual"}, {"CARD_MANUAL", "Cartão manual"}, {"CARD_TEF", "Cartão via TEF"},
      {"STORE_CREDIT", "Crédito da loja"}, {"SIGNED_ACCOUNT", "Conta assinada"}, {"VOUCHER", "Vale"}};
  auto it = labels.find(m);
  return it == labels.end() ? m : it->second;
}

// Gives the discount for the whole line, not per unit. The result is zero below the promotion's
// minimum quantity or when the line total is not positive; a missing minimum counts as 1 and a
// missing percentage as 0.
Cents promotionAmount(const json& promotion, Cents originalTotal, double quantity) {
  // The small tolerance keeps a quantity that floating point left a hair under the minimum from
  // losing the promotion. recompute applies the same one.
  if (quantity + 1e-9 < promotion.value("minQuantity", 1.0) || originalTotal <= 0) return 0;
  // The percentage in hundredths of a point (15 -> 1500, 7.5 -> 750): cents x hundredths / 10000.
  const long long hundredths = std::llround(promotion.value("percentage", 0.0) * 100.0);
  // Adding 5000, half the divisor, rounds half a cent up. Ten cents at 15% is 10 * 1500 = 15000,
  // plus 5000 is 20000, which gives 2 cents for an exact 1.5.
  return (originalTotal * hundredths + 5000) / 10000;
}

// Increments before use, so the counter holds the last number given out. createSale calls it under
// the lock and after its checks, so a refused request uses up no number.
std::string Sim::nextSaleNumber() { return std::to_string(++saleCounter_); }

// Returns the stored sale itself, so callers hold mu_ for as long as they use the reference, and
// their edits take effect directly.
Sale& Sim::saleOr404(const std::string& saleId) {
  auto it = sales_.find(saleId);
  if (it == sales_.end()) throw ApiError(404, "Venda não encontrada");
  return it->second;
}

// The gate for edits: DRAFT and PRE_SALE count as open. Suspended, finalised and cancelled sales
// are refused with 409 before anything is touched.
Sale& Sim::openSaleOr409(const std::string& saleId) {
  Sale& s = saleOr404(saleId);
  if (s.status != "DRAFT" && s.status != "PRE_SALE") throw ApiError(409, "Esta venda não está aberta");
  return s;
}

// Rebuilds every derived amount from the quantities, unit prices and discount entries, starting
// from zero, so repeated calls do not accumulate. It must run after any of those inputs change.
// Example: two units at 50.00 with a 10% promotion give 10000 - 1000 = 9000 cents; a manual 10%
// then takes 900 and leaves 8100.
void Sim::recompute(Sale& s) {
  s.originalSubtotal = 0;
  s.promotionDiscount = 0;
  static const json kNone = json::array();
  const json& promotions = data_.contains("promotions") ? data_["promotions"] : kNone;
  for (SaleItem& i : s.items) {
    i.unitPrice = i.manualUnitPrice.value_or(i.originalUnitPrice);
    // Based on the original price even for manually priced lines; this works because addItem
    // stores the manual price as the original one too.
    i.originalTotal = lineTotal(i.originalUnitPrice, i.quantity);
    i.discountTotal = 0;
    i.promotionId.clear();
    // A manually priced line gets no promotion. Otherwise the first promotion in data order that
    // matches the product and its minimum quantity wins; promotions are neither combined nor
    // compared for the best result.
    if (!i.manualUnitPrice)
      for (const json& promo : promotions)
        if (str(promo, "productId") == i.productId && i.quantity + 1e-9 >= promo.value("minQuantity", 1.0)) {
          i.discountTotal = promotionAmount(promo, i.originalTotal, i.quantity);
          i.promotionId = str(promo, "id");
          break;
        }
    i.finalTotal = i.originalTotal - i.discountTotal;
    s.originalSubtotal += i.originalTotal;
    s.promotionDiscount += i.discountTotal;
  }
  const Cents base = s.originalSubtotal - s.promotionDiscount;
  s.manualDiscount = 0;
  // Every discount is measured against the same base, not against what earlier ones left: two of
  // 10% on 10000 cents take 2000, not 1900. A type other than these two keeps the amount it
  // already has.
  for (SaleDiscount& d : s.discounts) {
    if (d.type == "MANUAL_PERCENTAGE")
      d.amount = scaleCents(base, d.value, 100);
    else if (d.type == "MANUAL_AMOUNT")
      d.amount = std::min<Cents>(roundCents(d.value), std::max<Cents>(0, base));
    s.manualDiscount += d.amount;
  }
  // Each fixed amount is capped at the base on its own, but several discounts together can exceed
  // it, so the total is held at zero here.
  s.total = std::max<Cents>(0, base - s.manualDiscount);
  s.updatedAt = isoNow();
}

// Builds the answer the sale endpoints return. Amounts and quantities go out as text, and most
// empty optional strings become null. It reads customers and user names from shared data, so
// callers hold mu_.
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
    // Left out altogether when no manual price was given, unlike the optional ids, which appear as
    // null.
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
    // Only cash has a tendered amount to show; change is written for every method.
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
  // The sale stores just the customer's id, so the details are looked up on each call and reflect
  // the present customer record. No id, or an id that is not found, leaves null.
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
  // One fiscal record feeds two views: the request, and a one-element list of documents sharing
  // its id. Without a record the request is null and the list empty.
  if (s.fiscal) {
    const FiscalRequest& f = *s.fiscal;
    out["fiscalRequest"] = {{"id", f.id}, {"status", f.status}, {"requested", true}, {"message", f.message}, {"requestedAt", f.requestedAt}};
    json doc = {{"id", f.id}, {"type", "NFCE"}, {"status", f.status}, {"number", f.number}, {"series", f.series}};
    // The access key is withheld until the status is AUTHORIZED, even if the record already holds
    // one.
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

// Opens an empty DRAFT tied to an active terminal and to that terminal's open cash session. The
// caller may choose the sale id; if none is sent, one is generated.
json Sim::createSale(const Caller& c, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  std::string id = str(body, "id");
  // Looked up with the id exactly as sent, before one is generated; otherwise a repeat without an
  // id would carry a new random value each time.
  if (auto prior = idempotentAnswer("sale.create", key, id, body)) return *prior;
  if (id.empty()) id = randomUuid();
  if (sales_.count(id)) throw ApiError(409, "Já existe uma venda com este identificador");
  json* bu = nullptr;
  json& t = terminalOr404(str(body, "terminalId"), &bu);
  if (str(t, "status") != "ACTIVE") throw ApiError(409, "Terminal inativo");
  const std::string cashId = str(body, "cashSessionId");
  // The session must exist, be open and belong to this very terminal; an open session on another
  // terminal is not enough.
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
  // With no lines this sets the totals to zero and stamps updatedAt.
  recompute(s);
  // The map holds the sale and saleOrder_ holds the creation order that the listing walks, so both
  // must be updated together.
  sales_[s.id] = s;
  saleOrder_.push_back(s.id);
  json answer = saleJson(s);
  // Uses the id from the body, possibly empty, and not the generated one, to match the lookup
  // above.
  remember("sale.create", key, str(body, "id"), body, answer);
  return answer;
}

json Sim::sale(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  return saleJson(saleOr404(saleId));
}

// Lists a unit's sales newest first by walking the creation order backwards. An empty status means
// no filter. The limit of 200 counts matching sales, not sales examined.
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

// Adds a product to an open sale, or raises the quantity of a line that already holds the same
// product, variant and manual price.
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
  // The product's flag works both ways: with price override allowed a price must be sent, and
  // without it a price is refused.
  std::optional<Cents> manual = optionalMoney(body, "manualUnitPrice", "o preço unitário (manualUnitPrice)");
  if (manual && !(*p).value("allowPosPriceOverride", false))
    throw ApiError(422, "Este produto não permite preço informado no PDV");
  if (!manual && (*p).value("allowPosPriceOverride", false)) throw ApiError(422, "Informe o preço unitário deste produto");
  // The upper limit in cents is R$ 999.999.999,99, one cent below the billion named in the
  // message.
  if (manual && (*manual <= 0 || *manual > 99999999999LL))
    throw ApiError(422, "O preço unitário deve ser maior que zero e menor que R$ 1 bilhão.");
  const CashSession& cs = cash_.at(s.cashSessionId);
  SaleItem* line = nullptr;
  // Two absent manual prices compare equal, so ordinary products merge into one line, while a
  // different manual price gets a line of its own.
  for (SaleItem& i : s.items)
    if (i.productId == str(*p, "id") && i.variantId == variantId && i.manualUnitPrice == manual) line = &i;
  // The stock check covers the whole resulting line: with 2 already there and 3 more asked, 5 are
  // compared with the stock. Products with price override skip the check. Nothing is reserved
  // here, since stock moves only at finalisation.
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
    // The unit comes from the request if given, then from the variant, then from the product's
    // base unit.
    i.unitId = !str(body, "unitId").empty() ? str(body, "unitId") : variant ? str(*variant, "unitId") : str(*p, "baseUnitId");
    i.warehouseId = cs.warehouseId;
    i.sku = variant ? str(*variant, "sku") : str(*p, "sku");
    i.name = variant ? str(*p, "name") + " " + str(*variant, "name") : str(*p, "name");
    i.quantity = qty;
    // A manual price is stored as the original price as well, so the line total computed by
    // recompute follows it.
    i.originalUnitPrice = manual.value_or(productPrice(*p, variant));
    i.manualUnitPrice = manual;
    s.items.push_back(i);
  }
  recompute(s);
  return saleJson(s);
}

// The quantity sent replaces the old one instead of adding to it, and the line keeps its prices.
// If the product is no longer found in the catalogue, the stock check is skipped.
json Sim::updateItem(const Caller&, const std::string& saleId, const std::string& itemId, const json& body) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  auto it = std::find_if(s.items.begin(), s.items.end(), [&](const SaleItem& i) { return i.id == itemId; });
  if (it == s.items.end()) throw ApiError(404, "Item não encontrado na venda");
  const double qty = quantityFrom(body.value("quantity", json(nullptr)), "quantity");
  const json* p = findProduct(it->productId);
  // Checked in the warehouse recorded on the line when it was added.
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
  // Removing the last line is allowed and leaves the status as it is, even PRE_SALE; finalize
  // refuses a sale without items.
  s.items.erase(it);
  recompute(s);
  return saleJson(s);
}

// An empty customerId removes the customer. Otherwise the customer must belong to the sale's
// company. Prices do not depend on the customer, so no recompute is needed.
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
  // Ids are gathered in a local list and replace the sale's sellers only after all have passed, so
  // one bad id leaves the previous list as it was. An empty array clears the sellers.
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

// The reason is optional here, in contrast to cancel; a blank one is shown as null.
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
  // A suspended sale can outlast its cash session, and taking it up again after the session closed
  // would leave a draft that finalize refuses.
  if (cash_.at(s.cashSessionId).status != "OPEN") throw ApiError(409, "O caixa desta venda está fechado");
  // Recovery leads to DRAFT even if the sale was a PRE_SALE when suspended, so the mark has to be
  // set again.
  s.status = "DRAFT";
  s.updatedAt = isoNow();
  return saleJson(s);
}

// Needs at least one item. Marking a sale that is already PRE_SALE succeeds and only refreshes
// updatedAt.
json Sim::preSale(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  Sale& s = openSaleOr409(saleId);
  if (s.items.empty()) throw ApiError(422, "Inclua itens antes de marcar a pré-venda");
  s.status = "PRE_SALE";
  s.updatedAt = isoNow();
  return saleJson(s);
}

// Works in two phases: it parses and checks all rows into local variables, then debits the
// customer's balances and stores the payments. A failed check therefore leaves both sale and
// customer unchanged. With online false, store credit and signed account are refused, but cash
// tendered below the amount is accepted.
void Sim::validatePayments(Sale& s, const json& payments, bool online) {
  // A sale whose total is zero (a full discount) is finalised with an empty payments list.
  if (!payments.is_array() || (payments.empty() && s.total > 0)) throw ApiError(422, "Informe os pagamentos da venda");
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
    // Numeric amounts are summed as sent, including any fraction of a cent, while amounts sent as
    // text use the parsed cents: "50.00" adds 5000 / 100 = 50.
    paid += amount.is_number() ? static_cast<long double>(amount.get<double>()) : static_cast<long double>(p.amount) / 100.0L;
    p.reference = str(row, "reference");
    p.metadata = row.contains("metadata") && row["metadata"].is_object() ? row["metadata"] : json::object();
    p.idempotencyKey = str(row, "idempotencyKey");
    if (p.method == "CASH") {
      const std::optional<Cents> tendered = optionalMoney(row, "tenderedAmount", "o valor recebido (tenderedAmount)");
      // Without a tendered value the cash is taken as exact, giving no change. For an amount of
      // 4700 cents and 5000 tendered, the change is 300.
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
    // Summed over all rows because a method may appear several times: two signed rows of 60.00
    // must not both pass against a limit of 100.00.
    if (p.method == "SIGNED_ACCOUNT") signedAccount += p.amount;
    if (p.method == "STORE_CREDIT") storeCredit += p.amount;
    rows.push_back(std::move(p));
  }
  // Differences below one cent are tolerated. For a total of 100.00, payments of 99.995 pass and
  // 99.99 fails, since 0.01 is above 0.009.
  if (std::fabs(static_cast<double>(paid - static_cast<long double>(s.total) / 100.0L)) > 0.009 + 1e-9)
    throw ApiError(422, "Os pagamentos (" + brl(roundCents(paid)) + ") devem corresponder ao total da venda (" + brl(s.total) + ")");
  // Points into the stored customer data, so the writes at the end change the real balances.
  json* customer = s.customerId.empty() ? nullptr : findCustomer(s.customerId);
  // Stays null unless a signed account is used, which is why the debit below needs only to test
  // this pointer.
  json* limit = nullptr;
  if (signedAccount > 0) {
    if (!customer || !(*customer)["user"].is_object() || str((*customer)["user"], "status") != "ACTIVE")
      throw ApiError(422, "Conta assinada exige selecionar um cliente vinculado a usuário ativo.");
    // Takes the first active limit for the sale's company; later ones are not tried, even if they
    // have more available.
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

// Applies the sale's quantities to stock: direction -1 takes goods out, +1 would put them back. A
// line without a warehouse falls back to that of the sale's cash session.
void Sim::moveStock(const Sale& s, int direction) {
  for (const SaleItem& i : s.items) {
    std::string wh = i.warehouseId;
    if (wh.empty() && cash_.count(s.cashSessionId)) wh = cash_.at(s.cashSessionId).warehouseId;
    stock_[stockKey(wh, i.productId, i.variantId)] += direction * i.quantity;
  }
  // Raised once per call, not per line, just as createReturn does after changing stock.
  ++stockVersion_;
}

// Closes the sale in a fixed order: replay check, state checks, payments, status, optional fiscal
// record, stock, answer. The replay check must precede the status check, or a repeated successful
// request would get 409 instead of its answer.
json Sim::finalize(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("sale.finalize", key, saleId, body)) return *prior;
  Sale& s = saleOr404(saleId);
  if (s.status == "FINALIZED") throw ApiError(409, "Venda já finalizada");
  if (s.status != "DRAFT" && s.status != "PRE_SALE") throw ApiError(409, "Esta venda não está aberta para pagamento.");
  if (s.items.empty()) throw ApiError(422, "Inclua itens antes de finalizar");
  if (cash_.at(s.cashSessionId).status != "OPEN") throw ApiError(409, "O caixa desta venda não está aberto");
  // Last of the checks because it debits customer balances when it succeeds; a later refusal would
  // leave them charged for an unfinished sale.
  validatePayments(s, body.value("payments", json(nullptr)), true);
  s.status = "FINALIZED";
  s.finalizedAt = isoNow();
  s.updatedAt = s.finalizedAt;
  // Issued once the status and time are set and before the answer is built, so the answer carries
  // the fiscal data.
  if (body.value("issueFiscal", false)) s.fiscal = issueFiscal(s);
  moveStock(s, -1);
  json answer = saleJson(s);
  remember("sale.finalize", key, saleId, body, answer);
  return answer;
}

// Works for draft, pre-sale and suspended sales and does not ask for an open cash session. There
// is no stock or balance to undo, because only finalisation changes those.
json Sim::cancel(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  if (auto prior = idempotentAnswer("sale.cancel", key, saleId, body)) return *prior;
  Sale& s = saleOr404(saleId);
  const std::string reason = trim(str(body, "reason"));
  if (reason.size() < 3) throw ApiError(422, "Informe o motivo do cancelamento");
  if (s.status == "FINALIZED") throw ApiError(409, "Venda finalizada não pode ser cancelada; use troca ou devolução");
  if (s.status == "CANCELLED") throw ApiError(409, "Venda já cancelada");
  s.status = "CANCELLED";
  s.cancelReason = reason;
  s.cancelledAt = isoNow();
  // Copied from cancelledAt so that both fields show the same instant instead of two clock
  // readings.
  s.updatedAt = s.cancelledAt;
  json answer = saleJson(s);
  remember("sale.cancel", key, saleId, body, answer);
  return answer;
}

// ---- routes ------------------------------------------------------------------------------------

void registerSaleRoutes(Routes& routes) {
  // The handlers hold the simulator by reference, so it must outlive the routes. Each path group
  // stops at the next slash: group 1 is the sale id and, on the item routes, group 2 is the item
  // id.
  Sim& sim = routes.sim;
  routes.post("/api/pos/sales", [&sim](auto&, auto& c, auto& b) { return sim.createSale(c, b); });
  routes.get("/api/pos/sales", [&sim](auto& r, auto& c, auto&) {
    return sim.sales(c, r.get_param_value("businessUnitId"), r.get_param_value("status"));
  });
  routes.get(R"(/api/pos/sales/([^/]+))", [&sim](auto& r, auto& c, auto&) { return sim.sale(c, pathParam(r, 1)); });
  routes.post(R"(/api/pos/sales/([^/]+)/items)", [&sim](auto& r, auto& c, auto& b) { return sim.addItem(c, pathParam(r, 1), b); });
  routes.patch(R"(/api/pos/sales/([^/]+)/items/([^/]+))",
               [&sim](auto& r, auto& c, auto& b) { return sim.updateItem(c, pathParam(r, 1), pathParam(r, 2), b); });
  routes.del(R"(/api/pos/sales/([^/]+)/items/([^/]+))",
             [&sim](auto& r, auto& c, auto&) { return sim.removeItem(c, pathParam(r, 1), pathParam(r, 2)); });
  routes.patch(R"(/api/pos/sales/([^/]+)/customer)", [&sim](auto& r, auto& c, auto& b) { return sim.setCustomer(c, pathParam(r, 1), b); });
  routes.put(R"(/api/pos/sales/([^/]+)/sellers)", [&sim](auto& r, auto& c, auto& b) { return sim.setSellers(c, pathParam(r, 1), b); });
  routes.post(R"(/api/pos/sales/([^/]+)/suspend)", [&sim](auto& r, auto& c, auto& b) { return sim.suspend(c, pathParam(r, 1), b); });
  routes.post(R"(/api/pos/sales/([^/]+)/recover)", [&sim](auto& r, auto& c, auto&) { return sim.recover(c, pathParam(r, 1)); });
  routes.post(R"(/api/pos/sales/([^/]+)/pre-sale)", [&sim](auto& r, auto& c, auto&) { return sim.preSale(c, pathParam(r, 1)); });
  routes.post(R"(/api/pos/sales/([^/]+)/finalize)", [&sim](auto& r, auto& c, auto& b) { return sim.finalize(c, pathParam(r, 1), b); });
  routes.post(R"(/api/pos/sales/([^/]+)/cancel)", [&sim](auto& r, auto& c, auto& b) { return sim.cancel(c, pathParam(r, 1), b); });
}

}  // namespace erpsim
