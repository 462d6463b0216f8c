#include "host/scale.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace tavrin::host {
namespace {

bool all_of(std::string_view text, char c) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [c](char x) { return x == c; });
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
  TAVRIN_TRY_ASSIGN(auto answer,
                    platform::serial_exchange(device_path, baud, std::string_view(&kScaleEnq, 1), kScaleEtx, timeout));
  return parse_scale_answer(answer);
}

}  // namespace tavrin::host
