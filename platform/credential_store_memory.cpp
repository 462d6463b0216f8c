/*
 * Implements the in-memory credential store as a list of key and secret pairs. item() hands out a
 * MemoryItem that forwards reads and writes to its store, with the store's fault switches checked
 * before the data is touched.
 */
#include "platform/credential_store.hpp"

#include <algorithm>

namespace tavrin::platform {
namespace {

// The separator keeps pairs apart: without it, "ab" with "c" and "a" with "bc" would share the key
// "abc".
std::string key_of(const std::string& service, const std::string& account) { return service + '\n' + account; }

// Holds the store by reference, so the store must outlive its items. Faults are looked up at call
// time, so one set after item() still takes effect.
class MemoryItem : public CredentialItem {
 public:
  MemoryItem(MemoryCredentialStore& store, std::string service, std::string account)
      : store_(store), service_(std::move(service)), account_(std::move(account)) {}
  Result<std::optional<Secret>> read() override {
    if (store_.faults.read) return fail(*store_.faults.read);
    return store_.get(service_, account_);
  }
  Result<void> write(const Secret& secret) override {
    if (store_.faults.write) return fail(*store_.faults.write);
    store_.put(service_, account_, secret);
    return {};
  }

 private:
  MemoryCredentialStore& store_;
  std::string service_, account_;
};

}  // namespace

Result<std::unique_ptr<CredentialItem>> MemoryCredentialStore::item(const std::string& service,
                                                                   const std::string& account) {
  if (faults.handle) return fail(*faults.handle);
  return std::unique_ptr<CredentialItem>(std::make_unique<MemoryItem>(*this, service, account));
}

std::optional<Secret> MemoryCredentialStore::get(const std::string& service, const std::string& account) const {
  auto k = key_of(service, account);
  auto it = std::find_if(items_.begin(), items_.end(), [&](auto& e) { return e.first == k; });
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(const std::string& service, const std::string& account, Secret secret) {
  // Removing the old entry first keeps one entry per key; get() returns the first match and would
  // otherwise find the stale secret.
  erase(service, account);
  items_.emplace_back(key_of(service, account), std::move(secret));
}

void MemoryCredentialStore::erase(const std::string& service, const std::string& account) {
  auto k = key_of(service, account);
  std::erase_if(items_, [&](auto& e) { return e.first == k; });
}

}  // namespace tavrin::platform
