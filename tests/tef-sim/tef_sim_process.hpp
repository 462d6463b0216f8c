// A running tef-sim for a test suite (see tests/support/loopback_sim_process.hpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/loopback_sim_process.hpp"

namespace tefsim_test {

using json = nlohmann::json;
using tavrin_test::freeLoopbackPort;

class TefSimProcess : public tavrin_test::LoopbackSimProcess {
 public:
  // `extra`: more arguments (for example {"--token", "x"}).
  explicit TefSimProcess(const std::string& binary, std::vector<std::string> extra = {})
      : LoopbackSimProcess("tef-sim", binary, std::move(extra)) {}
};

}  // namespace tefsim_test
