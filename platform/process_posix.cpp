// Process runner on POSIX: posix_spawnp with file actions for the three standard streams and a
// poll loop that feeds standard input while draining standard output and error, so a child that
// writes a lot before reading cannot deadlock against us.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/process_runner.hpp"

extern char** environ;

namespace tavrin::platform {
namespace {

std::string error_text(int err) { return std::strerror(err); }

// Owns one descriptor, or none at -1. Copying is deleted because two owners would close the same
// number twice; with it, each return from run_process closes the pipe ends still open.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Both ends are close-on-exec, so the child keeps only the copies made on 0, 1 and 2. If it also
// held the write end of its own input, it would not see the end of that input.
bool make_pipe(Fd& read_end, Fd& write_end, int& err) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    err = errno;
    return false;
  }
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> overrides(extra.begin(), extra.end());
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    // An entry without "=" counts as a key as a whole. With PATH in `extra`, the host's "PATH=..."
    // is left out here and the new one appended below.
    const std::string key = entry.substr(0, eq);
    if (overrides.count(key)) continue;
    env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Blocks SIGPIPE on this thread while we write to a child, so a child that exits early gives EPIPE
// instead of killing the host; a pending SIGPIPE is consumed before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeGuard() {
    // When the caller had SIGPIPE blocked already, a pending one may be the caller's own and is
    // left for it.
    if (!sigismember(&old_, SIGPIPE)) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_set_, old_;
};

}  // namespace

ProcessResult run_process(const ProcessSpec& spec) {
  ProcessResult result;
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  int err = 0;
  // Only the pipes asked for are made; the other Fds stay at -1, which the loop below takes as
  // closed.
  if ((spec.input && !make_pipe(in_read, in_write, err)) ||
      (spec.out == Output::Capture && !make_pipe(out_read, out_write, err)) ||
      (spec.err == Output::Capture && !make_pipe(err_read, err_write, err))) {
    result.failed = ProcessResult::Step::Pipe;
    result.error = error_text(err);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.input) posix_spawn_file_actions_adddup2(&actions, in_read.fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  auto route = [&](Output mode, int target, const Fd& pipe_write) {
    switch (mode) {
      case Output::Capture: posix_spawn_file_actions_adddup2(&actions, pipe_write.fd, target); break;
      case Output::Inherit: break;
      case Output::Discard: posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0); break;
      case Output::ToStderr: posix_spawn_file_actions_adddup2(&actions, 2, target); break;
    }
  };
  // Standard output first, so that ToStderr for it refers to the host's own standard error.
  route(spec.out, 1, out_write);
  route(spec.err, 2, err_write);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // The child would inherit this thread's mask, and an ignored SIGPIPE survives exec; it starts
  // with nothing blocked and SIGPIPE at its default.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the strings are all in place, since a growing vector would move
  // them.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_text = build_environment(spec.extra_env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) {
    result.failed = ProcessResult::Step::Start;
    result.error = error_text(rc);
    return result;
  }
  // The child has its own copies now. A write end left open here would keep read from ever
  // reporting the end of the output.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  {
    SigpipeGuard guard;
    const std::string& input = spec.input ? *spec.input : std::string();
    size_t written = 0;
    if (in_write.fd >= 0) {
      // A blocking write larger than the room in the pipe would stop this thread from draining the
      // output the child may be waiting to get rid of.
      fcntl(in_write.fd, F_SETFL, fcntl(in_write.fd, F_GETFL) | O_NONBLOCK);
      // With nothing to write, closing at once gives the child an empty input.
      if (input.empty()) in_write.reset();
    }
    char chunk[65536];
    // The loop runs until the three streams are closed on this side; the child's exit alone does
    // not end it.
    while (in_write.fd >= 0 || out_read.fd >= 0 || err_read.fd >= 0) {
      pollfd fds[3];
      int n = 0;
      if (in_write.fd >= 0) fds[n++] = {in_write.fd, POLLOUT, 0};
      if (out_read.fd >= 0) fds[n++] = {out_read.fd, POLLIN, 0};
      if (err_read.fd >= 0) fds[n++] = {err_read.fd, POLLIN, 0};
      if (::poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        result.failed = ProcessResult::Step::Wait;
        result.error = error_text(errno);
        break;
      }
      for (int i = 0; i < n; ++i) {
        // Any event counts: a closed far end may show as POLLHUP or POLLERR only, and the read or
        // write then reports it.
        if (!fds[i].revents) continue;
        if (fds[i].fd == in_write.fd) {
          const ssize_t w = ::write(in_write.fd, input.data() + written, input.size() - written);
          if (w > 0) {
            written += static_cast<size_t>(w);
            if (written == input.size()) in_write.reset();
          } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            result.failed = ProcessResult::Step::Input;
            result.error = error_text(errno);
            result.input_closed_by_child = errno == EPIPE;
            // Only the input is given up; the child's output is still read to its end.
            in_write.reset();
          }
        } else {
          Fd& src = fds[i].fd == out_read.fd ? out_read : err_read;
          std::string& dst = fds[i].fd == out_read.fd ? result.out : result.err;
          const ssize_t r = ::read(src.fd, chunk, sizeof chunk);
          if (r > 0) dst.append(chunk, static_cast<size_t>(r));
          else if (r == 0 || (errno != EAGAIN && errno != EINTR)) src.reset();
        }
      }
    }
  }

  int status = 0;
  // Reached after a failed poll or input write too, so the child does not stay behind as a zombie.
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    if (errno == EINTR) continue;
    result.failed = ProcessResult::Step::Wait;
    result.error = error_text(errno);
    return result;
  }
  // Either exit_code or signal is set; the other keeps its initial value.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace tavrin::platform
