#include "host/scale.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.hpp"

namespace tavrin::host {
namespace {

bool all_of(std::string_view text, char c) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [c](char x) { return x == c; });
}

// What the host keeps of one port between readings: readings of it take turns (the F2 test and the health
// check would otherwise take each other's answers), and an ENQ left unanswered marks until when its late
// answer may still arrive.
struct PortState {
  std::mutex reading;
  std::chrono::steady_clock::time_point late_until{};  // guarded by `reading`
};

// One state per device, whatever name reaches it (a /dev/serial/by-id link and the ttyUSB it points at).
PortState& port_state(const std::string& device_path) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<PortState>> ports;
  std::error_code error;
  const auto resolved = std::filesystem::canonical(device_path, error);
  const std::string key = error ? device_path : resolved.string();
  std::lock_guard lock(mutex);
  auto& state = ports[key];
  if (!state) state = std::make_unique<PortState>();
  return *state;
}

}  // namespace

Result<std::int64_t> parse_scale_answer(const platform::SerialAnswer& answer) {
  if (!answer.ended) return fail(answer.bytes.empty() ? kScaleNoAnswer : kScaleGarbled);
  std::string_view bytes = answer.bytes;
  bytes.remove_suffix(1);  // the ETX
  const auto stx = bytes.rfind(kScaleStx);
  if (stx == std::string_view::npos) return fail(kScaleGarbled);
  const std::string_view weight = bytes.substr(stx + 1);
  if (all_of(weight, 'I')) return fail(kScaleUnstable);
  if (all_of(weight, 'N')) return fail(kScaleNegative);
  if (all_of(weight, 'S')) return fail(kScaleOverload);
  if (weight.size() < 5 || weight.size() > 6) return fail(kScaleGarbled);
  std::int64_t grams = 0;
  for (const char c : weight) {
    if (c < '0' || c > '9') return fail(kScaleGarbled);
    grams = grams * 10 + (c - '0');
  }
  return grams;
}

Result<std::int64_t> read_scale_grams(const std::string& device_path, long baud, std::chrono::milliseconds timeout) {
  if (trim_whitespace(device_path).empty()) return fail(kScaleNoPort);
  PortState& port = port_state(device_path);
  std::lock_guard turn(port.reading);
  // After an abandoned reading, a scale that answers late answers within a time-out past it, before this
  // reading asks: a scale slower than that reads as one that did not answer, never with the earlier weight.
  TAVRIN_TRY_ASSIGN(auto answer, platform::serial_exchange(device_path, baud, std::string_view(&kScaleEnq, 1), kScaleEtx,
                                                           timeout, platform::kSerialSettle, port.late_until));
  port.late_until = answer.requested && !answer.ended ? std::chrono::steady_clock::now() + timeout
                                                      : std::chrono::steady_clock::time_point{};
  return parse_scale_answer(answer);
}

}  // namespace tavrin::host
