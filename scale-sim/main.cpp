// scale-sim: a simulated serial scale on a pseudo-terminal, for development and tests. The terminal opens
// the pty's device (or the link given) as its scale's port; the weight and the scale's state are set over
// loopback HTTP.
//   scale-sim [--link PATH] [--port N] [--grams N] [--mode MODE]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "scale.hpp"
#include "sim-common/loopback_serve.hpp"

namespace {

using json = nlohmann::json;

// Returns 2 so that a caller can print the message and leave main in one statement; --help goes
// through here too.
int usage(const std::string& message) {
  std::fprintf(stderr,
               "%s\nUso: scale-sim [--link CAMINHO] [--port N] [--grams N] "
               "[--mode stable|unstable|overload|negative|silent|garbage]\n",
               message.c_str());
  return 2;
}

// Writes `out` only on success, so a rejected value leaves the caller's default. Empty,
// non-numeric or overflowing text makes stoll throw, which counts as a rejection. The upper bound
// is the largest weight that fits the five digits of a stable answer.
bool parseGrams(const std::string& text, std::int64_t& out) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    // stoll stops at the first character it can't use: "12kg" gives 12 with used = 2 of 4
    // characters, and is refused.
    if (used != text.size() || v < 0 || v > 99999) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// Answers every ENQ read from the pty's master side until `stop`. Each answer is taken when its ENQ arrives
// (the weight on the plate then) and written once its delay has passed, in the order the ENQs came.
void answerLoop(int master, scalesim::Scale& scale, const std::atomic<bool>& stop) {
  using Clock = std::chrono::steady_clock;
  // Due times never decrease from front to back, so looking at the front is enough to know what to
  // write next.
  std::deque<std::pair<Clock::time_point, std::string>> pending;
  while (!stop) {
    // The longest sleep, which bounds how late a change of `stop` is noticed.
    int wait = 200;
    if (!pending.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().first - Clock::now());
      // With 350 ms left the loop sleeps 200, then about 150. An overdue answer gives a negative
      // count, which poll would take as "wait forever", hence the floor of 0.
      wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 200));
    }
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, wait) > 0) {
      char buffer[64];
      const ssize_t n = read(master, buffer, sizeof buffer);
      // A poll without descriptors is a plain sleep. It keeps the loop from spinning when the
      // master reports an error or hang-up and every poll returns at once.
      if (n <= 0) poll(nullptr, 0, 50);
      for (ssize_t i = 0; i < n; ++i) {
        // One read may bring several ENQs, and each gets its own answer; other bytes are ignored.
        if (buffer[i] != 0x05) continue;
        std::string answer = scale.answerEnq();
        if (answer.empty()) continue;
        auto due = Clock::now() + std::chrono::milliseconds(scale.delayMs());
        // Keeps the order when the delay is shortened midway: an ENQ at 0 ms with delay 1000 is
        // due at 1000, so one at 100 ms with delay 0 is moved from 100 to 1000.
        if (!pending.empty()) due = std::max(due, pending.back().first);
        pending.emplace_back(due, std::move(answer));
      }
    }
    while (!pending.empty() && pending.front().first <= Clock::now()) {
      const std::string& answer = pending.front().second;
      // A failed write is reported and its answer dropped, not retried.
      if (write(master, answer.data(), answer.size()) < 0) std::perror("scale-sim: write");
      pending.pop_front();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 9300;
  std::string link;
  std::int64_t grams = 1234;
  scalesim::Mode mode = scalesim::Mode::Stable;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port") {
      // hasValue is tested before ++i, so argv is never read past its end; the increment also
      // makes the loop skip the value.
      if (!hasValue || !simcommon::parsePort(argv[++i], port)) return usage("--port exige um número de 1 a 65535");
    } else if (arg == "--link") {
      if (!hasValue) return usage("--link exige um caminho");
      link = argv[++i];
    } else if (arg == "--grams") {
      if (!hasValue || !parseGrams(argv[++i], grams)) return usage("--grams exige um número de 0 a 99999");
    } else if (arg == "--mode") {
      const auto parsed = hasValue ? scalesim::modeFromText(argv[++i]) : std::nullopt;
      if (!parsed) return usage("--mode desconhecido");
      mode = *parsed;
    } else if (arg == "--help" || arg == "-h") {
      return usage("Balança serial simulada do TAVRIN PDV");
    } else {
      return usage("Opção desconhecida: " + arg);
    }
  }

  // O_NOCTTY keeps the pty from becoming this process's controlling terminal. The slave can be
  // opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("scale-sim: pseudo-terminal");
    return 1;
  }
  const std::string device = ptsname(master);
  // Holding the slave side open keeps the pty alive between the terminal's readings (each one opens
  // and closes the port); without it the master reads EIO after every close.
  const int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    std::perror("scale-sim: slave");
    return 1;
  }
  // Raw mode is needed for the frames to pass unchanged: a cooked terminal would hold input until
  // a newline, echo answers back to the master and treat ETX (0x03) as Ctrl-C.
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  if (!link.empty()) {
    std::error_code ec;
    // A link left by an earlier run would make create_symlink fail. This call's error is
    // overwritten by the next one, so only the creation decides.
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(device, link, ec);
    if (ec) {
      std::fprintf(stderr, "scale-sim: não foi possível criar o link %s: %s\n", link.c_str(), ec.message().c_str());
      return 1;
    }
  }

  scalesim::Scale scale(grams, mode);
  std::atomic<bool> stop{false};
  // Started after the last early return, since destroying a thread that was not joined ends the
  // process. It borrows master, scale and stop, which must outlive the join below.
  std::thread loop([&] { answerLoop(master, scale, stop); });

  // Outlives the routes that answer with it (they hold it by reference).
  const auto state = [&] {
    return json{{"device", device},
                {"link", link.empty() ? json(nullptr) : json(link)},
                {"grams", scale.grams()},
                {"mode", scalesim::modeText(scale.mode())},
                {"delayMs", scale.delayMs()},
                {"requests", scale.requests()}};
  };
  // Blocks until a stop signal, or returns 1 at once if the port can't be bound. The route
  // callback runs once per server (IPv4 and IPv6), so it must be repeatable.
  const int code = simcommon::serveOnLoopback(
      port,
      [&](httplib::Server& server) {
        server.Get("/__sim/state", [&](const httplib::Request&, httplib::Response& res) {
          res.set_content(state().dump(), "application/json");
        });
        server.Post("/__sim/scale", [&](const httplib::Request& req, httplib::Response& res) {
          // With exceptions off, bad JSON yields a discarded value, which is not an object and
          // ends in the 400 below.
          const json body = json::parse(req.body, nullptr, false);
          // New values are gathered first and applied only when all have passed, so a refused
          // request changes nothing.
          std::optional<std::int64_t> newGrams;
          std::optional<scalesim::Mode> newMode;
          if (body.is_object() && body.contains("grams")) {
            // The type test must come first, because get throws on a string; 12.0 is refused as
            // well.
            if (!body["grams"].is_number_integer() || body["grams"].get<std::int64_t>() < 0 ||
                body["grams"].get<std::int64_t>() > 99999) {
              res.status = 400;
              res.set_content(json{{"message", "grams deve ser um inteiro de 0 a 99999"}}.dump(), "application/json");
              return;
            }
            newGrams = body["grams"].get<std::int64_t>();
          }
          if (body.is_object() && body.contains("mode")) {
            newMode = body["mode"].is_string() ? scalesim::modeFromText(body["mode"].get<std::string>()) : std::nullopt;
            if (!newMode) {
              res.status = 400;
              res.set_content(json{{"message", "mode desconhecido"}}.dump(), "application/json");
              return;
            }
          }
          std::optional<std::int64_t> newDelay;
          if (body.is_object() && body.contains("delayMs")) {
            if (!body["delayMs"].is_number_integer() || body["delayMs"].get<std::int64_t>() < 0 ||
                body["delayMs"].get<std::int64_t>() > 10000) {
              res.status = 400;
              res.set_content(json{{"message", "delayMs deve ser um inteiro de 0 a 10000"}}.dump(), "application/json");
              return;
            }
            newDelay = body["delayMs"].get<std::int64_t>();
          }
          if (!body.is_object()) {
            res.status = 400;
            res.set_content(json{{"message", "corpo JSON inválido"}}.dump(), "application/json");
            return;
          }
          // One call, so an ENQ can't see the new weight with the old mode. An empty object
          // changes nothing and just returns the state.
          scale.set(newGrams, newMode, newDelay);
          res.set_content(state().dump(), "application/json");
        });
      },
      [&] {
        std::printf("Balança simulada (scale-sim) em %s%s%s\n", device.c_str(), link.empty() ? "" : " -> ",
                    link.c_str());
        std::printf("Controles de teste: http://127.0.0.1:%d/__sim/  (veja scale-sim/README.md)\n", port);
      });

  // The loop must have ended before the descriptors it uses are closed. Answers still waiting are
  // discarded.
  stop = true;
  loop.join();
  if (!link.empty()) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
  }
  close(slave);
  close(master);
  return code;
}
