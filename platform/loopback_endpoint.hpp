#pragma once
// The local integrator's endpoint rule, shared by the TEF relay and the Payer ledger: an absolute
// http URL on this computer (localhost, 127.0.0.1 or [::1]) without credentials, query, fragment or
// port 0, answered in its serialised form without trailing "/"; otherwise one of the messages below.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavrin::platform {

inline constexpr const char* kTefEndpointInvalid = "Endereço do integrador TEF inválido";
inline constexpr const char* kTefEndpointNotHttp = "O integrador TEF local deve usar HTTP";
inline constexpr const char* kTefEndpointNotLocal = "Por segurança, o integrador TEF deve estar neste computador";

// Unicode whitespace around `endpoint` is ignored.
Result<std::string> normalize_local_tef_endpoint(std::string_view endpoint);

}  // namespace tavrin::platform
