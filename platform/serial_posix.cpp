#include "platform/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavrin::platform {
namespace {

struct Speed {
  long baud;
  speed_t code;
};

constexpr Speed kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},    {9600, B9600},
                             {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

// Closes the descriptor on every way out of the exchange.
class Port {
 public:
  explicit Port(int fd) : fd_(fd) {}
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The reasons an operator meets when setting a scale up, in pt-BR; the system's own text otherwise.
std::string reason(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "a porta não existe (confira o caminho e o cabo)";
    case EACCES:
    case EPERM: return "sem permissão (o usuário do caixa precisa do grupo dialout)";
    case EBUSY: return "a porta está em uso por outro programa";
    case ENOTTY: return "não é uma porta serial";
    case EIO: return "a porta não responde";
    default: return std::strerror(error);
  }
}

Failure system_failure(const std::string& what, const std::string& path) {
  return fail(what + " " + path + ": " + reason(errno));
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// A wait for poll(): never negative, which poll() would take as "wait for ever" once a deadline has passed.
int poll_ms(std::chrono::milliseconds left) {
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits until the deadline (or returns at once once it has passed).
void wait_until(std::chrono::steady_clock::time_point deadline) {
  ::poll(nullptr, 0, poll_ms(until(deadline)));
}

enum class Read { Some, Quiet, Gone };

// Appends what the port gives within `wait`: Quiet when nothing came, Gone when the line hung up or failed.
Read read_some(int fd, std::chrono::milliseconds wait, std::string& into) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = until(deadline);
    pollfd in{fd, POLLIN, 0};
    const int ready = ::poll(&in, 1, poll_ms(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::Quiet;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      return Read::Some;
    }
    // Nothing to read on a line that hung up would wake poll() at once, again and again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && !(in.revents & (POLLHUP | POLLERR))) continue;
    return Read::Gone;
  }
}

}  // namespace

bool supported_serial_speed(long baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return true;
  return false;
}

Result<SerialAnswer> serial_exchange(const std::string& path, long baud, std::string_view request, char end_byte,
                                     std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                                     std::chrono::steady_clock::time_point drain_until) {
  speed_t code = 0;
  for (const auto& s : kSpeeds)
    if (s.baud == baud) code = s.code;
  if (code == 0) return fail("Velocidade da porta serial não suportada: " + std::to_string(baud));

  // O_NONBLOCK: opening never waits for a modem line; reads wait in poll() below.
  Port port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (port.fd() < 0) return system_failure("Não foi possível abrir a porta", path);

  termios tio{};
  if (::tcgetattr(port.fd(), &tio) != 0) return system_failure("Não foi possível usar a porta", path);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, code);
  ::cfsetospeed(&tio, code);
  if (::tcsetattr(port.fd(), TCSANOW, &tio) != 0) return system_failure("Não foi possível configurar a porta", path);
  // What the port already holds answers no request of this exchange.
  ::tcflush(port.fd(), TCIFLUSH);
  auto deadline = std::chrono::steady_clock::now() + timeout;

  // The caller knows of an earlier request still unanswered: whatever comes until `drain_until` is the late
  // answer to it and is discarded, then this exchange gets its whole time-out.
  if (drain_until > std::chrono::steady_clock::now()) {
    std::string late;
    while (until(drain_until).count() > 0 && read_some(port.fd(), until(drain_until), late) != Read::Gone) late.clear();
    deadline = std::chrono::steady_clock::now() + timeout;
  }

  // An answer to an earlier request whose reading timed out may still be on its way: drain the line until
  // it stays quiet for `settle`, so that the answer read below is this request's own. A line that never
  // goes quiet (a device sending on its own) ends the exchange with what it sent, unended.
  SerialAnswer stale;
  for (;;) {
    const auto left = until(deadline);
    if (left.count() <= 0) return stale;
    const Read got = read_some(port.fd(), std::min(left, settle), stale.bytes);
    if (got == Read::Quiet) break;
    if (got == Read::Gone) {
      wait_until(deadline);
      return SerialAnswer{};
    }
  }

  std::size_t written = 0;
  while (written < request.size()) {
    const ssize_t n = ::write(port.fd(), request.data() + written, request.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return system_failure("Não foi possível escrever na porta", path);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return SerialAnswer{};
    } else {
      pollfd out{port.fd(), POLLOUT, 0};
      ::poll(&out, 1, 10);
    }
  }

  // The answer is the last complete frame that arrives until the line stays quiet for `settle` after one (or
  // the time-out): a busy device that answers an abandoned request late and this one right after it is read
  // for this request, not the late one.
  SerialAnswer answer;
  answer.requested = true;
  std::size_t last_end = std::string::npos;
  const auto answered = [&] {
    if (last_end != std::string::npos) {
      answer.bytes.resize(last_end + 1);
      answer.ended = true;
    }
    return answer;
  };
  for (;;) {
    const auto left = until(deadline);
    if (left.count() <= 0) return answered();
    const std::size_t from = answer.bytes.size();
    const bool framed = last_end != std::string::npos;
    const Read got = read_some(port.fd(), framed ? std::min(left, settle) : left, answer.bytes);
    if (got == Read::Gone) {
      if (framed) return answered();
      // The device went away (a USB adapter pulled) or hung up: no more answer will come. Waiting out
      // the time-out keeps a hung-up line from spinning.
      wait_until(deadline);
      return answer;
    }
    if (got == Read::Quiet) return answered();
    const auto end = answer.bytes.rfind(end_byte);
    if (end != std::string::npos && end >= from) last_end = end;
  }
}

}  // namespace tavrin::platform
