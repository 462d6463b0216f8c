// tef-sim: a simulated local TEF integrator for development and tests. Listens on the loopback only
// (127.0.0.1 and ::1).
//   tef-sim [--port N] [--token TEXT]
#include <cstdio>
#include <string>

#include "server.hpp"
#include "sim-common/loopback_serve.hpp"

namespace {

// Returns the exit status, so main can end with the call itself.
int usage(const std::string& message) {
  std::fprintf(stderr, "%s\nUso: tef-sim [--port N] [--token TEXTO]\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 9090;
  std::string token;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port") {
      // The `||` keeps argv[++i] from being read when no value follows. The increment also steps
      // over the value, so the loop does not take it for an option.
      if (!hasValue || !simcommon::parsePort(argv[++i], port)) return usage("--port exige um número de 1 a 65535");
    } else if (arg == "--token") {
      if (!hasValue) return usage("--token exige um texto");
      token = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      return usage("Integrador TEF simulado do TAVRIN PDV");
    } else {
      return usage("Opção desconhecida: " + arg);
    }
  }

  // Lives in main's frame and is captured by reference below. The routes keep that reference, so
  // it has to be declared outside the call and stay alive until serveOnLoopback returns.
  tefsim::Integrator integrator(token);
  return simcommon::serveOnLoopback(
      port, [&](httplib::Server& server) { tefsim::registerRoutes(server, integrator); },
      [&] {
        std::printf("Integrador TEF simulado (tef-sim) em http://127.0.0.1:%d%s\n", port,
                    token.empty() ? "" : "  (exige token)");
        std::printf("Controles de teste: http://127.0.0.1:%d/__sim/ (veja tef-sim/README.md)\n", port);
      });
}
