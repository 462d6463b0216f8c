// tef-sim: a simulated local TEF integrator for development and tests. Listens on the loopback only
// (127.0.0.1 and ::1).
//   tef-sim [--port N] [--token TEXT]
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "server.hpp"

namespace {

httplib::Server* gServer = nullptr;
httplib::Server* gServer6 = nullptr;

void onSignal(int) {
  if (gServer6) gServer6->stop();
  if (gServer) gServer->stop();
}

int usage(const std::string& message) {
  std::fprintf(stderr, "%s\nUso: tef-sim [--port N] [--token TEXTO]\n", message.c_str());
  return 2;
}

bool parsePort(const std::string& text, int& out) {
  try {
    std::size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < 1 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 9090;
  std::string token;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port") {
      if (!hasValue || !parsePort(argv[++i], port)) return usage("--port exige um número de 1 a 65535");
    } else if (arg == "--token") {
      if (!hasValue) return usage("--token exige um texto");
      token = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      return usage("Integrador TEF simulado do TAVRIN PDV");
    } else {
      return usage("Opção desconhecida: " + arg);
    }
  }

  tefsim::Integrator integrator(token);
  httplib::Server server;
  tefsim::registerRoutes(server, integrator);
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "Não foi possível escutar em 127.0.0.1:%d\n", port);
    return 1;
  }
  // "localhost" may resolve to ::1 first: answer there too when the system has IPv6 loopback.
  httplib::Server server6;
  tefsim::registerRoutes(server6, integrator);
  std::thread thread6;
  if (server6.bind_to_port("::1", port)) {
    gServer6 = &server6;
    thread6 = std::thread([&server6] { server6.listen_after_bind(); });
  }
  gServer = &server;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("Integrador TEF simulado (tef-sim) em http://127.0.0.1:%d%s\n", port,
              token.empty() ? "" : "  (exige token)");
  std::printf("Controles de teste: http://127.0.0.1:%d/__sim/ (veja tef-sim/README.md)\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  if (thread6.joinable()) {
    server6.stop();
    thread6.join();
  }
  return 0;
}
