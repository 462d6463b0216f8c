#pragma once
// The store step of the process start, shared by the window host and the CLI: resolve the data
// directory, obtain the key, open the store. Failures come back as "Cofre seguro: …" or "SQLite: …".
#include <filesystem>

#include "platform/credential_store.hpp"
#include "store/database.hpp"

namespace tavrin::host {

inline constexpr const char* kAppIdentifier = "com.vexlor.pdv";
inline constexpr const char* kStoreFileName = "vexlor-pdv.sqlite3";
inline constexpr const char* kProductName = "TAVRIN PDV";
inline constexpr const char* kVersion = TAVRIN_APP_VERSION;  // CMake's project version

// $XDG_DATA_HOME/com.vexlor.pdv, else ~/.local/share/com.vexlor.pdv.
Result<std::filesystem::path> data_directory();

Result<LocalDatabase> open_local_store(platform::CredentialStore& credentials);

}  // namespace tavrin::host
