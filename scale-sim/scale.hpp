// The simulated scale's state and its answer to one ENQ. Behind one mutex: the pty loop answers while
// the control routes change the weight and the mode.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace scalesim {

enum class Mode { Stable, Unstable, Overload, Negative, Silent, Garbage };

std::optional<Mode> modeFromText(const std::string& text);
std::string modeText(Mode mode);

class Scale {
 public:
  Scale(std::int64_t grams, Mode mode) : grams_(grams), mode_(mode) {}

  // The bytes answered to one ENQ (nothing while silent); counts the request.
  std::string answerEnq();

  void set(std::optional<std::int64_t> grams, std::optional<Mode> mode,
           std::optional<std::int64_t> delayMs = std::nullopt);
  std::int64_t grams() const;
  // How long after its ENQ an answer is written (a slow scale, or one answering after the terminal gave up).
  std::int64_t delayMs() const;
  Mode mode() const;
  std::int64_t requests() const;

 private:
  mutable std::mutex mutex_;
  std::int64_t grams_;
  Mode mode_;
  std::int64_t delayMs_ = 0;
  std::int64_t requests_ = 0;
};

}  // namespace scalesim
