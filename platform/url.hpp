#pragma once
// Absolute URL parsing by the WHATWG URL Standard (no base URL): scheme, credentials, host (domains
// through UTS #46 with libidn2, IPv4 in all its number forms, IPv6), port, path, query, fragment,
// and the standard serialisation. Returns nothing for any input the standard's parser refuses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username, password;  // percent-encoded; empty when absent
  std::optional<std::string> host;  // serialised host ("example.com", "127.0.0.1", "[::1]", "" for file:///)
  std::optional<std::uint16_t> port;  // null for none and for the scheme's default port
  bool opaque_path = false;
  std::string opaque;              // the path of a URL with an opaque path ("mailto:x")
  std::vector<std::string> path;   // segments otherwise
  std::optional<std::string> query, fragment;  // without "?" / "#"; "" differs from absent

  bool special() const;
  std::string pathname() const;
  std::string href() const;  // the URL serialiser's output
};

bool is_special_scheme(std::string_view scheme);

// Parses `input` as an absolute URL. Input that is not valid UTF-8 is refused.
std::optional<Url> parse_url(std::string_view input);

}  // namespace tavrin::platform
