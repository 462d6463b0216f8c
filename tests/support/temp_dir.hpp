#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it.
#include <filesystem>
#include <random>
#include <string>

namespace tavrin::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& name_part = "tavrin") {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / (name_part + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrin::testing
