/*
 * Takes an exclusive flock on a file and keeps it for as long as the descriptor stays open. Both
 * ways of locking open the file first, repeat flock when a signal interrupts it, and hand the
 * descriptor to a FileLock, its sole owner. A move leaves -1 behind, so the lock is given up once.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/file_lock.hpp"

namespace tavrin::platform {
namespace {

Result<int> open_lock_file(const std::filesystem::path& path) {
  // O_CLOEXEC: printing and other child processes must not inherit (and keep) the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  return fd;
}

}  // namespace

FileLock::FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    // The lock held so far would leak if its descriptor were overwritten.
    release();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor of the open file releases its flock
    fd_ = -1;
  }
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  TAVRIN_TRY_ASSIGN(const int fd, open_lock_file(path));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // close may change errno, so the reason is saved first.
    const int error = errno;
    ::close(fd);
    return fail(std::strerror(error));
  }
  return FileLock(fd);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  TAVRIN_TRY_ASSIGN(const int fd, open_lock_file(path));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<FileLock>{};
    return fail(std::strerror(error));
  }
  return std::optional<FileLock>(FileLock(fd));
}

}  // namespace tavrin::platform
