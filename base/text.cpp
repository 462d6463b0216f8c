#include "base/text.hpp"

namespace tavrin {
namespace {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The UTF-8 sequence starting at `i`: how many of its bytes are well formed (the lead byte and the
// continuation bytes that fit it, at least one byte), and whether they make a whole sequence.
// Continuation ranges exclude overlong forms, surrogates and anything above U+10FFFF.
struct Sequence {
  std::size_t length;
  bool complete;
};

Sequence scan_sequence(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {1, true};
  int needed = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t j = i + 1;
  int seen = 0;
  while (seen < needed && j < s.size()) {
    const auto next = static_cast<unsigned char>(s[j]);
    if (next < low || next > high) break;
    low = 0x80;
    high = 0xBF;
    ++j;
    ++seen;
  }
  return {j - i, seen == needed};
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = scan_sequence(bytes, i);
    if (!sequence.complete) return false;
    i += sequence.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = scan_sequence(text, i);
    // A sequence cut short counts as one replacement; the byte that cut it is read again.
    if (sequence.complete) out.append(text.substr(i, sequence.length));
    else out += kReplacement;
    i += sequence.length;
  }
  return out;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

std::string trim_whitespace(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t next = begin;
    if (!is_unicode_whitespace(next_code_point(text, next))) break;
    begin = next;
  }
  // Scan from the front to find the last non-whitespace code point's end.
  std::size_t last_end = begin;
  for (std::size_t i = begin; i < end;) {
    const char32_t c = next_code_point(text, i);
    if (!is_unicode_whitespace(c)) last_end = i;
  }
  return std::string(text.substr(begin, last_end - begin));
}

}  // namespace tavrin
