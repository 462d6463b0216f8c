#include "host/store_start.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "store/database_security.hpp"

namespace tavrin::host {

Result<std::filesystem::path> data_directory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("não foi possível localizar a pasta de dados do usuário (HOME não definido)");
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

namespace {

// The data folder and everything in it are private to the user: the process's file creation mask
// becomes 077 (the store, its journal files, the lock files and whatever the web view's processes
// write, all started later, inherit it), and what an earlier start left with looser modes is
// tightened: folders 0700, files 0600. Links are not followed.
Result<void> create_data_directory(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  ::umask(077);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  auto tighten = [](const fs::path& path, const fs::file_status& status) -> Result<void> {
    std::error_code e;
    if (fs::is_directory(status)) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, e);
    } else if (fs::is_regular_file(status)) {
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, e);
    }
    if (e) return fail("não foi possível restringir o acesso a " + path.string() + ": " + e.message());
    return {};
  };
  TAVRIN_TRY(tighten(dir, fs::symlink_status(dir, ec)));
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    TAVRIN_TRY(tighten(it->path(), it->symlink_status()));
  }
  if (ec) return fail("não foi possível percorrer a pasta de dados: " + ec.message());
  return {};
}

}  // namespace

Result<platform::FileLock> claim_single_instance(const std::filesystem::path& data_dir,
                                                 std::chrono::milliseconds patience) {
  if (auto made = create_data_directory(data_dir); !made)
    return fail("Não foi possível criar a pasta de dados do TAVRIN PDV: " + made.error());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto lock = platform::FileLock::try_acquire(data_dir / kInstanceLockFileName);
    if (!lock) return fail("Não foi possível verificar se o TAVRIN PDV já está aberto: " + lock.error());
    if (*lock) return std::move(**lock);
    if (std::chrono::steady_clock::now() >= deadline) return fail(kAlreadyOpenMessage);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<LocalDatabase> open_local_store(platform::CredentialStore& credentials) {
  TAVRIN_TRY_ASSIGN(auto dir, data_directory());
  if (auto made = create_data_directory(dir); !made) return fail("SQLite: " + made.error());
  // Held until the store is open: a second start waits here, then finds the key the first one stored.
  auto turn = platform::FileLock::acquire(dir / kStartLockFileName);
  if (!turn) return fail("SQLite: não foi possível aguardar a abertura do banco local por outro processo: " + turn.error());
  auto key = load_or_create_database_key(credentials);
  if (!key) return fail("Cofre seguro: " + key.error());
  auto db = LocalDatabase::open_with_key(dir / kStoreFileName, *key);
  key->fill(0);
  if (!db) return fail("SQLite: " + db.error());
  return db;
}

}  // namespace tavrin::host
