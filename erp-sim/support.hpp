// Shared helpers of the ERP stand-in: the error thrown by operations (turned into the JSON error
// envelope at the HTTP boundary), money in whole cents, decimal texts, ISO times and random ids.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace erpsim {

using json = nlohmann::ordered_json;
using Cents = long long;
using Clock = std::chrono::system_clock;

// An operation refused with an HTTP status and a message (text or list of texts) for the operator.
struct ApiError : std::runtime_error {
  int status;
  json message;
  ApiError(int s, const std::string& text) : std::runtime_error(text), status(s), message(text) {}
  ApiError(int s, const std::vector<std::string>& texts)
      : std::runtime_error(texts.empty() ? std::string() : texts.front()), status(s), message(texts) {}
};

// Money: a JSON number or decimal text in reais, to whole cents (half away from zero).
// Missing, negative when !allowNegative, non-finite or malformed values throw ApiError 422 naming `field`.
Cents moneyFrom(const json& value, const std::string& field, bool allowNegative = false);
std::optional<Cents> optionalMoney(const json& obj, const char* key, const std::string& field);
// "12.90", "-3.00".
std::string moneyText(Cents c);
// Quantity from a JSON number or text; must be finite and above zero.
double quantityFrom(const json& value, const std::string& field);
// Shortest decimal text of a number that reads back the same, without exponent ("1", "0.5").
std::string decimalText(double v);
// Money arithmetic is exact on decimals: a number counts as its shortest decimal text (decimalText), and
// results round to cents with halves away from zero. Reais to cents:
Cents roundCents(double reais);
// cents × numerator ÷ denominator (0 for a zero denominator).
Cents scaleCents(Cents cents, double numerator, double denominator);
// a + b as decimals (0.1 + 0.2 is 0.3), read back as the number nearest to that sum.
double decimalSum(double a, double b);

std::string isoTime(Clock::time_point t);
std::string isoNow();
std::optional<Clock::time_point> parseIsoTime(const std::string& text);

std::string randomUuid();
std::string randomHex(std::size_t bytes);

// Text of a string member, or "" when absent or not a string.
std::string str(const json& obj, const char* key);
// Only the characters 0-9 of a text.
std::string digitsOf(const std::string& text);
std::string lowerAscii(std::string text);
bool validCpf(const std::string& digits);
bool validCnpj(const std::string& digits);

}  // namespace erpsim
