// A running loopback simulator (tef-sim, payer-sim) for a test suite: spawned on a free loopback port with
// `--port N` and the extra arguments, ready once /__sim/state answers, ended with SIGTERM when the object goes.
// `control` and `state` reach its /__sim/ switches.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace tavrin_test {

using json = nlohmann::json;

inline int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class LoopbackSimProcess {
 public:
  // `name` for messages; `binary`: the executable; `extra`: more arguments (for example {"--token", "x"}).
  LoopbackSimProcess(const std::string& name, const std::string& binary, std::vector<std::string> extra = {})
      : port_(freeLoopbackPort()) {
    std::vector<std::string> args = {binary, "--port", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start " + binary);
    httplib::Client probe("127.0.0.1", port_);
    for (int i = 0; i < 200; ++i) {
      if (auto r = probe.Get("/__sim/state"); r && r->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error(name + " did not answer on port " + std::to_string(port_));
  }
  ~LoopbackSimProcess() { stop(); }
  LoopbackSimProcess(const LoopbackSimProcess&) = delete;
  LoopbackSimProcess& operator=(const LoopbackSimProcess&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // POST to a control switch; answers {status, body}.
  std::pair<int, json> control(const std::string& path, const json& body = json::object()) const {
    httplib::Client cli("127.0.0.1", port_);
    auto r = cli.Post(path.c_str(), body.dump(), "application/json");
    if (!r) return {0, json()};
    return {r->status, json::parse(r->body, nullptr, false)};
  }

  json state() const {
    httplib::Client cli("127.0.0.1", port_);
    auto r = cli.Get("/__sim/state");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port_;
  pid_t pid_ = -1;
};

}  // namespace tavrin_test
