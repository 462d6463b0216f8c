// The catalogue: products with their barcodes, variants and prices, and the product search by
// code (barcode or SKU, exact) and by name.
#include <cctype>

#include "sim_internal.hpp"

namespace erpsim {
namespace {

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

}  // namespace

const json* Sim::findProduct(const std::string& id) const {
  auto it = productIndex_.find(id);
  return it == productIndex_.end() ? nullptr : &data_["products"][it->second];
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

json Sim::searchProducts(const Caller&, const std::string& query, const std::string& businessUnitId) {
  std::lock_guard lk(mu_);
  if (!businessUnitId.empty()) businessUnitOr404(businessUnitId);
  const std::string code = codeForm(query);
  const std::string needle = lowerPt(trim(query));
  // The terminal sends the code form of what the operator typed (no whitespace at all), so "Camiseta Básica"
  // arrives as "CamisetaBásica": names are also matched with their whitespace removed.
  const std::string compactNeedle = lowerPt(code);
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
    else if (byName.size() < 50 && (lowerPt(str(p, "name")).find(needle) != std::string::npos ||
                                    (!compactNeedle.empty() && lowerPt(codeForm(str(p, "name"))).find(compactNeedle) != std::string::npos)))
      byName.push_back(productJson(p, false));
  }
  for (json& p : byName) exact.push_back(std::move(p));
  return exact;
}

// ---- routes ------------------------------------------------------------------------------------

void registerCatalogRoutes(Routes& routes) {
  Sim& sim = routes.sim;
  routes.get("/api/pos/products/search", [&sim](auto& r, auto& c, auto&) {
    return sim.searchProducts(c, r.get_param_value("query"), r.get_param_value("businessUnitId"));
  });
}

}  // namespace erpsim
