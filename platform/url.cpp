/*
 * Parses an absolute URL by the rules of the URL standard and writes it back in one normal
 * spelling. parse_url decodes the text to code points and runs a state machine over them, which
 * collects characters in a buffer and moves them into the Url when a part ends. Hosts go through
 * parse_host: brackets mean IPv6, a non-special scheme gets an opaque host, and the rest is a
 * domain, converted label by label with libidn2 and read as IPv4 if it ends in a number. Url::href
 * relies on the parts being stored already encoded.
 */
#include "platform/url.hpp"

#include <idn2.h>

#include <array>
#include <cstdlib>

namespace tavrin::platform {
namespace {

// Lies above U+10FFFF, so no decoded character can equal it. It marks the end of input and must
// not reach percent_encode.
constexpr char32_t kEof = 0xFFFFFFFF;

// Strict decoder: the first malformed sequence fails the whole input and leaves `out` with just
// the characters before it.
bool decode_utf8(std::string_view in, std::u32string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    // The lead byte gives the length and the top bits, each further byte six more: C3 A7 starts
    // with 3, then 3 * 64 + 0x27 = 0xE7.
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07;
    else return false;
    if (i + len > in.size()) return false;
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point each length may carry, indexed by length. It refuses overlong forms:
    // C0 AF would decode to "/" (0x2F), but two bytes start at 0x80. Surrogates are refused as
    // well.
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

// Does no range check; the caller must pass a code point up to U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 decoding that replaces invalid sequences with U+FFFD (used after percent-decoding a host).
std::u32string decode_utf8_lossy(std::string_view in) {
  std::u32string out;
  for (size_t i = 0; i < in.size();) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    // 0 means a byte that cannot start a sequence, such as a stray continuation byte.
    int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    std::u32string one;
    if (len > 0 && i + len <= in.size() && decode_utf8(in.substr(i, len), one) && one.size() == 1) {
      out.push_back(one[0]);
      i += len;
    } else {
      out.push_back(0xFFFD);  // any U+FFFD makes the host invalid, so one per bad byte is enough
      ++i;
    }
  }
  return out;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Needs a character that passed is_ascii_hex; others give a meaningless number.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// Percent-encode sets.
bool in_c0_control_set(char32_t c) { return c <= 0x1F || c > 0x7E; }
// Each of these sets includes the control set, and with it everything above 0x7E, so non-ASCII
// text comes out encoded whichever is used. None contains "%", which leaves escapes already in the
// input as they are: "%2F" does not become "%252F".
bool in_fragment_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(char32_t c) { return in_query_set(c) || c == '\''; }
bool in_path_set(char32_t c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(char32_t c) {
  // The range from "[" to "]" also takes in the backslash.
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
         c == '|';
}

// Appends `c` unchanged, or one %XX for each byte of its UTF-8 form: U+00E7 gives "%C3%A7". The
// unchanged branch narrows to char, so the set passed in must contain everything beyond ASCII.
template <class Set>
void percent_encode(std::string& out, char32_t c, Set in_set) {
  if (!in_set(c)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
}

// Decodes once and in bytes: "%2541" gives "%41", and the result need not be valid UTF-8. A "%"
// without two hex digits behind it is kept.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

bool forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Stricter than the opaque-host rule: a domain has been percent-decoded by the time it is checked,
// so a remaining "%" is refused too.
bool forbidden_domain_code_point(char32_t c) {
  return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Empty for "file" and for schemes not listed, whose ports are then kept as written.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- IPv4 -------------------------------------------------------------------------------------

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-zero octal. Values are capped just
// above 2^32 so that very long inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero. A lone "0" does not get here, as both prefixes need two
  // characters.
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : s) {
    int d;
    if (radix == 16 && is_ascii_hex(ch)) d = hex_value(ch);
    else if (radix == 10 && is_ascii_digit(ch)) d = ch - '0';
    else if (radix == 8 && ch >= '0' && ch <= '7') d = ch - '0';
    else return std::nullopt;
    value = value * radix + d;
    // The cap is above the largest limit parse_ipv4 compares with (2^32), so a capped value is
    // still refused.
    if (value > (1ull << 33)) value = 1ull << 33;
  }
  return value;
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. "a..b" gives
// "a", "" and "b". The parts are views into `s` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain has to be an IPv4 address. One trailing dot is ignored.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Only the last number may exceed 255, because it fills all the bytes the others leave.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // For "127.1" there are two numbers, so the last has three bytes and must be below 2^24; adding
  // 127 << 24 gives 127.0.0.1. With a single number the limit is 2^32.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// ---- IPv6 -------------------------------------------------------------------------------------

std::optional<std::string> parse_ipv6(const std::u32string& in) {
  // The eight 16-bit pieces start at zero. `piece` is the next one to fill, and `compress` is the
  // index just after a "::", or -1 while none has been seen.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> char32_t { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" uses up a piece itself, so it stands for at least one zero piece.
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    // Text is left although eight pieces are filled.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // With a second "::" the number of zeros in each would be ambiguous.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // A fifth hex digit stays unread and fails below, where only a dot, a colon or the end may
    // follow.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number of an embedded IPv4 address, so
      // they are read again. That address fills two pieces, hence at most six before it.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          int number = static_cast<int>(at(p) - '0');
          // -1 means no digit yet. A number that begins with 0 may have no second digit, so "01"
          // is refused here, though parse_ipv4 would read it as octal.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8. The index moves on
        // after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must have something after it; in "1::" the second colon is left for the top
      // of the loop.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end and leaves zeros in the gap. For "::1", compress
    // is 1 and piece 2, so the one piece to move goes from index 1 to index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    // Finds where this run of zeros ends; comparing with ">" below keeps the earlier of two equal
    // runs.
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // at the start both are needed.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece_text;
    unsigned v = address[i];
    // Runs at least once, so that a zero piece is written as "0".
    do {
      piece_text.insert(piece_text.begin(), hex[v & 15]);
      v >>= 4;
    } while (v);
    out += piece_text;
    if (i != 7) out += ":";
  }
  out += "]";
  return out;
}

// ---- hosts ------------------------------------------------------------------------------------

std::string ascii_lower_string(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
         label[2] == '-' && label[3] == '-';
}

// Punycode (RFC 3492), for the labels libidn2 refuses on IDNA2008 grounds only.
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128;

// Sets the bias for the next number from the size of the last delta. Encoder and decoder must call
// it with the same values at the same points, or the digits would be split differently. `points`
// includes the new code point and is therefore at least 1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Gives the part after "xn--": the ASCII characters in order, a hyphen if there were some, then
// the places and values of the others as variable-length numbers. "bücher" gives "bcher-kva".
std::optional<std::string> punycode_encode(const std::u32string& input) {
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint64_t n = kInitialN, delta = 0, bias = kInitialBias;
  auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  while (handled < input.size()) {
    // Finds the smallest code point not yet handled; while `handled` is below the input size there
    // is one.
    std::uint64_t m = UINT32_MAX;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    // Each code point value skipped costs one step for every place it could have been inserted.
    // For "bücher" that is (252 - 128) * 6 = 744, and the "b" before the "ü" makes it 745.
    delta += (m - n) * (handled + 1);
    if (delta > UINT32_MAX) return std::nullopt;
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta > UINT32_MAX) return std::nullopt;
      if (c == n) {
        std::uint64_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          // The threshold for this digit; a digit below it ends the number, so no separator is
          // needed between numbers.
          const std::uint64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          // 745 gives 10 ("k") with 21 left, then 21 ("v") with 0 left, and the last digit is 0
          // ("a").
          out.push_back(digit(static_cast<std::uint32_t>(t + (q - t) % (kBase - t))));
          q = (q - t) / (kBase - t);
        }
        out.push_back(digit(static_cast<std::uint32_t>(q)));
        bias = adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string out;
  // The last hyphen separates the ASCII part from the digits, since digits contain none. Without
  // one, the whole input is digits.
  size_t b = input.rfind('-');
  if (b == std::string_view::npos) b = 0;
  for (size_t j = 0; j < b; ++j) {
    if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
    out.push_back(static_cast<unsigned char>(input[j]));
  }
  std::uint64_t n = kInitialN, i = 0, bias = kInitialBias;
  for (size_t in = b > 0 ? b + 1 : 0; in < input.size();) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      // The input stopped in the middle of a number.
      if (in >= input.size()) return std::nullopt;
      const char ch = input[in++];
      std::uint32_t d;
      if (ch >= '0' && ch <= '9') d = ch - '0' + 26;
      else if (ch >= 'a' && ch <= 'z') d = ch - 'a';
      else if (ch >= 'A' && ch <= 'Z') d = ch - 'A';
      else return std::nullopt;
      i += d * w;
      // Failing above 32 bits keeps the 64-bit sums and products from wrapping.
      if (i > UINT32_MAX) return std::nullopt;
      const std::uint64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (d < t) break;
      w *= kBase - t;
      if (w > UINT32_MAX) return std::nullopt;
    }
    bias = adapt(static_cast<std::uint32_t>(i - old_i), static_cast<std::uint32_t>(out.size() + 1), old_i == 0);
    // One number holds both value and place. In "bcher-kva" it is 745 with 5 characters present:
    // 745 / 6 = 124 raises 128 to 252 ("ü"), and 745 % 6 = 1 inserts it after the "b".
    n += i / (out.size() + 1);
    if (n > 0x10FFFF) return std::nullopt;
    i %= out.size() + 1;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    // The next search starts behind the inserted character, as the encoder's count does.
    ++i;
  }
  return out;
}

// Symbols and pictographs: valid under UTS #46 but disallowed by IDNA2008, which libidn2 enforces.
bool uts46_valid_symbol(char32_t c) {
  return (c >= 0x2190 && c <= 0x23FF) || (c >= 0x2500 && c <= 0x27BF) || (c >= 0x2900 && c <= 0x2BFF) ||
         (c >= 0x1F000 && c <= 0x1F0FF) || (c >= 0x1F300 && c <= 0x1FAFF);
}

// libidn2 refusals that come from IDNA2008 or DNS rules the URL standard does not apply
// (disallowed symbols, hyphen places, length limits, its own round-trip and LDH checks).
bool idna2008_only(int rc) {
  return rc == IDN2_DISALLOWED || rc == IDN2_HYPHEN_STARTEND || rc == IDN2_2HYPHEN || rc == IDN2_TOO_BIG_LABEL ||
         rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT || rc == IDN2_PUNYCODE_BAD_INPUT ||
         rc == IDN2_ALABEL_ROUNDTRIP_FAILED;
}

// Runs libidn2's UTS #46 processing on one label: the ASCII form, or the libidn2 error code.
int idn2_label(const std::string& label, std::string& out) {
  char* result = nullptr;
  // Non-transitional processing keeps characters such as "ß" instead of replacing them. The result
  // is allocated by libidn2 and freed here; on an error `out` is left as it was.
  const int rc = idn2_to_ascii_8z(label.c_str(), &result, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc == IDN2_OK) {
    out = result;
    idn2_free(result);
  }
  return rc;
}

// Turns an ASCII label back into code points, so that map_code_point can compare characters
// whether or not libidn2 had to encode them.
std::optional<std::u32string> a_label_code_points(const std::string& ascii) {
  if (starts_with_xn(ascii)) return punycode_decode(std::string_view(ascii).substr(4));
  std::u32string out;
  for (unsigned char ch : ascii) out.push_back(ch);
  return out;
}

// Maps one code point by UTS #46 through libidn2 (a combining mark behind a base letter, since
// it cannot start a label); symbols that libidn2 refuses map to themselves.
std::optional<std::u32string> map_code_point(char32_t c) {
  if (c < 0x80) return std::u32string(1, ascii_lower(c));
  std::string one, mapped;
  append_utf8(one, c);
  int rc = idn2_label(one, mapped);
  if (rc == IDN2_LEADING_COMBINING && idn2_label("a" + one, mapped) == IDN2_OK) {
    auto cps = a_label_code_points(mapped);
    // The helper "a" must still stand in front of the mark before it is cut off; otherwise the
    // mapping of the mark alone cannot be told.
    if (!cps || cps->empty() || cps->front() != U'a') return std::nullopt;
    return cps->substr(1);
  }
  if (rc != IDN2_OK) return uts46_valid_symbol(c) ? std::optional<std::u32string>(std::u32string(1, c)) : std::nullopt;
  return a_label_code_points(mapped);
}

// The same conversion without libidn2's IDNA2008-only rules (disallowed symbols, hyphen places),
// which the URL standard does not apply.
std::optional<std::string> label_to_ascii_lenient(const std::string& label) {
  std::u32string cps;
  if (!decode_utf8(label, cps)) return std::nullopt;
  std::u32string mapped;
  // Working one code point at a time lets a refused symbol through while the others still get
  // their mapping.
  for (char32_t c : cps) {
    auto m = map_code_point(c);
    if (!m) return std::nullopt;
    mapped += *m;
  }
  bool mapped_ascii = true;
  for (char32_t c : mapped) mapped_ascii = mapped_ascii && c < 0x80;
  // Nothing is left to encode, so the label gets no "xn--" prefix.
  if (mapped_ascii) {
    std::string out;
    for (char32_t c : mapped) out.push_back(static_cast<char>(c));
    return out;
  }
  // U+2603 alone, for instance, gives "n3h" and the label "xn--n3h".
  auto encoded = punycode_encode(mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// An A-label ("xn--…"): its Punycode must decode, and every decoded code point must be one that
// UTS #46 keeps as it is (already mapped). Any ASCII is allowed here; forbidden characters are
// refused later with the whole domain.
std::optional<std::string> check_a_label(const std::string& label) {
  // Lower case first, because the comparison with libidn2's output below is exact.
  const std::string lower = ascii_lower_string(label);
  auto decoded = punycode_decode(std::string_view(lower).substr(4));
  // A bare "xn--" decodes to nothing and is refused.
  if (!decoded || decoded->empty()) return std::nullopt;
  bool ascii = true;
  for (char32_t c : *decoded) ascii = ascii && c < 0x80;
  if (ascii) return lower;
  std::string unicode, again;
  for (char32_t c : *decoded) append_utf8(unicode, c);
  const int rc = idn2_label(unicode, again);
  // Encoding the decoded text must give the same label. A difference means it held characters that
  // mapping changes, such as capitals.
  if (rc == IDN2_OK) return again == lower ? std::optional<std::string>(lower) : std::nullopt;
  if (!idna2008_only(rc)) return std::nullopt;
  // Refused on IDNA2008 grounds only: every code point must already be in its mapped form.
  for (char32_t c : *decoded) {
    if (c < 0x80) continue;
    auto mapped = map_code_point(c);
    if (!mapped || *mapped != std::u32string(1, c)) return std::nullopt;
  }
  return lower;
}

// UTS #46 ToASCII with the standard's options (non-transitional, no STD3 rules, no DNS length
// check, no hyphen check) for one label; empty labels stay empty.
std::optional<std::string> label_to_ascii(const std::string& label) {
  if (label.empty()) return label;
  bool ascii = true;
  for (unsigned char ch : label) ascii = ascii && ch < 0x80;
  // An encoded label is checked, not encoded a second time.
  if (ascii && starts_with_xn(label)) return check_a_label(label);
  std::string result;
  const int rc = idn2_label(label, result);
  if (rc == IDN2_OK) return result;
  if (idna2008_only(rc)) return label_to_ascii_lenient(label);
  return std::nullopt;
}

std::optional<std::string> domain_to_ascii(const std::u32string& domain) {
  bool ascii = true;
  for (char32_t c : domain) ascii = ascii && c < 0x80;
  std::string utf8;
  for (char32_t c : domain) append_utf8(utf8, c);
  if (ascii) {
    bool has_xn = false;
    for (auto label : split_dots(utf8)) has_xn = has_xn || starts_with_xn(label);
    // Plain ASCII needs only lower case, which also keeps names with "_" away from libidn2's
    // checks.
    if (!has_xn) return ascii_lower_string(utf8);
  }
  // Label separators of UTS #46 (ideographic and fullwidth full stops) become ".".
  std::string mapped;
  for (char32_t c : domain) append_utf8(mapped, (c == 0x3002 || c == 0xFF0E || c == 0xFF61) ? U'.' : c);
  std::string result;
  bool first = true;
  // Empty labels survive the split and the joining, so a trailing dot is kept.
  for (auto label : split_dots(mapped)) {
    auto converted = label_to_ascii(std::string(label));
    if (!converted) return std::nullopt;
    if (!first) result += '.';
    result += *converted;
    first = false;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

// Needs a bracketed address with its brackets on. `not_special` selects the opaque form, which is
// neither percent-decoded nor lower-cased; only characters in the control set are encoded.
std::optional<std::string> parse_host(const std::u32string& input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (not_special) {
    std::string out;
    for (char32_t c : input) {
      if (forbidden_host_code_point(c)) return std::nullopt;
      percent_encode(out, c, in_c0_control_set);
    }
    return out;
  }
  std::string utf8;
  for (char32_t c : input) append_utf8(utf8, c);
  // Escapes are undone before the domain is judged, so "ex%41mple" ends up as "example" and an
  // escaped "/" is refused like a plain one.
  const std::u32string domain = decode_utf8_lossy(percent_decode(utf8));
  // A forbidden ASCII character stays itself under UTS #46 and fails the check below anyway;
  // refusing it first also keeps NUL away from libidn2's C strings.
  for (char32_t c : domain)
    if (c < 0x80 && forbidden_domain_code_point(c)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Checked again because mapping can produce ASCII characters that the input did not contain.
  for (unsigned char ch : *ascii)
    if (forbidden_domain_code_point(ch)) return std::nullopt;
  // Tested on the mapped name, so digits that were written in fullwidth form count as well.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- path helpers -----------------------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower_string(s) == "%2e"; }
// The path keeps its escapes, so the escaped spellings of a dot have to be recognised here, in
// either case.
bool is_double_dot(std::string_view s) {
  const auto l = ascii_lower_string(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}
// Accepts "C|" as well as "C:"; the Path state stores the first as the second, which is the form
// shorten_path looks for.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':'; }

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// The positions parse_url can be in. Some states only choose the next one and leave the character
// to it.
enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment
};

}  // namespace

// Compares exactly; the Scheme state has lower-cased the name. For these schemes a backslash
// counts as a slash and hosts are treated as domains.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool Url::special() const { return is_special_scheme(scheme); }

// An empty list gives "", while a list with one empty segment gives "/".
std::string Url::pathname() const {
  if (opaque_path) return opaque;
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path that begins with an empty segment would start with "//" and be read
    // back as a host. The segments "" and "b" under scheme "x" are therefore written "x:/.//b".
    out += "/.";
  }
  out += pathname();
  // Present but empty is different from absent: the "?" is kept, as is the "#" below.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view raw) {
  std::u32string decoded;
  if (!decode_utf8(raw, decoded)) return std::nullopt;
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  size_t begin = 0, end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20) ++begin;
  while (end > begin && decoded[end - 1] <= 0x20) --end;
  std::u32string in;
  for (size_t i = begin; i < end; ++i)
    if (decoded[i] != 0x09 && decoded[i] != 0x0A && decoded[i] != 0x0D) in.push_back(decoded[i]);

  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Gives kEof outside the input, so states can look one character ahead without a bounds check.
  auto at = [&](std::ptrdiff_t i) -> char32_t {
    return (i >= 0 && static_cast<size_t>(i) < in.size()) ? in[i] : kEof;
  };
  auto buffer_utf8 = [&] {
    std::string s;
    for (char32_t c : buffer) append_utf8(s, c);
    return s;
  };

  // One character per turn, then a turn with kEof in which the open state stores its buffer. A
  // state that leaves its character to the next one steps `p` back, which the increment makes
  // good.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme and no base URL
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          url.scheme = buffer_utf8();
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') ++p;
        else --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      // Reads ahead for an "@", since only that shows whether the text so far was credentials or
      // already the host.
      case State::Authority:
        if (c == '@') {
          // The earlier "@" turns out to belong to the credentials: "a@b@host" has the username
          // "a%40b".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            // Only the first colon separates name and password; later ones are encoded into the
            // password.
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, cp, in_userinfo_set);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // Credentials must be followed by a host.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // No "@" followed, so the buffered text is read again as the host. With "host" buffered,
          // `p` goes back 5 from the character after it, and the increment lands on "h".
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // A colon inside brackets belongs to an IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // A colon without digits is accepted and leaves the port unset.
          if (!buffer.empty()) {
            std::uint64_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so a long number cannot overflow; leading zeros do no
              // harm.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (buffer.size() == 2 && is_windows_drive_letter(buffer_utf8())) {
            state = State::Path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // In a file URL "localhost" means the same as no host.
            url.host = (*host == "localhost") ? "" : *host;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          std::string segment = buffer_utf8();
          if (is_double_dot(segment)) {
            shorten_path(url);
            // Dots at the end of the path leave a trailing slash: "/a/.." becomes "/", not "".
            // Before a slash the next segment follows anyway.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) url.path.emplace_back();
          } else {
            // Only the first segment of a file path can be a drive; "C|" is stored as "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
            url.path.push_back(std::move(segment));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // The buffer holds already-encoded text: one code unit per byte of the encoding.
          std::string encoded;
          percent_encode(encoded, c, in_path_set);
          for (unsigned char b : encoded) buffer.push_back(b);
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Spaces and quotes stay as written here, as only the control set is encoded.
          percent_encode(url.opaque, c, in_c0_control_set);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          const bool special = url.special();
          // Encoding waits for the end of the query, where the scheme picks the set: an apostrophe
          // becomes "%27" under http and stays under other schemes.
          for (char32_t q : buffer) {
            if (special) percent_encode(*url.query, q, in_special_query_set);
            else percent_encode(*url.query, q, in_query_set);
          }
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        // Runs to the end of the input; a further "#" is kept as text.
        if (c != kEof) percent_encode(*url.fragment, c, in_fragment_set);
        break;
    }
    if (p >= static_cast<std::ptrdiff_t>(in.size())) break;
  }
  return url;
}

}  // namespace tavrin::platform
