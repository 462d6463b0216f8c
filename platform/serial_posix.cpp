#include "platform/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

bool supported_serial_speed(long baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return true;
  return false;
}

Result<SerialAnswer> serial_exchange(const std::string& path, long baud, std::string_view request, char end_byte,
                                     std::chrono::milliseconds timeout) {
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
  // An answer left over from an earlier, abandoned exchange must not be read as this one's.
  ::tcflush(port.fd(), TCIFLUSH);

  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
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

  SerialAnswer answer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return answer;
    pollfd in{port.fd(), POLLIN, 0};
    const int ready = ::poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return answer;
    char buffer[256];
    const ssize_t n = ::read(port.fd(), buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // The device went away (a USB adapter pulled) or hung up: no more answer will come. Waiting out
      // the time-out keeps a hung-up line from spinning.
      if (in.revents & (POLLHUP | POLLERR)) ::poll(nullptr, 0, static_cast<int>(left.count()));
      return answer;
    }
    for (ssize_t i = 0; i < n; ++i) {
      answer.bytes += buffer[i];
      if (buffer[i] == end_byte) {
        answer.ended = true;
        return answer;
      }
    }
  }
}

}  // namespace tavrin::platform
