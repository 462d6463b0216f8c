// Fiscal documents: the NFC-e request of a sale (outcome set by the control switch) and the sale's
// receipt: DANFC-e (PDF and PNG) for an authorised NFC-e, a non-fiscal text document otherwise.
#include <cstdio>

#include "danfce.hpp"
#include "pin_hash.hpp"
#include "sim_internal.hpp"

namespace erpsim {

// Builds the request and returns it without storing it in the sale. It takes no lock although it
// advances the shared counter, so the caller must already hold mu_.
FiscalRequest Sim::issueFiscal(Sale& s) {
  const json& bu = businessUnitOr404(s.businessUnitId);
  const json& company = *findCompany(str(bu, "companyId"));
  FiscalRequest f;
  f.id = randomUuid();
  // Advances whatever the outcome, so a pending or rejected request also uses up a number.
  ++fiscalCounter_;
  f.series = data_["fiscal"].value("series", std::string("1"));
  f.number = std::to_string(fiscalCounter_);
  f.requestedAt = isoNow();
  // Access key: cUF AAMM CNPJ mod(65) série nNF tpEmis cNF and the mod-11 check digit.
  char body[64];
  const std::string now = isoNow();
  // With a 14-digit CNPJ, a series of up to three digits and a number of up to nine, this gives 43
  // digits, and the check digit makes 44. Year and month are cut from the ISO date: "2031-04-..."
  // gives "31" and "04". An empty state code falls back to 35.
  std::snprintf(body, sizeof body, "%02d%s%s%s65%03d%09lld1%08lld", std::stoi(str(company, "stateCode").empty() ? "35" : str(company, "stateCode")),
                now.substr(2, 2).c_str(), now.substr(5, 2).c_str(), digitsOf(str(company, "cnpj")).c_str(), std::stoi(f.series),
                fiscalCounter_, (fiscalCounter_ * 7919 + 12345) % 100000000);
  std::string key = body;
  // Weights run 2 to 9 from the rightmost digit and then start again at 2. A remainder of 0 or 1
  // gives check digit 0; a remainder of 4 gives 7.
  int sum = 0, weight = 2;
  for (auto it = key.rbegin(); it != key.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int dv = sum % 11 < 2 ? 0 : 11 - sum % 11;
  f.accessKey = key + std::to_string(dv);
  // The part before "?p=" is what the DANFC-e prints as the consultation address, so the base URL
  // must not contain a '?' of its own.
  f.qrCodeText = data_["fiscal"].value("qrCodeBaseUrl", std::string("http://nfce.sefaz.simulada.local/consulta")) + "?p=" +
                 f.accessKey + "|2|2|1|" + randomHex(20);
  // The outcome is copied as it stands. Any value other than AUTHORIZED and PENDING gets the
  // rejection text, unless a message was set, which replaces the default in each case.
  f.status = fiscalOutcome_;
  if (f.status == "AUTHORIZED") {
    f.authorizedAt = isoNow();
    char proto[32];
    // The protocol is 1, the state code, the two-digit year and 100000000 plus the counter: state
    // 35, year 31 and counter 7 give 13531100000007.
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

json Sim::receipt(const Caller&, const std::string& saleId) {
  std::lock_guard lk(mu_);
  const Sale& s = saleOr404(saleId);
  if (s.items.empty()) throw ApiError(422, "A venda não possui itens para imprimir.");
  const json& bu = businessUnitOr404(s.businessUnitId);
  const json& company = *findCompany(str(bu, "companyId"));
  // Stays null when the sale has no customer or its id is not in the data; both cases print as an
  // unidentified consumer.
  const json* customer = nullptr;
  for (const json& cu : data_["customers"])
    if (!s.customerId.empty() && str(cu, "id") == s.customerId) customer = &cu;

  json lines = json::array();
  // Alignment and emphasis are left out of the JSON when not requested, rather than sent as null
  // or false.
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
  if (customer && !str(*customer, "document").empty()) line("CPF/CNPJ do consumidor: " + str(*customer, "document"));

  // All three conditions are needed: an authorised NFC-e on a sale that is not finalised still
  // gives the non-fiscal document.
  const bool authorized = s.fiscal && s.fiscal->status == "AUTHORIZED" && s.status == "FINALIZED";
  if (!authorized) {
    // Only ERROR is announced as a fiscal problem; other states read as in progress. A sale
    // without a fiscal request gets just the line below.
    if (s.fiscal) line(s.fiscal->status == "ERROR" ? "NFC-e COM PENDÊNCIA FISCAL" : "NFC-e EM PROCESSAMENTO", "CENTER", true);
    line("DOCUMENTO SEM VALOR FISCAL", "CENTER");
    return {{"title", "COMPROVANTE NÃO FISCAL"}, {"fiscal", false}, {"cut", true}, {"lines", lines}};
  }
  const FiscalRequest& f = *s.fiscal;
  line("NFC-e nº " + f.number + " Série " + f.series, "CENTER", true);
  line("Chave de acesso: " + groupedAccessKey(f.accessKey), "CENTER");
  line("Protocolo " + f.protocol, "CENTER");

  // The drawing is made once per sale and reused, while the text lines above are rebuilt on each
  // call. A change to the data after the first receipt therefore shows in the lines but not in the
  // graphic.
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
    // Promotions and the manual discount are shown as one sum, as in the text lines.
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
    // Every environment other than PRODUCAO prints the notice that the document has no fiscal
    // value.
    d.homologation = str(data_["fiscal"], "environment") != "PRODUCAO";
    const DanfceImage img = renderDanfce(d);
    // Reached only if rendering did not throw, so a failure leaves nothing cached and the next
    // request tries again. The pair holds the PDF first and the PNG second, the order the reply
    // reads them in.
    cached = receiptCache_.emplace(s.id, std::make_pair(base64Encode(img.pdf), base64Encode(img.png))).first;
  }
  return {{"title", "DANFC-e · NFC-e nº " + f.number},
          {"fiscal", true},
          {"cut", true},
          {"qrCode", f.qrCodeText},
          {"lines", lines},
          {"graphic", {{"kind", "DANFCE_80MM"}, {"pdfBase64", cached->second.first}, {"pngBase64", cached->second.second}}}};
}

// ---- routes ------------------------------------------------------------------------------------

void registerFiscalRoutes(Routes& routes) {
  Sim& sim = routes.sim;
  routes.get(R"(/api/pos/sales/([^/]+)/receipt)", [&sim](auto& r, auto& c, auto&) { return sim.receipt(c, pathParam(r, 1)); });
}

}  // namespace erpsim
