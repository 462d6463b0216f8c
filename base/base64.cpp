#include "base/base64.hpp"

#include <cstdint>

namespace tavrin {
namespace {

int sextet(char c, Base64Form form) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const bool url = form == Base64Form::UrlUnpadded;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text, Base64Form form) {
  if (form == Base64Form::StandardPadded) {
    // Whole groups of four; one or two "=" may only end the last one.
    if (text.size() % 4 != 0) return std::nullopt;
    int pad = 0;
    while (pad < 3 && pad < static_cast<int>(text.size()) && text[text.size() - 1 - pad] == '=') ++pad;
    if (pad > 2) return std::nullopt;
    text.remove_suffix(pad);
  }
  // A final group of a single character carries no whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = sextet(c, form);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Canonical form: the bits the final group drops must be zero.
  if (count > 0 && (bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace tavrin
