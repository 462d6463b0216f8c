// The catalogue: products with their barcodes, variants and prices, and the product search by
// code (barcode or SKU, exact) and by name (case and accents ignored: "feijao" finds "Feijão").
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

// Lower case without the accents of Portuguese (and the other Latin-1 letters): "Feijão Açúcar" ->
// "feijao acucar". Letters without a plain base (æ, ð, þ) stay as they are.
std::string foldPt(const std::string& text) {
  // The base letter of U+00E0..U+00FF (second byte 0xA0..0xBF after 0xC3), 0 where there is none.
  static constexpr char kBase[32] = {'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
                                     0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y'};
  const std::string lower = lowerPt(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(lower[i]);
    if (c == 0xC3 && i + 1 < lower.size()) {
      const unsigned char d = static_cast<unsigned char>(lower[i + 1]);
      if (d >= 0xA0 && d <= 0xBF && kBase[d - 0xA0] != 0) {
        out += kBase[d - 0xA0];
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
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
  const std::string needle = foldPt(trim(query));
  // The terminal sends the code form of what the operator typed (no whitespace at all), so "Camiseta Básica"
  // arrives as "CamisetaBásica": names are also matched with their whitespace removed.
  const std::string compactNeedle = foldPt(code);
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
    else if (byName.size() < 50 && (foldPt(str(p, "name")).find(needle) != std::string::npos ||
                                    (!compactNeedle.empty() && foldPt(codeForm(str(p, "name"))).find(compactNeedle) != std::string::npos)))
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
