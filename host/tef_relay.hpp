#pragma once
// The local TEF relay: accepts only the fixed list of operations towards an HTTP address on this
// computer, then hands the request to the build's native connector (host/tef_connector.hpp). Holds no
// state and never touches the store. Without a connector, a request that passes every check is
// answered with kTefConnectorUnavailable and nothing is sent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/loopback_endpoint.hpp"  // the endpoint rule and its messages

namespace tavrin::host {

inline constexpr const char* kTefOperationRefused = "Operação TEF local não permitida";
inline constexpr const char* kTefConnectorUnavailable = "O conector TEF nativo está disponível no PDV para Windows";
inline constexpr const char* kTefRelayTaskFailed = "Falha ao executar o diagnóstico do integrador TEF";

struct LocalTefRequest {
  std::string endpoint, path, method;
  std::optional<std::string> token, payload_json;
  std::int64_t timeout_seconds = 0;
};

struct LocalTefHttpResponse {
  std::uint16_t status = 0;
  std::string body;
};

nlohmann::ordered_json to_json(const LocalTefHttpResponse& r);

// True when the (method, path, payload) triple is one of the allowed operations; `method` as sent.
bool local_tef_operation_allowed(std::string_view method, std::string_view path,
                                 const std::optional<std::string>& payload_json);

// The largest transaction body the relay forwards (bytes of JSON text).
inline constexpr std::size_t kTefTransactionBodyLimit = 64 * 1024;

// A transaction body: a JSON object of at most kTefTransactionBodyLimit bytes.
bool valid_transaction_body(std::string_view payload_json);

// A valid Payer payment order: a JSON object with exactly the six keys and their values, each key
// once (a JSON reader keeps only one of two equal keys, and the checkout may keep the other).
bool valid_payment_order(std::string_view payload_json);

// The first key written twice in one object of the JSON text (at any depth), if any; nothing for text
// that is not JSON.
std::optional<std::string> first_repeated_key(std::string_view json_text);

// The refusal of a payment order that repeats a key, naming the key.
std::string payment_order_repeated_key_message(const std::string& key);

// Sends a request that passed every check: `endpoint` normalised, `request.method` trimmed and upper case.
using TefForwarder = std::function<Result<LocalTefHttpResponse>(const std::string& endpoint, const LocalTefRequest& request)>;

// The whole relay: a payment order that repeats a key (its own message), operation, then endpoint (platform/loopback_endpoint.hpp), then `forward`; an empty
// forwarder (no native connector) answers kTefConnectorUnavailable.
Result<LocalTefHttpResponse> local_tef_request(const LocalTefRequest& request, const TefForwarder& forward = {});

}  // namespace tavrin::host
