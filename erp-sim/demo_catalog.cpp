// The generated catalogue of --catalogue-size: products with EAN-13 codes in the in-store 2xx
// range and customers with valid CPFs, for scale tests.
#include <cstdio>

#include "sim_internal.hpp"

namespace erpsim {
namespace {

// body12 must hold at least 12 digits. Weights alternate 1 and 3 from the left: "200000000001"
// sums to 2 * 1 + 1 * 3 = 5, so the check digit is 5. The outer % 10 turns a result of 10 into 0.
std::string ean13(const std::string& body12) {
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += (body12[i] - '0') * (i % 2 ? 3 : 1);
  return body12 + std::to_string((10 - sum % 10) % 10);
}

std::string cpfFrom(long long base) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09lld", base % 1000000000LL);
  std::string d = buf;
  // The second pass also covers the first check digit. For 700000013 the sums are 79 and 108,
  // giving digits 9 and 2, hence 70000001392.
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

}  // namespace

// Replaces the demo catalogue by `n` generated products (EAN-13 in the in-store 2xx range) and adds
// one generated customer per 20 products.
void applySyntheticCatalogue(json& data, int n) {
  json products = json::array();
  for (int i = 1; i <= n; ++i) {
    char id[32], sku[32], body[16], name[64], price[16];
    std::snprintf(id, sizeof id, "syn-%07d", i);
    std::snprintf(sku, sizeof sku, "SYN-%07d", i);
    // "20" plus ten padded digits gives the 12 digits ean13() expects.
    std::snprintf(body, sizeof body, "20%010d", i);
    std::snprintf(name, sizeof name, "Produto sintético %07d", i);
    // Prices repeat within 1.00 to 199.99: product 1 costs 100 + 37 = 137 cents, written "1.37".
    const Cents cents = 100 + (static_cast<Cents>(i) * 37) % 19900;
    std::snprintf(price, sizeof price, "%lld.%02lld", cents / 100, cents % 100);
    products.push_back({{"id", id}, {"sku", sku}, {"name", name}, {"category", "Sintético"}, {"type", "PRODUCT"},
                        {"baseUnitId", "un"}, {"price", price}, {"barcodes", json::array({{{"code", ean13(body)}}})},
                        {"variants", json::array()}, {"allowPosPriceOverride", false}});
  }
  data["products"] = products;
  // Emptied along with the old products, so no promotion can point to one that is gone.
  data["promotions"] = json::array();
  json& customers = data["customers"];
  const std::string companyId = data["companies"].at(0).at("id");
  // Customers are added to the existing ones, not replaced. Fewer than 20 products add none,
  // because the division rounds down.
  for (int i = 1; i <= n / 20; ++i) {
    char id[32], name[64];
    std::snprintf(id, sizeof id, "cli-syn-%06d", i);
    std::snprintf(name, sizeof name, "Cliente sintético %06d", i);
    customers.push_back({{"id", id}, {"companyId", companyId}, {"personType", "INDIVIDUAL"}, {"name", name},
                         {"document", formatCpf(cpfFrom(700000000LL + i * 13))}, {"storeCreditBalance", "0.00"},
                         {"creditLimits", json::array()}, {"user", nullptr}});
  }
}

}  // namespace erpsim
