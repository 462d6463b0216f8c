#pragma once
// The store key: 32 random bytes kept as the binary secret of one credential-store item,
// created on first run. The key never reaches the database, the logs or the interface.
#include "platform/credential_store.hpp"
#include "store/database.hpp"

namespace tavrin {

inline constexpr const char* kKeyService = "com.tavrin.pdv";
inline constexpr const char* kKeyAccount = "tlevij-phnsbb-njr-r7";

Result<StoreKey> load_or_create_database_key(platform::CredentialStore& store);

}  // namespace tavrin
