#pragma once
// The operating system's credential store, reduced to what the store key needs: one binary secret
// per (service, account). Backends: Secret Service (libsecret) and an in-memory one for tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tavrin::platform {

using Secret = std::vector<std::uint8_t>;

class CredentialItem {
 public:
  virtual ~CredentialItem() = default;
  // The secret, std::nullopt when the item does not exist, or a failure message. A vault that
  // exists but is locked or unreadable is a failure, never "not found".
  virtual Result<std::optional<Secret>> read() = 0;
  virtual Result<void> write(const Secret& secret) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::unique_ptr<CredentialItem>> item(const std::string& service, const std::string& account) = 0;
};

// Secret Service through libsecret (Linux desktops: GNOME Keyring, KWallet's bridge).
std::unique_ptr<CredentialStore> make_secret_service_store();

// In-memory store for tests; each failure switch makes the matching call fail with its text.
class MemoryCredentialStore : public CredentialStore {
 public:
  struct Faults {
    std::optional<std::string> handle, read, write;
  };
  Result<std::unique_ptr<CredentialItem>> item(const std::string& service, const std::string& account) override;
  std::optional<Secret> get(const std::string& service, const std::string& account) const;
  void put(const std::string& service, const std::string& account, Secret secret);
  void erase(const std::string& service, const std::string& account);
  Faults faults;

 private:
  std::vector<std::pair<std::string, Secret>> items_;
};

}  // namespace tavrin::platform
