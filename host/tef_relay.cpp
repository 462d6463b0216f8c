#include "host/tef_relay.hpp"

#include <cmath>
#include <set>

#include "platform/url.hpp"

namespace tavrin::host {
namespace {

// Decodes the code point at `i` (valid UTF-8 assumed; a stray byte counts as itself).
char32_t code_point_at(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

// A cancellation id: not empty, no "/", "?", "#" or backslash, no control character.
bool valid_cancellation_id(std::string_view id) {
  if (id.empty()) return false;
  for (size_t i = 0; i < id.size();) {
    const char32_t c = code_point_at(id, i);
    if (c == '/' || c == '?' || c == '#' || c == '\\' || is_control(c)) return false;
  }
  return true;
}

}  // namespace

nlohmann::ordered_json to_json(const LocalTefHttpResponse& r) {
  return nlohmann::ordered_json{{"status", r.status}, {"body", r.body}};
}

std::string trim_whitespace(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t next = begin;
    if (!is_unicode_whitespace(code_point_at(text, next))) break;
    begin = next;
  }
  // Scan from the front to find the last non-whitespace code point's end.
  size_t last_end = begin;
  for (size_t i = begin; i < end;) {
    const char32_t c = code_point_at(text, i);
    if (!is_unicode_whitespace(c)) last_end = i;
  }
  return std::string(text.substr(begin, last_end - begin));
}

bool valid_payment_order(std::string_view payload_json) {
  const auto order = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (order.is_discarded() || !order.is_object()) return false;
  static const std::set<std::string> keys = {"value", "command", "paymentType", "paymentMethod", "documentNumber",
                                             "paymentMethodSubType"};
  for (const auto& [key, _] : order.items())
    if (!keys.count(key)) return false;
  auto text_is = [&](const char* key, std::initializer_list<const char*> allowed) {
    auto it = order.find(key);
    if (it == order.end() || !it->is_string()) return false;
    for (const char* a : allowed)
      if (it->get_ref<const std::string&>() == a) return true;
    return false;
  };
  if (!text_is("command", {"PAYMENT"}) || !text_is("paymentMethod", {"CARD"}) ||
      !text_is("paymentMethodSubType", {"FULL_PAYMENT"}) || !text_is("paymentType", {"DEBIT", "CREDIT"}))
    return false;
  auto value = order.find("value");
  if (value == order.end() || !value->is_number()) return false;
  const double amount = value->get<double>();
  if (!std::isfinite(amount) || !(amount > 0)) return false;
  auto doc = order.find("documentNumber");
  if (doc == order.end() || !doc->is_string()) return false;
  const auto& number = doc->get_ref<const std::string&>();
  return number.size() >= 7 && number.size() <= 140 && number.rfind("TAVRIN-", 0) == 0;
}

bool local_tef_operation_allowed(std::string_view raw_method, std::string_view path,
                                 const std::optional<std::string>& payload_json) {
  std::string method = trim_whitespace(raw_method);
  for (char& ch : method)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  if (method == "GET") return path == "/health" || path == "/Client/login" || path == "/Client/response";
  if (method != "POST") return false;
  if (path == "/transactions") return true;
  if (path == "/Client/request") return payload_json && valid_payment_order(*payload_json);
  constexpr std::string_view prefix = "/transactions/", suffix = "/cancel";
  if (path.size() >= prefix.size() + suffix.size() && path.substr(0, prefix.size()) == prefix &&
      path.substr(path.size() - suffix.size()) == suffix)
    return valid_cancellation_id(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
  return false;
}

Result<std::string> normalize_local_tef_endpoint(std::string_view endpoint) {
  const auto url = platform::parse_url(trim_whitespace(endpoint));
  if (!url) return fail(kTefEndpointInvalid);
  if (url->scheme != "http") return fail(kTefEndpointNotHttp);
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment || url->port == 0)
    return fail(kTefEndpointInvalid);
  if (url->host != "localhost" && url->host != "127.0.0.1" && url->host != "[::1]") return fail(kTefEndpointNotLocal);
  std::string href = url->href();
  while (!href.empty() && href.back() == '/') href.pop_back();
  return href;
}

Result<LocalTefHttpResponse> local_tef_request(const LocalTefRequest& request) {
  if (!local_tef_operation_allowed(request.method, request.path, request.payload_json))
    return fail(kTefOperationRefused);
  auto endpoint = normalize_local_tef_endpoint(request.endpoint);
  if (!endpoint) return fail(endpoint.error());
  return fail(kTefConnectorUnavailable);
}

}  // namespace tavrin::host
