// Returns and exchanges of finalised sales: returnable quantities, the refund as store credit
// (returns) or a replacement sale (exchanges), and the stock coming back.
#include <algorithm>

#include "sim_internal.hpp"

namespace erpsim {

json Sim::createReturn(const Caller&, const std::string& saleId, const json& body) {
  std::lock_guard lk(mu_);
  const std::string key = requireKey(body);
  // The replay check comes before the sale is examined: repeating a request that already succeeded
  // must give the stored answer, whereas running it again would find fewer units left to return.
  if (auto prior = idempotentAnswer("sale.return", key, saleId, body)) return *prior;
  Sale& s = saleOr404(saleId);
  if (s.status != "FINALIZED") throw ApiError(409, "Somente vendas finalizadas aceitam troca ou devolução");
  const std::string type = str(body, "type");
  if (type != "RETURN" && type != "EXCHANGE") throw ApiError(422, "Tipo de operação inválido");
  const std::string refund = str(body, "refundMethod");
  // The refund method follows from the type: RETURN pays STORE_CREDIT, EXCHANGE pays NONE because
  // the replacement sale takes its place.
  if ((type == "RETURN" && refund != "STORE_CREDIT") || (type == "EXCHANGE" && refund != "NONE"))
    throw ApiError(422, "Forma de reembolso inválida para esta operação");
  const std::string reason = trim(str(body, "reason"));
  if (reason.size() < 3) throw ApiError(422, "Informe o motivo (mínimo de 3 caracteres)");
  if (type == "RETURN" && s.customerId.empty())
    throw ApiError(422, "A venda precisa ter um cliente identificado para receber o crédito.");
  const std::string replacement = str(body, "replacementSaleId");
  if (type == "EXCHANGE") {
    // The replacement must be another finalised sale. The customer has to match only when the
    // original sale has one; an anonymous sale accepts any finalised replacement.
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
  // A line is credited what it is worth with everything returned so far, this return included, less what it
  // was worth before (final total × quantity ÷ quantity sold each time), and the sale's manual discount is
  // shared the same way: returns of a line in parts never credit more than was paid for it.
  const auto worth = [](const SaleItem& i, double upTo) -> Cents {
    return i.quantity > 0 ? scaleCents(i.finalTotal, std::min(upTo, i.quantity), i.quantity) : 0;
  };
  // Quantities already returned per line, summed over completed returns. Reading a line that is
  // absent yields zero, which the lookups below rely on.
  std::map<std::string, double> returnedBefore;
  for (const SaleReturn& r : s.returns)
    if (r.status == "COMPLETED")
      for (const auto& [id, rq] : r.items) returnedBefore[id] = decimalSum(returnedBefore[id], rq);
  Cents grossBefore = 0;
  for (const SaleItem& i : s.items) grossBefore += worth(i, returnedBefore[i.id]);
  Cents gross = 0;
  // Quantities accepted from earlier rows of this same request, so that one line listed twice
  // cannot pass its limit. With 3 sold and 1 returned before, two rows of 1 pass and a third finds
  // 0 available.
  std::map<std::string, double> asked;
  for (const json& row : body["items"]) {
    const std::string itemId = str(row, "saleItemId");
    auto it = std::find_if(s.items.begin(), s.items.end(), [&](const SaleItem& i) { return i.id == itemId; });
    if (it == s.items.end()) throw ApiError(404, "Item " + itemId + " não pertence à venda");
    const double q = quantityFrom(row.value("quantity", json(nullptr)), "quantity");
    const double returned = decimalSum(returnedBefore[itemId], asked[itemId]);
    const double returnable = std::max(0.0, decimalSum(it->quantity, -returned));
    if (q > returnable + 1e-9)
      throw ApiError(422, "Quantidade a devolver de " + it->name + " acima do disponível (" + decimalText(returnable) + ")");
    asked[itemId] = decimalSum(asked[itemId], q);
    ret.items.emplace_back(itemId, q);
    // Differences between running values add up without drift: once the whole line is back, the
    // credits sum to its final total, however the parts were rounded.
    gross += worth(*it, decimalSum(returned, q)) - worth(*it, returned);
  }
  const Cents base = s.originalSubtotal - s.promotionDiscount;
  // Spreads the sale's manual discount over the returned value. With a base of 10000 cents and a
  // total of 9000, returning 5000 gives 4500, and returning the other 5000 gives 9000 - 4500 =
  // 4500. A base of zero gives zero.
  const auto share = [&](Cents cents) -> Cents {
    return base > 0 ? scaleCents(cents, static_cast<double>(s.total), static_cast<double>(base)) : 0;
  };
  ret.amount = share(grossBefore + gross) - share(grossBefore);
  // The row checks are finished before this first change to stored data. An exchange still records
  // its amount but leaves the customer's credit alone.
  if (type == "RETURN") {
    json* cu = findCustomer(s.customerId);
    (*cu)["storeCreditBalance"] = moneyText(moneyFrom((*cu)["storeCreditBalance"], "crédito") + ret.amount);
  }
  // Goods go back to the warehouse recorded on the sold line, for returns and exchanges alike.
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
  // Stored under the same operation name, key, sale id and body that the replay check at the top
  // uses.
  remember("sale.return", key, saleId, body, answer);
  return answer;
}

// ---- routes ------------------------------------------------------------------------------------

void registerReturnRoutes(Routes& routes) {
  // The handler captures the simulator object itself, so it stays valid after this function
  // returns, for as long as that object lives.
  Sim& sim = routes.sim;
  routes.post(R"(/api/pos/sales/([^/]+)/returns)", [&sim](auto& r, auto& c, auto& b) { return sim.createReturn(c, pathParam(r, 1), b); });
}

}  // namespace erpsim
