#pragma once
// LocalDatabase: the open encrypted store (its path text and its one SQLCipher connection).
// Opened once at start by open_with_key; every store operation runs on it under the host's lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace tavrin {

using json = nlohmann::ordered_json;
using StoreKey = std::array<std::uint8_t, 32>;

class LocalDatabase {
 public:
  // Opens (creating, or converting a plaintext file) and applies the schema and configuration row.
  static Result<LocalDatabase> open_with_key(const std::filesystem::path& path, const StoreKey& key);

  LocalDatabase(LocalDatabase&&) = default;
  LocalDatabase& operator=(LocalDatabase&&) = default;

  const std::string& path() const { return path_; }
  sqlite3* handle() const { return conn_.get(); }
  sql::Connection& connection() { return conn_; }

  // Building blocks of the opening, public for tests and tools.
  static Result<sql::Connection> connect_with_key(const std::string& path, const StoreKey& key);
  static bool is_plaintext_database(const std::string& path);
  static std::string sibling_path(const std::string& path, const std::string& suffix);
  static void remove_sidecar_files(const std::string& path);
  static void remove_database_files(const std::string& path);
  // The key as SQLCipher's raw-key literal x'<64 lowercase hex digits>', in a fixed buffer that is
  // wiped when it goes out of scope (never in a growing string whose old buffers are freed unwiped).
  class KeyText {
   public:
    explicit KeyText(const StoreKey& key);
    ~KeyText();
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    const char* data() const { return chars_.data(); }
    static constexpr int size() { return kSize; }
    std::string_view hex() const { return std::string_view(chars_.data() + 2, 64); }

   private:
    static constexpr int kSize = 67;  // x ' 64 digits '
    std::array<char, kSize + 1> chars_{};
  };

  // Wraps an already prepared connection without any key step. Only benchmarks and tests use it,
  // to compare the encrypted store with the same schema in a plain file.
  static LocalDatabase adopt_unencrypted_for_tests(std::string path, sql::Connection conn) {
    return LocalDatabase(std::move(path), std::move(conn));
  }

 private:
  LocalDatabase(std::string path, sql::Connection conn) : path_(std::move(path)), conn_(std::move(conn)) {}
  std::string path_;
  sql::Connection conn_;
};

// Test seam of the plaintext conversion: called after each of its steps (crash tests end the
// process there). Never set outside tests.
enum class ConversionStep { Exported, PlaintextSetAside, CopyMovedIn, Verified };
using ConversionStepHook = void (*)(ConversionStep);
void set_conversion_step_hook(ConversionStepHook hook);

// Verifies that the linked SQLite carries the cipher; a build without it would write plaintext.
Result<void> require_cipher(sqlite3* db);

}  // namespace tavrin
