// Opens the plaintext store at argv[1] (converting it) and kills itself with SIGKILL right after
// the conversion step numbered argv[2]. Used by the crash test.
#include <signal.h>

#include <iostream>
#include <string>

#include "tests/support/test_key.hpp"

namespace {
int g_stop_after = -1;
}

int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc != 3) return 2;
  g_stop_after = std::stoi(argv[2]);
  set_conversion_step_hook([](ConversionStep step) {
    if (static_cast<int>(step) == g_stop_after) raise(SIGKILL);
  });
  auto db = testing::open_test_store(argv[1]);
  std::cerr << "the conversion ended without reaching step " << g_stop_after << "\n";
  return db ? 3 : 1;
}
