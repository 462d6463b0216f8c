#pragma once
// The relay's native connector: sends a request that passed every relay check to the local integrator
// over HTTP/1.1, with the headers the interface's own requests carry, no redirect followed and the
// whole exchange bounded by the request's time. Any HTTP status is an answer; a transport failure or
// the time running out is a message. Builds without it (TAVRIN_TEF_CONNECTOR off) answer with the relay's
// kTefConnectorUnavailable instead.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "host/tef_relay.hpp"

namespace tavrin::host {

inline constexpr const char* kTefIntegratorTimedOut = "O integrador TEF demorou demais para responder.";
inline constexpr const char* kTefIntegratorUnreachable =
    "Nenhum integrador TEF compatível respondeu nesse endereço. Confirme o fornecedor e a porta local.";
inline constexpr const char* kTefIntegratorAnswerTooLarge = "O integrador TEF respondeu com um conteúdo grande demais.";

// The largest answer body relayed; a longer one is refused with kTefIntegratorAnswerTooLarge.
inline constexpr std::size_t kTefAnswerLimitBytes = 1 << 20;

// This build's forwarder for local_tef_request; empty when the build has no native connector.
TefForwarder native_tef_connector();

}  // namespace tavrin::host
