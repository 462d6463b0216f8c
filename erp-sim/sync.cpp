// The offline snapshot a terminal downloads and the sync batch protocol its outbox speaks: per
// device ordering by sequence, idempotency keys, application of each event type, reprocessing.
#include <algorithm>
#include <cstdlib>

#include "sim_internal.hpp"

namespace erpsim {

// ---- snapshot ----------------------------------------------------------------------------------

json Sim::syncBootstrap(const Caller& c, const std::string& terminalId) {
  // Held until the document is complete, so that stock, stock version and cash session all
  // describe the same moment.
  std::lock_guard lk(mu_);
  json* bu = nullptr;
  json& t = terminalOr404(terminalId, &bu);
  // Refuses only when both sides name a device and the names differ. A caller without a device id,
  // or a terminal not yet bound to one, passes.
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
  // The promotions the ERP prices with, so that a line it priced keeps its rule while the terminal is offline.
  json promotions = json::array();
  // Data without promotions gives an empty list. Within a promotion, a missing percentage counts
  // as 0 and a missing minimum quantity as 1.
  for (const json& promo : data_.value("promotions", json::array()))
    promotions.push_back({{"id", str(promo, "id")}, {"name", str(promo, "name")}, {"productId", str(promo, "productId")},
                          {"percentage", promo.value("percentage", 0.0)}, {"minQuantity", promo.value("minQuantity", 1.0)}});
  doc["promotions"] = std::move(promotions);
  doc["policy"] = (*bu)["policy"];
  doc["permissions"] = user.value("permissions", json::array());
  json customers = json::array();
  // Customers are narrowed to the company of the terminal's unit, whereas the products above go
  // out unfiltered.
  for (const json& cu : data_["customers"])
    if (str(cu, "companyId") == str(company, "id")) customers.push_back(customerJson(cu));
  doc["customers"] = std::move(customers);
  json users = json::array();
  // Seller ids that match no user are skipped, so the list can be shorter than sellerIds.
  for (const json& id : (*bu)["sellerIds"])
    if (const json* u = findUser(id.get<std::string>()))
      users.push_back({{"id", str(*u, "id")}, {"email", str(*u, "email")}, {"name", str(*u, "name")}});
  doc["users"] = std::move(users);
  json approvers = json::array();
  // at() throws when an approver has no entry in approverHashes_, so the map must cover every
  // approver in the data. applySaleCompleted checks the authorizer of a discount against the same
  // map.
  for (const json& a : data_["discountApprovers"])
    approvers.push_back({{"id", str(a, "id")}, {"name", str(a, "name")}, {"pinHash", approverHashes_.at(str(a, "id"))}});
  doc["discountApprovers"] = std::move(approvers);
  json inventory = json::array();
  // One row per warehouse and variant: two warehouses and a product with three variants give six
  // rows. A product without variants gets one row per warehouse, with no variantId.
  for (const json& w : (*bu)["warehouses"])
    for (const json& p : data_["products"]) {
      auto add = [&](const std::string& variantId) {
        json row = {{"warehouseId", str(w, "id")}, {"productId", str(p, "id")}};
        if (!variantId.empty()) row["variantId"] = variantId;
        row["businessUnitId"] = str(*bu, "id");
        row["available"] = decimalText(stock_[stockKey(str(w, "id"), str(p, "id"), variantId)]);
        // All rows carry the same number: the version belongs to the stock as a whole, not to a
        // single row.
        row["version"] = stockVersion_;
        inventory.push_back(std::move(row));
      };
      if (p["variants"].empty()) add("");
      for (const json& v : p["variants"]) add(str(v, "id"));
    }
  doc["inventory"] = std::move(inventory);
  doc["context"] = contextJson(*bu, t, company);
  CashSession* open = openCashOf(terminalId);
  // The key is present even when no session is open, with null as its value.
  doc["currentCash"] = open ? cashJson(*open) : json(nullptr);
  return doc;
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
  // One lock covers the whole batch, so no other operation that takes it can run between two
  // events. Events are handled in the order of the list, and answers are added in that order.
  std::lock_guard lk(mu_);
  if (!body.is_object() || !body.contains("events") || !body["events"].is_array())
    throw ApiError(400, "Informe a lista de eventos (events)");
  const json& events = body["events"];
  // Refused before the first event is looked at, so an oversized batch changes nothing. Fifty
  // events still pass.
  if (events.size() > 50) throw ApiError(413, "Lote acima de 50 eventos");
  json results = json::array();
  for (const json& ev : events) {
    const std::string eventId = str(ev, "eventId");
    // Adds the result of the current event. A null code or an empty message becomes JSON null, so
    // both keys are always present in the answer.
    auto answer = [&](const std::string& status, bool retryable, const char* code, const std::string& message) {
      json r = {{"eventId", eventId}, {"status", status}, {"retryable", retryable}};
      r["conflictCode"] = code ? json(code) : json(nullptr);
      r["message"] = message.empty() ? json(nullptr) : json(message);
      results.push_back(std::move(r));
    };
    const std::string key = str(ev, "idempotencyKey");
    const std::string deviceId = str(ev, "deviceId");
    // An entry that is not an object also ends here, because str gives "" for it. Nothing is
    // recorded and no sequence is settled, since the event cannot be tied to a device reliably.
    if (eventId.empty() || key.empty() || deviceId.empty() || str(ev, "eventType").empty()) {
      answer("REJECTED", false, "INVALID_EVENT", "Evento sem identificador, chave, dispositivo ou tipo");
      continue;
    }
    // A missing or invalid sequence is only noted here, as 0. It is refused further down, and only
    // for events that are not resends.
    const bool hasSequence = ev.contains("sequence") && ev["sequence"].is_number_integer() && ev["sequence"].get<long long>() >= 1;
    const long long seq = hasSequence ? ev["sequence"].get<long long>() : 0;
    // A reference into the map, so assigning to it moves the device's position. A device seen for
    // the first time starts at 0 and is expected to send sequence 1.
    long long& settled = deviceSequence_[deviceId];

    if (auto f = forced_.find(eventId); f != forced_.end()) {
      // Copied because the entry may be erased on the next line, once its remaining uses run out.
      // Forced outcomes come before all checks below, including the one for duplicates.
      ForcedOutcome fo = f->second;
      if (--f->second.remaining <= 0) forced_.erase(f);
      const bool retry = fo.status == "RETRY";
      // Only a forced refusal leaves a record. Other forced outcomes settle nothing, so the same
      // event meets the normal checks once the forced uses are spent.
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
    // Only an applied event counts as a duplicate. A record with status REJECTED falls through and
    // is evaluated again.
    if (prior != eventsByKey_.end() && prior->second.status == "APPLIED") {
      answer("DUPLICATE", false, nullptr, "Evento já aplicado anteriormente");
      continue;
    }
    // The same id with the same key is an ordinary resend. With another key it is refused, without
    // settling the sequence.
    if (auto byId = eventKeyById_.find(eventId); byId != eventKeyById_.end() && byId->second != key) {
      answer("REJECTED", false, "EVENT_ID_REUSED", "Identificador de evento já utilizado com outra chave");
      continue;
    }
    // Nothing is settled or recorded, so the device can send the same event unchanged once the
    // terminal exists.
    if (!findTerminal(str(ev, "terminalId"))) {
      answer("RETRY", true, "TERMINAL_NOT_FOUND", "Terminal não encontrado");
      continue;
    }
    const bool resend = prior != eventsByKey_.end();  // a rejected event sent again after reprocessing
    // The place of a refused event is normally settled already. If sequence 4 was refused and the
    // device has since reached 6, the checks below would turn every resend of 4 into
    // SEQUENCE_REUSED.
    if (!resend) {
      if (!hasSequence) {
        answer("REJECTED", false, "INVALID_EVENT", "Sequência do evento inválida");
        continue;
      }
      // With 4 settled, 4 or lower is refused here, 5 goes on, and 6 is answered OUT_OF_ORDER
      // while 5 is awaited. Neither of the two refusals moves the position.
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
    // Starts as APPLIED and changes only when an ApiError is caught. A DUPLICATE outcome from
    // applyEvent, such as a known sale under a new key, is therefore recorded as applied and
    // settles its sequence.
    AppliedEvent rec{eventId, str(ev, "eventType"), deviceId, str(ev, "terminalId"), key, isoNow(), "APPLIED", seq};
    try {
      json outcome = applyEvent(ev, c);
      const std::string status = outcome.value("status", std::string("APPLIED"));
      answer(status, false, nullptr, str(outcome, "message"));
    } catch (const ApiError& e) {
      // Only ApiError becomes a refusal. Any other exception leaves the method before this event
      // is settled or recorded, while earlier events of the batch stay applied.
      rec.status = "REJECTED";
      answer("REJECTED", false, "VALIDATION", e.what());
    }
    // A resend must not write here: with 6 settled, accepting an old 4 would set the device back
    // and reopen 5 and 6.
    if (!resend) settled = seq;
    // Replaces an earlier refusal, so a resend that succeeds is answered DUPLICATE the next time.
    eventsByKey_[key] = rec;
    eventKeyById_[eventId] = key;
  }
  // Runs after the events have taken effect, so only answers are lost and a repeated applied event
  // meets the DUPLICATE check. An empty dropEventIds_ drops every answer; otherwise only the
  // listed ids go: with {A}, a batch of A and B answers B alone. The switch lasts for one batch.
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

// Chooses the handler by event type. A refusal leaves as an ApiError, which syncEvents turns into
// REJECTED; a normal return says APPLIED or DUPLICATE. It takes no lock and relies on the one
// syncEvents holds, as do the handlers below.
json Sim::applyEvent(const json& ev, const Caller&) {
  const std::string type = str(ev, "eventType");
  if (!ev.contains("payload") || !ev["payload"].is_object()) throw ApiError(422, "Evento sem conteúdo (payload)");
  if (type == "SALE_COMPLETED") {
    const std::string saleId = str(ev["payload"], "saleId");
    // Only a finalized sale is a duplicate. A sale in another status goes on and is overwritten by
    // the offline version.
    if (auto it = sales_.find(saleId); it != sales_.end() && it->second.status == "FINALIZED")
      return {{"status", "DUPLICATE"}, {"message", "Venda já registrada"}};
    applySaleCompleted(ev);
  } else if (type == "CASH_OPENED") {
    // The id alone decides, whatever the status of the session, so a closed one is not opened
    // again.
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

// Fills a local session and stores it at the end, after every check and the parsing of the amount,
// so a refused event leaves no half-made session behind.
void Sim::applyCashOpened(const json& ev) {
  const json& p = ev["payload"];
  json* bu = nullptr;
  json& t = terminalOr404(str(ev, "terminalId"), &bu);
  const std::string id = str(p, "cashSessionId");
  if (id.empty()) throw ApiError(422, "Caixa sem identificador");
  // Keeps at most one open session per terminal on this path. A second one with a new id is
  // refused, whereas a known id was already answered as a duplicate by applyEvent.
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
  // An unknown operator does not block the event; a generic name is stored beside the id that was
  // sent.
  s.operatorName = userName(s.operatorId).empty() ? "Operador offline" : userName(s.operatorId);
  s.registerId = str(t["cashRegister"], "id");
  s.registerName = str(t["cashRegister"], "name");
  s.openedAt = str(ev, "occurredAt").empty() ? isoNow() : str(ev, "occurredAt");
  // A missing amount is passed on as null, which moneyFrom refuses. Zero is a valid opening
  // amount.
  s.opening = moneyFrom(p.value("openingAmount", json(nullptr)), "openingAmount");
  cash_[s.id] = s;
  cashOrder_.push_back(s.id);
}

void Sim::applyCashMovement(const json& ev, const std::string& type) {
  const json& p = ev["payload"];
  auto it = cash_.find(str(p, "cashSessionId"));
  if (it == cash_.end()) throw ApiError(404, "Caixa " + str(p, "cashSessionId") + " não encontrado");
  CashMovement m;
  // The event id doubles as the movement id, which ties the movement to the event that brought it.
  m.id = str(ev, "eventId");
  m.type = type;
  m.amount = moneyFrom(p.value("amount", json(nullptr)), "amount");
  // moneyFrom already refuses negatives, so this catches zero, including amounts that round to it
  // such as 0.004. The direction is carried by the type, not by the sign.
  if (m.amount <= 0) throw ApiError(422, "O valor da movimentação deve ser maior que zero");
  m.reason = str(p, "reason");
  m.createdAt = str(ev, "occurredAt").empty() ? isoNow() : str(ev, "occurredAt");
  it->second.movements.push_back(m);
}

// Builds the sale in a local object and tests it against the catalogue, the promotions and its own
// totals. This method changes the stock, the history and the sales map only at the end, so a
// refusal leaves those three as they were.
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
  // A sale may come without a session, but a named one must exist. An offline session's opening
  // event therefore has to be applied before its sales.
  if (!s.cashSessionId.empty() && !cash_.count(s.cashSessionId))
    throw ApiError(404, "Caixa " + s.cashSessionId + " não encontrado");
  s.salesChannelId = str(p, "salesChannelId");
  s.customerId = str(p, "customerId");
  if (!s.customerId.empty() && !findCustomer(s.customerId)) throw ApiError(404, "Cliente não encontrado");
  for (const json& id : p.value("sellerIds", json::array()))
    if (id.is_string()) s.sellerIds.push_back(id.get<std::string>());
  s.operatorId = str(ev, "userId");
  s.createdAt = str(ev, "occurredAt").empty() ? isoNow() : str(ev, "occurredAt");
  // The sale counts as finalized when it happened on the device, while updatedAt holds the time it
  // arrived here.
  s.finalizedAt = s.createdAt;
  s.updatedAt = isoNow();
  if (!p.contains("items") || !p["items"].is_array() || p["items"].empty()) throw ApiError(422, "Venda sem itens");
  // A line that names one of the ERP's promotions carries it as the ERP computes it at the line's quantity.
  Cents charged = 0, promotions = 0;
  for (const json& it : p["items"]) {
    SaleItem item;
    item.id = str(it, "id").empty() ? randomUuid() : str(it, "id");
    item.productId = str(it, "productId");
    const json* product = findProduct(item.productId);
    if (!product) throw ApiError(404, "Produto " + item.productId + " não encontrado");
    item.variantId = str(it, "variantId");
    // The unit, SKU and name sent by the terminal take precedence, and the catalogue only fills
    // the gaps.
    item.unitId = str(it, "unitId").empty() ? str(*product, "baseUnitId") : str(it, "unitId");
    item.warehouseId = str(it, "warehouseId");
    item.sku = str(it, "sku").empty() ? str(*product, "sku") : str(it, "sku");
    item.name = str(it, "name").empty() ? str(*product, "name") : str(it, "name");
    item.quantity = quantityFrom(it.value("quantity", json(nullptr)), "quantity");
    item.unitPrice = moneyFrom(it.value("unitPrice", json(nullptr)), "unitPrice");
    // Without an original price the unit price stands in for it, and the line shows no discount.
    item.originalUnitPrice = it.contains("originalUnitPrice") ? moneyFrom(it["originalUnitPrice"], "originalUnitPrice") : item.unitPrice;
    item.manualUnitPrice = optionalMoney(it, "manualUnitPrice", "manualUnitPrice");
    item.originalTotal = lineTotal(item.originalUnitPrice, item.quantity);
    item.finalTotal = lineTotal(item.unitPrice, item.quantity);
    // The price difference is the discount: 3 units at 9.00 instead of 10.00 give 3000 - 2700 =
    // 300 cents. A promotion replaces this figure further down.
    item.discountTotal = item.originalTotal - item.finalTotal;
    // Added before any promotion is taken off, because the sum is compared with originalSubtotal,
    // from which promotions are subtracted separately.
    charged += item.finalTotal;
    if (const std::string promotionId = str(it, "promotionId"); !promotionId.empty()) {
      static const json kNone = json::array();
      const json& known = data_.contains("promotions") ? data_["promotions"] : kNone;
      const json* promo = nullptr;
      for (const json& candidate : known)
        if (str(candidate, "id") == promotionId && str(candidate, "productId") == item.productId) promo = &candidate;
      if (!promo) throw ApiError(422, "Promoção " + promotionId + " não se aplica a " + item.name);
      // A manual price excludes the promotion, so such a line must send a discount of zero.
      // Otherwise the amounts must agree to the cent: 10% on 2 × 9.99 is 199.8, so 200 cents are
      // expected.
      const Cents expected = item.manualUnitPrice ? 0 : promotionAmount(*promo, item.originalTotal, item.quantity);
      const Cents sent = moneyFrom(it.value("discountTotal", json(0)), "discountTotal");
      if (sent != expected)
        throw ApiError(422, "Promoção de " + item.name + " inconsistente: o ERP calcula " + brl(expected) + " para " +
                                decimalText(item.quantity) + " un., a venda traz " + brl(sent));
      item.promotionId = promotionId;
      item.discountTotal = expected;
      item.finalTotal -= expected;
      promotions += expected;
    }
    s.items.push_back(item);
  }
  s.originalSubtotal = moneyFrom(p.value("originalSubtotal", json(nullptr)), "originalSubtotal");
  s.promotionDiscount = moneyFrom(p.value("promotionDiscount", json(0)), "promotionDiscount");
  s.manualDiscount = moneyFrom(p.value("manualDiscount", json(0)), "manualDiscount");
  s.total = moneyFrom(p.value("total", json(nullptr)), "total");
  // The subtotal may differ from the lines by one cent per item, the promotions not at all, and
  // the total by one cent. With three items charged at 3000, a subtotal of 3003 passes and 3004
  // does not. With subtotal 3000, promotions 200 and manual discount 100, totals from 2699 to 2701
  // pass. The expected total stops at zero when discounts exceed the subtotal.
  if (std::llabs(charged - s.originalSubtotal) > static_cast<long long>(s.items.size()) || s.promotionDiscount != promotions ||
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
    // The same discount in reais, beside amount in cents: 1250 becomes 12.5.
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
  // Must come after the count test above. Storing first would make each new sale look known, and
  // it would never enter saleOrder_.
  sales_[s.id] = s;
}

// Only the permission is checked and nothing is recorded: a rejected event sent again is evaluated
// anew, without the order check, whether or not it was reprocessed here.
json Sim::reprocess(const Caller& c, const std::string& eventId) {
  std::lock_guard lk(mu_);
  // A user without a permissions list is treated as having none and gets the 403.
  const json perms = userById(c.userId).value("permissions", json::array());
  if (std::find(perms.begin(), perms.end(), json("sync.reprocess")) == perms.end())
    throw ApiError(403, "Usuário sem permissão para reprocessar eventos");
  return {{"eventId", eventId}, {"authorized", true}, {"authorizedAt", isoNow()}};
}

// ---- routes ------------------------------------------------------------------------------------

void registerSyncRoutes(Routes& routes) {
  // The handlers capture the Sim object itself and not routes, so they do not depend on routes
  // after registration. The Sim must outlive the server that calls them.
  Sim& sim = routes.sim;
  routes.get(R"(/api/sync/bootstrap/([^/]+))", [&sim](auto& r, auto& c, auto&) { return sim.syncBootstrap(c, pathParam(r, 1)); });
  routes.post("/api/sync/events", [&sim](auto&, auto& c, auto& b) { return sim.syncEvents(c, b); });
  routes.post(R"(/api/sync/events/([^/]+)/reprocess)", [&sim](auto& r, auto& c, auto&) { return sim.reprocess(c, pathParam(r, 1)); });
}

}  // namespace erpsim
