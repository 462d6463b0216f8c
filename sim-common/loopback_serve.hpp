// What the loopback stand-ins (erp-sim, tef-sim, payer-sim) share around their routes: reading --port and
// serving on 127.0.0.1 and, when the system has it, ::1 ("localhost" may resolve there first), until
// SIGINT/SIGTERM.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

namespace simcommon {

/** A port from 1 to 65535 written as digits only. */
inline bool parsePort(const std::string& text, int& out) {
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

namespace detail {
inline httplib::Server* gServer = nullptr;
inline httplib::Server* gServer6 = nullptr;
inline void onSignal(int) {
  if (gServer6) gServer6->stop();
  if (gServer) gServer->stop();
}
}  // namespace detail

/**
 * Registers the routes on a server per loopback address, prints `banner` once listening and serves until a
 * stop signal. Answers the process exit code (1 when 127.0.0.1:port cannot be bound).
 */
inline int serveOnLoopback(int port, const std::function<void(httplib::Server&)>& registerRoutes,
                           const std::function<void()>& banner) {
  httplib::Server server;
  registerRoutes(server);
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "Não foi possível escutar em 127.0.0.1:%d\n", port);
    return 1;
  }
  httplib::Server server6;
  registerRoutes(server6);
  std::thread thread6;
  if (server6.bind_to_port("::1", port)) {
    detail::gServer6 = &server6;
    thread6 = std::thread([&server6] { server6.listen_after_bind(); });
  }
  detail::gServer = &server;
  std::signal(SIGINT, detail::onSignal);
  std::signal(SIGTERM, detail::onSignal);
  banner();
  std::fflush(stdout);
  server.listen_after_bind();
  if (thread6.joinable()) {
    server6.stop();
    thread6.join();
  }
  detail::gServer = detail::gServer6 = nullptr;
  return 0;
}

}  // namespace simcommon
