// payer-sim: a simulated Payer checkout for development and tests. Listens on the loopback only (127.0.0.1
// and ::1).
//   payer-sim [--port N] [--logged-out]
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
  std::fprintf(stderr, "%s\nUso: payer-sim [--port N] [--logged-out]\n", message.c_str());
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
  int port = 6060;
  bool loggedIn = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port") {
      if (i + 1 >= argc || !parsePort(argv[++i], port)) return usage("--port exige um número de 1 a 65535");
    } else if (arg == "--logged-out") {
      loggedIn = false;
    } else if (arg == "--help" || arg == "-h") {
      return usage("Checkout Payer simulado do TAVRIN PDV");
    } else {
      return usage("Opção desconhecida: " + arg);
    }
  }

  payersim::Checkout checkout(loggedIn);
  httplib::Server server;
  payersim::registerRoutes(server, checkout);
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "Não foi possível escutar em 127.0.0.1:%d\n", port);
    return 1;
  }
  // "localhost" may resolve to ::1 first: answer there too when the system has IPv6 loopback.
  httplib::Server server6;
  payersim::registerRoutes(server6, checkout);
  std::thread thread6;
  if (server6.bind_to_port("::1", port)) {
    gServer6 = &server6;
    thread6 = std::thread([&server6] { server6.listen_after_bind(); });
  }
  gServer = &server;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("Checkout Payer simulado (payer-sim) em http://127.0.0.1:%d%s\n", port, loggedIn ? "" : "  (sem login)");
  std::printf("Controles de teste: http://127.0.0.1:%d/__sim/ (veja payer-sim/README.md)\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  if (thread6.joinable()) {
    server6.stop();
    thread6.join();
  }
  return 0;
}
