#pragma once
// Who may use the native bridge: only the application's own top-level document. The bridge script
// goes into the top frame alone and carries a per-window secret, created at random when the window
// opens; every message must carry it, and the top-level document must be at the application's
// origin when the message arrives. A frame inside the page (whatever its origin) sees the message
// handler but never the secret, so its messages are refused; a top-level document at another
// origin is refused even with it.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavrin::platform {

inline constexpr const char* kBridgeRefused = "Mensagem recusada: somente a interface do PDV usa o aplicativo nativo";

// 32 random bytes as 64 lowercase hex digits (the kernel's random source), or the failure.
Result<std::string> new_bridge_secret();

// True when `sent_secret` equals `secret` (not empty) and `top_level_uri` is a document of `origin`
// ("<origin>/…", so "pdv://app.evil/" or "pdv://application/" are not).
bool bridge_message_allowed(std::string_view top_level_uri, std::string_view origin, std::string_view sent_secret,
                            std::string_view secret);

}  // namespace tavrin::platform
