/*
 * Converts money, quantities, times and identifiers between JSON, text and numbers for the ERP's
 * operations. Money normally takes one exact route: a number becomes its shortest decimal text,
 * the text becomes an integer with a power-of-ten scale, and one rounding step reduces that to
 * cents. This keeps the binary form of a fraction from deciding a half cent. Input that cannot be
 * read ends in an ApiError 422 or an empty optional, depending on the helper. Nothing is kept
 * between calls.
 */
#include "support.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace erpsim {

namespace {

// A decimal read exactly from its text: units ÷ 10^places.
struct Exact {
  // The sign lives here, and trailing zeros are kept: "12.50" is {1250, 2} while "12.5" is {125,
  // 1}.
  __int128 units = 0;
  int places = 0;
};

// 10^38 is the largest power that fits in __int128. exactOf caps places at 20, so scales taken
// from an Exact stay well below that.
__int128 tenTo(int n) {
  __int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// "-12.345" -> {-12345, 3}; nullopt for anything else (exponents, blanks, more digits than fit).
std::optional<Exact> exactOf(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  Exact e;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      // Tested before the digit is appended, so units ends at 10^36 + 9 at most. That leaves room
      // for the × 100 in centsOf without overflow.
      if (e.units > tenTo(35)) return std::nullopt;
      e.units = e.units * 10 + (c - '0');
      digits = true;
      if (point) ++e.places;
    } else {
      return std::nullopt;
    }
  }
  // A lone "-" or "." has no digit and is refused, while ".5" and "5." are accepted.
  if (!digits || e.places > 20) return std::nullopt;
  if (negative) e.units = -e.units;
  return e;
}

// The decimal a number stands for: the shortest text that reads back as it (0.1 is 1/10, not the binary
// fraction nearest to it), as the terminal reads the same numbers.
Exact exactOf(double v) {
  // Infinity and NaN come out of decimalText as words instead of digits, so they end in the 422
  // below.
  if (auto e = exactOf(decimalText(v))) return *e;
  throw ApiError(422, "Valor fora do limite");
}

// num ÷ den (den > 0) to a whole number, halves away from zero.
Cents roundHalfAway(__int128 num, __int128 den) {
  // Division truncates toward zero, so the rounding is done on the magnitude and the sign put
  // back: -1005 ÷ 10 gives 100 remainder 5, then 101, then -101.
  const bool negative = num < 0;
  const __int128 a = negative ? -num : num;
  __int128 q = a / den;
  if ((a % den) * 2 >= den) ++q;
  return static_cast<Cents>(negative ? -q : q);
}

// "8.985" is {8985, 3}: 898500 ÷ 1000 leaves 898 and a remainder of 500, exactly half, so the
// result is 899.
Cents centsOf(const Exact& reais) { return roundHalfAway(reais.units * 100, tenTo(reais.places)); }

}  // namespace

Cents roundCents(double reais) { return centsOf(exactOf(reais)); }

Cents scaleCents(Cents cents, double numerator, double denominator) {
  // Each scale moves to the opposite side of the fraction to keep everything whole: 1000 cents ×
  // 0.5 ÷ 1.25 becomes (1000 × 5 × 100) ÷ (125 × 10) = 400.
  const Exact top = exactOf(numerator), bottom = exactOf(denominator);
  if (bottom.units == 0) return 0;
  // cents × (top.units ÷ 10^top.places) ÷ (bottom.units ÷ 10^bottom.places)
  __int128 num = 0, den = 0;
  if (__builtin_mul_overflow(static_cast<__int128>(cents), top.units, &num) ||
      __builtin_mul_overflow(num, tenTo(bottom.places), &num) ||
      __builtin_mul_overflow(bottom.units, tenTo(top.places), &den))
    // Only numbers with about twenty digits after the point get here; their last digits cannot matter.
    return static_cast<Cents>(std::llround(static_cast<long double>(cents) * numerator / denominator));
  // roundHalfAway needs a positive divisor. Flipping both signs leaves the quotient unchanged.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return roundHalfAway(num, den);
}

double decimalSum(double a, double b) {
  const Exact x = exactOf(a), y = exactOf(b);
  // Both numbers are brought to the finer scale before adding: 0.1 + 0.25 is 10 + 25 = 35 at two
  // places, written "0.35".
  const int places = std::max(x.places, y.places);
  const __int128 units = x.units * tenTo(places - x.places) + y.units * tenTo(places - y.places);
  const bool negative = units < 0;
  __int128 rest = negative ? -units : units;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    rest /= 10;
  } while (rest > 0);
  const std::size_t decimals = static_cast<std::size_t>(places);
  // Pads so that at least one digit stands before the point: 5 at two places becomes "005" and
  // then "0.05".
  if (digits.size() <= decimals) digits = std::string(decimals + 1 - digits.size(), '0') + digits;
  const std::string text = digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
  return std::strtod(((negative ? "-" : "") + text).c_str(), nullptr);
}

