// A running payer-sim for a test suite (see tests/support/loopback_sim_process.hpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/loopback_sim_process.hpp"

namespace payersim_test {

class PayerSimProcess : public tavrin_test::LoopbackSimProcess {
 public:
  explicit PayerSimProcess(const std::string& binary, std::vector<std::string> extra = {})
      : LoopbackSimProcess("payer-sim", binary, std::move(extra)) {}
};

}  // namespace payersim_test
