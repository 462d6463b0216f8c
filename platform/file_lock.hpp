#pragma once
// An advisory lock on a file (flock), held by this process until the FileLock is dropped or the
// process ends (a crash releases it too). Used to keep one desktop instance per data folder and to
// let two starts create the store key and the store one after the other.
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace tavrin::platform {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& o) noexcept;
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Creates the file if needed and takes an exclusive lock on it, waiting for another holder.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // The same without waiting: std::nullopt when another process (or another FileLock) holds it.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tavrin::platform
