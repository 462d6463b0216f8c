/*
 * Turns a weight and a mode into the bytes a scale sends back for one ENQ, and converts modes to
 * and from their text names. A frame is STX, five characters and ETX, where the characters are
 * digits or a repeated status letter. The Scale methods copy or change the shared state under its
 * lock, so the serial loop and the HTTP handlers can call them from different threads.
 */
#include "scale.hpp"

#include <cstdio>

namespace scalesim {
namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

struct Named {
  Mode mode;
  const char* text;
};
// Serves both lookups, so a new mode needs a row here and a case in answerFor.
constexpr Named kModes[] = {{Mode::Stable, "stable"},     {Mode::Unstable, "unstable"}, {Mode::Overload, "overload"},
                            {Mode::Negative, "negative"}, {Mode::Silent, "silent"},     {Mode::Garbage, "garbage"}};

std::string answerFor(Mode mode, std::int64_t grams);

}  // namespace

std::optional<Mode> modeFromText(const std::string& text) {
  for (const auto& m : kModes)
    if (text == m.text) return m.mode;
  return std::nullopt;
}

std::string modeText(Mode mode) {
  for (const auto& m : kModes)
    if (m.mode == mode) return m.text;
  return "stable";
}

namespace {

std::string answerFor(Mode mode, std::int64_t grams) {
  switch (mode) {
    case Mode::Stable: {
      char digits[16];
      // Zero-padded grams: 1234 is sent as "01234" between STX and ETX. The modulo keeps the field
      // at five digits for larger weights.
      std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(grams % 100000));
      return std::string(1, kStx) + digits + kEtx;
    }
    case Mode::Unstable: return std::string(1, kStx) + "IIIII" + kEtx;
    case Mode::Overload: return std::string(1, kStx) + "SSSSS" + kEtx;
    case Mode::Negative: return std::string(1, kStx) + "NNNNN" + kEtx;
    case Mode::Silent: return {};
    // Line noise, as a scale set to another speed or protocol answers: no STX, then an ETX.
    case Mode::Garbage: return std::string("\x7F\xE0?1\x15", 5) + kEtx;
  }
  return {};
}

}  // namespace

std::string Scale::answerEnq() {
  std::lock_guard lock(mutex_);
  // Counted before the mode is looked at, so unanswered ENQs in silent mode count too.
  ++requests_;
  return answerFor(mode_, grams_);
}

void Scale::set(std::optional<std::int64_t> grams, std::optional<Mode> mode, std::optional<std::int64_t> delayMs) {
  std::lock_guard lock(mutex_);
  // An absent value keeps the current one.
  if (grams) grams_ = *grams;
  if (mode) mode_ = *mode;
  if (delayMs) delayMs_ = *delayMs;
}

std::int64_t Scale::delayMs() const {
  std::lock_guard lock(mutex_);
  return delayMs_;
}

std::int64_t Scale::grams() const {
  std::lock_guard lock(mutex_);
  return grams_;
}

Mode Scale::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

std::int64_t Scale::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace scalesim
