#pragma once
// Strict Base64 decoding (RFC 4648): only the alphabet's characters (no whitespace, no line breaks)
// and zero bits where a short final group drops them; anything else decodes to nothing.
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

enum class Base64Form {
  StandardPadded,  // "+" and "/", canonical "=" padding required (section 4)
  UrlUnpadded,     // "-" and "_", no "=" at all (section 5 without padding)
};

std::optional<std::string> decode_base64(std::string_view text, Base64Form form);

}  // namespace tavrin
