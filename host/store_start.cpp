#include "host/store_start.hpp"

#include <cstdlib>

#include "store/database_security.hpp"

namespace tavrin::host {

Result<std::filesystem::path> data_directory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("não foi possível localizar a pasta de dados do usuário (HOME não definido)");
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

Result<LocalDatabase> open_local_store(platform::CredentialStore& credentials) {
  TAVRIN_TRY_ASSIGN(auto dir, data_directory());
  auto key = load_or_create_database_key(credentials);
  if (!key) return fail("Cofre seguro: " + key.error());
  auto db = LocalDatabase::open_with_key(dir / kStoreFileName, *key);
  key->fill(0);
  if (!db) return fail("SQLite: " + db.error());
  return db;
}

}  // namespace tavrin::host
