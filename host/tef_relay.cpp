/*
 * Decides whether a request may reach the local integrator and, if so, passes it to the supplied
 * forwarder. local_tef_request is the entry: it looks for repeated keys in a payment order,
 * matches method, path and payload against the fixed list, normalises the endpoint and only then
 * calls forward. The first failing step ends the run with its own message, and nothing is kept
 * between calls.
 */
#include "host/tef_relay.hpp"

#include <cmath>
#include <set>
#include <vector>

#include "base/text.hpp"

namespace tavrin::host {
namespace {

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

// A cancellation id: not empty, not a dot segment ("." or ".." would move the request to another
// path), no "/", "?", "#" or backslash, no control character.
bool valid_cancellation_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // next_code_point moves i forward. Whole code points are tested because U+0080 to U+009F take
  // two bytes in UTF-8, so testing single bytes would misjudge them.
  for (size_t i = 0; i < id.size();) {
    const char32_t c = next_code_point(id, i);
    if (c == '/' || c == '?' || c == '#' || c == '\\' || is_control(c)) return false;
  }
  return true;
}

// Whitespace trimmed, ASCII letters upper-cased.
std::string normalized_method(std::string_view raw_method) {
  std::string method = trim_whitespace(raw_method);
  for (char& ch : method)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return method;
}

}  // namespace

nlohmann::ordered_json to_json(const LocalTefHttpResponse& r) {
  return nlohmann::ordered_json{{"status", r.status}, {"body", r.body}};
}

std::optional<std::string> first_repeated_key(std::string_view json_text) {
  // One set of keys per object still open, innermost last, so equal keys count as repeated only
  // within the same object: {"a":{"b":1},"b":2} repeats nothing, while {"a":1,"a":2} gives "a".
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  using Event = nlohmann::json::parse_event_t;
  const nlohmann::json::parser_callback_t note_keys = [&](int, Event event, nlohmann::json& parsed) {
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == Event::key && !open_objects.empty() && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(key).second && !repeated) repeated = key;
    }
    // Keeps every value, so a discarded result below can only mean that the text failed to parse.
    return true;
  };
  const auto parsed = nlohmann::json::parse(json_text, note_keys, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return repeated;
}

std::string payment_order_repeated_key_message(const std::string& key) {
  return "Ordem de pagamento recusada: o campo \"" + key + "\" aparece mais de uma vez";
}

bool valid_payment_order(std::string_view payload_json) {
  // Has to read the raw text: in the parsed object below, equal keys are already merged into one.
  if (first_repeated_key(payload_json)) return false;
  const auto order = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (order.is_discarded() || !order.is_object()) return false;
  static const std::set<std::string> keys = {"value", "command", "paymentType", "paymentMethod", "documentNumber",
                                             "paymentMethodSubType"};
  // Refuses unknown keys; the checks below demand each of the six, and together they make the set
  // exact.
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
  // Sizes are in bytes, and rfind from position 0 tests the start only.
  return number.size() >= 7 && number.size() <= 140 && number.rfind("TAVRIN-", 0) == 0;
}

bool valid_transaction_body(std::string_view payload_json) {
  if (payload_json.size() > kTefTransactionBodyLimit) return false;
  const auto body = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  return !body.is_discarded() && body.is_object();
}

bool local_tef_operation_allowed(std::string_view raw_method, std::string_view path,
                                 const std::optional<std::string>& payload_json) {
  const std::string method = normalized_method(raw_method);
  if (method == "GET") return path == "/health" || path == "/Client/login" || path == "/Client/response";
  if (method != "POST") return false;
  if (path == "/transactions") return payload_json && valid_transaction_body(*payload_json);
  if (path == "/Client/request") return payload_json && valid_payment_order(*payload_json);
  constexpr std::string_view prefix = "/transactions/", suffix = "/cancel";
  // The length test keeps prefix and suffix from sharing a slash: "/transactions/cancel" has 20
  // characters, fewer than 14 + 7, and is refused before the subtraction below could wrap.
  // "/transactions//cancel" has 21 and leaves an empty id, which valid_cancellation_id refuses.
  if (path.size() >= prefix.size() + suffix.size() && path.substr(0, prefix.size()) == prefix &&
      path.substr(path.size() - suffix.size()) == suffix)
    return valid_cancellation_id(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
  return false;
}

Result<LocalTefHttpResponse> local_tef_request(const LocalTefRequest& request, const TefForwarder& forward) {
  // valid_payment_order would refuse this too, but with the general message; looking here first
  // lets the answer name the key.
  if (request.path == "/Client/request" && request.payload_json && normalized_method(request.method) == "POST")
    if (auto key = first_repeated_key(*request.payload_json)) return fail(payment_order_repeated_key_message(*key));
  if (!local_tef_operation_allowed(request.method, request.path, request.payload_json))
    return fail(kTefOperationRefused);
  TAVRIN_TRY_ASSIGN(auto endpoint, platform::normalize_local_tef_endpoint(request.endpoint));
  // Tested after the checks, so a build with no connector still answers a bad request with its
  // specific refusal.
  if (!forward) return fail(kTefConnectorUnavailable);
  // The forwarder gets a copy with the normalised method (" post " becomes "POST"), the form the
  // check accepted; the caller's request stays as it was.
  LocalTefRequest checked = request;
  checked.method = normalized_method(request.method);
  return forward(endpoint, checked);
}

}  // namespace tavrin::host
