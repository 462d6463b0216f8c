#pragma once
// The web view's cookies as plain records. The web view keeps its cookies in memory only; the host
// keeps the jar where it chooses (under the store key) and hands it back to the web view at start.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

struct WebCookie {
  std::string name, value, domain, path;
  std::optional<std::int64_t> expires;  // Unix seconds; none for a cookie that ends with the session
  bool secure = false, http_only = false;
  std::string same_site;  // "None", "Lax", "Strict", or empty when the server named none

  bool operator==(const WebCookie&) const = default;
};

using CookieJar = std::vector<WebCookie>;

}  // namespace tavrin::platform