Cents moneyFrom(const json& value, const std::string& field, bool allowNegative) {
  long double v = 0;
  if (value.is_number()) {
    v = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    std::size_t used = 0;
    try {
      v = std::stold(text, &used);
    } catch (...) {
      used = 0;
    }
    // stold stops at the first character it cannot use, so "12.5x" is caught by comparing the
    // length read with the whole text.
    if (used == 0 || used != text.size()) throw ApiError(422, "Valor inválido: " + field);
  } else {
    throw ApiError(422, "Informe " + field);
  }
  // Must come before the range tests, because NaN compares false with everything and would pass
  // both.
  if (!std::isfinite(static_cast<double>(v))) throw ApiError(422, "Valor inválido: " + field);
  if (v < 0 && !allowNegative) throw ApiError(422, "Valor negativo não permitido: " + field);
  if (std::fabs(static_cast<double>(v)) > 1e12) throw ApiError(422, "Valor fora do limite: " + field);
  // A decimal text counts as written ("8.985" is a half cent, whatever binary number is nearest to it).
  if (value.is_string())
    if (auto exact = exactOf(value.get<std::string>())) return centsOf(*exact);
  // Reached by JSON numbers and by texts that stold accepts but exactOf does not, such as "1e2",
  // which gives 10000 cents.
  return roundCents(static_cast<double>(v));
}

std::optional<Cents> optionalMoney(const json& obj, const char* key, const std::string& field) {
  // Absent and null both mean "not given". A value that is present gets the full checks, and a
  // negative one is refused.
  if (!obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return std::nullopt;
  return moneyFrom(obj.at(key), field);
}

std::string moneyText(Cents c) {
  const bool neg = c < 0;
  const unsigned long long a = neg ? static_cast<unsigned long long>(-c) : static_cast<unsigned long long>(c);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", neg ? "-" : "", a / 100, a % 100);
  return buf;
}

double quantityFrom(const json& value, const std::string& field) {
  double q = 0;
  if (value.is_number()) {
    q = value.get<double>();
  } else if (value.is_string()) {
    try {
      std::size_t used = 0;
      q = std::stod(value.get<std::string>(), &used);
      // Thrown only to reach the catch below, so trailing characters give the same 422 as
      // unreadable text.
      if (used != value.get<std::string>().size()) throw std::invalid_argument("x");
    } catch (...) {
      throw ApiError(422, "Quantidade inválida: " + field);
    }
  } else {
    throw ApiError(422, "Informe " + field);
  }
  if (!std::isfinite(q) || q <= 0) throw ApiError(422, "A quantidade deve ser maior que zero");
  if (q > 1e6) throw ApiError(422, "Quantidade acima do limite");
  return q;
}

std::string decimalText(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // The first precision that reads back wins: 2.675 fails with one and two decimals and stops at
  // three.
  for (int prec = 1; prec <= 17; ++prec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", prec, v);
    if (std::strtod(buf, nullptr) == v) {
      std::string s = buf;
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
      return s;
    }
  }
  return std::to_string(v);
}

std::string isoTime(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string isoNow() { return isoTime(Clock::now()); }

std::optional<Clock::time_point> parseIsoTime(const std::string& text) {
  int y, mo, d, h, mi;
  double s;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // Seconds are left out here and added below as milliseconds, which keeps the fraction: 5.25 adds
  // 5250 ms. Text after the seconds is not read, and the fields count as UTC.
  tm.tm_sec = 0;
  const std::time_t secs = timegm(&tm);
  return Clock::from_time_t(secs) + std::chrono::milliseconds(static_cast<long long>(s * 1000));
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string randomUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, 16) != 1) throw std::runtime_error("RAND_bytes failed");
  // Sets the version nibble to 4 and, on the next line, the variant bits to binary 10, as a random
  // UUID requires. The other 122 bits stay random.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

std::string str(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string digitsOf(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string lowerAscii(std::string text) {
  // tolower is undefined for negative values, which the bytes of accented UTF-8 letters can be
  // where char is signed, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Repeated digits such as 11111111111 satisfy the CPF check arithmetic, so they need their own
// test. d must not be empty; both callers check the length first.
static bool allSame(const std::string& d) { return d.find_first_not_of(d[0]) == std::string::npos; }

bool validCpf(const std::string& d) {
  if (d.size() != 11 || allSame(d)) return false;
  // Each pass checks one digit, the second including the first: 123456789 sums to 210, and 2100 %
  // 11 = 10 becomes 0. The next sum is 255, and 2550 % 11 = 9, so 12345678909 is valid.
  for (int n = 9; n <= 10; ++n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += (d[i] - '0') * (n + 1 - i);
    int r = (sum * 10) % 11;
    if (r == 10) r = 0;
    if (r != d[n] - '0') return false;
  }
  return true;
}

bool validCnpj(const std::string& d) {
  if (d.size() != 14 || allSame(d)) return false;
  static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  for (int n = 12; n <= 13; ++n) {
    const int* w = n == 12 ? w1 : w2;
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += (d[i] - '0') * w[i];
    int r = sum % 11;
    // Remainders 0 and 1 give digit 0, others 11 minus the remainder: 4 gives 7.
    r = r < 2 ? 0 : 11 - r;
    if (r != d[n] - '0') return false;
  }
  return true;
}

}  // namespace erpsim
