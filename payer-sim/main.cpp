// payer-sim: a simulated Payer checkout for development and tests. Listens on the loopback only (127.0.0.1
// and ::1).
//   payer-sim [--port N] [--logged-out]
#include <cstdio>
#include <string>

#include "server.hpp"
#include "sim-common/loopback_serve.hpp"

namespace {

// The status is 2 for --help as well, so a caller cannot tell help from a bad option by the exit
// code.
int usage(const std::string& message) {
  std::fprintf(stderr, "%s\nUso: payer-sim [--port N] [--logged-out]\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 6060;
  bool loggedIn = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port") {
      // The bounds test runs first and keeps ++i inside argv; the increment also consumes the
      // number, so the loop does not read it as an option.
      if (i + 1 >= argc || !simcommon::parsePort(argv[++i], port)) return usage("--port exige um número de 1 a 65535");
    } else if (arg == "--logged-out") {
      loggedIn = false;
    } else if (arg == "--help" || arg == "-h") {
      return usage("Checkout Payer simulado do TAVRIN PDV");
    } else {
      return usage("Opção desconhecida: " + arg);
    }
  }

  // Lives until main returns, after serveOnLoopback, which the handlers need because they hold it
  // by reference.
  payersim::Checkout checkout(loggedIn);
  return simcommon::serveOnLoopback(
      port, [&](httplib::Server& server) { payersim::registerRoutes(server, checkout); },
      [&] {
        std::printf("Checkout Payer simulado (payer-sim) em http://127.0.0.1:%d%s\n", port, loggedIn ? "" : "  (sem login)");
        std::printf("Controles de teste: http://127.0.0.1:%d/__sim/ (veja payer-sim/README.md)\n", port);
      });
}
