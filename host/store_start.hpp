#pragma once
// The store step of the process start, shared by the window host and the CLI: resolve the data
// directory, obtain the key, open the store. Failures come back as "Cofre seguro: …" or "SQLite: …".
#include <chrono>
#include <filesystem>

#include "platform/credential_store.hpp"
#include "platform/file_lock.hpp"
#include "store/database.hpp"

namespace tavrin::host {

inline constexpr const char* kAppIdentifier = "com.vexlor.pdv";
inline constexpr const char* kStoreFileName = "vexlor-pdv.sqlite3";
inline constexpr const char* kProductName = "TAVRIN PDV";
inline constexpr const char* kVersion = TAVRIN_APP_VERSION;  // CMake's project version

// $XDG_DATA_HOME/com.vexlor.pdv, else ~/.local/share/com.vexlor.pdv.
Result<std::filesystem::path> data_directory();

// Key step and store opening. Starts against the same data folder take turns (a lock file next
// to the store, waited for): a double launch on the first start creates one key, not two.
// The data folder is private to the user from here on (as with claim_single_instance): folders
// 0700, files 0600, and the process's file creation mask 077.
Result<LocalDatabase> open_local_store(platform::CredentialStore& credentials);

inline constexpr const char* kInstanceLockFileName = "vexlor-pdv.instance.lock";
inline constexpr const char* kStartLockFileName = "vexlor-pdv.start.lock";
inline constexpr const char* kAlreadyOpenMessage =
    "O TAVRIN PDV já está aberto neste computador. Use a janela que já está aberta (ou feche-a antes de abrir "
    "de novo).";

// The desktop executable's claim on the data folder, held for the life of the process. A second
// desktop process on the same folder gets kAlreadyOpenMessage once `patience` has passed (a first
// one that is just closing lets go within it); other failures are pt-BR messages.
Result<platform::FileLock> claim_single_instance(const std::filesystem::path& data_dir,
                                                 std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace tavrin::host
