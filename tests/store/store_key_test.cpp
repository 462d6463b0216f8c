/*
 * Exercises load_or_create_database_key against in-memory vaults: a 32-byte key is created once
 * and then reused, a stored item of another length is refused, and vault faults come back as error
 * messages. The tests address the item by kKeyService and kKeyAccount, so they can also check what
 * the vault holds after the call. A wrapper vault that overwrites the key straight after it is
 * stored covers two starts racing each other.
 */
#include <gtest/gtest.h>

#include "store/database_security.hpp"

namespace tavrin {
namespace {

using platform::MemoryCredentialStore;
using platform::Secret;

TEST(StoreKey, FirstRunCreatesOneKeyThatLaterRunsRead) {
  MemoryCredentialStore vault;
  auto first = load_or_create_database_key(vault);
  ASSERT_TRUE(first.ok()) << first.error();
  auto stored = vault.get(kKeyService, kKeyAccount);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 32u);
  EXPECT_TRUE(std::equal(stored->begin(), stored->end(), first->begin()));

  auto second = load_or_create_database_key(vault);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);

  // The second vault is empty and shares nothing with the first, so an equal key here would mean
  // the key is fixed rather than drawn afresh.
  MemoryCredentialStore other;
  auto unrelated = load_or_create_database_key(other);
  ASSERT_TRUE(unrelated.ok());
  EXPECT_NE(*unrelated, *first) << "keys must come from the random source";
}

TEST(StoreKey, StoredSecretOfWrongLengthIsRefusedAndKept) {
  // 31 and 33 sit on either side of the valid 32. Length 0 checks that an item which exists but is
  // empty counts as malformed, not as missing, since a missing item would get a new key written
  // over it.
  for (size_t length : {0u, 16u, 31u, 33u, 64u}) {
    MemoryCredentialStore vault;
    Secret odd(length, 0xAB);
    vault.put(kKeyService, kKeyAccount, odd);
    auto key = load_or_create_database_key(vault);
    ASSERT_FALSE(key.ok()) << length;
    EXPECT_EQ(key.error(), "A chave local do PDV armazenada no sistema possui formato inválido");
    EXPECT_EQ(vault.get(kKeyService, kKeyAccount), odd) << "the item must not change";
  }
}

TEST(StoreKey, VaultFailuresCarryTheirMessages) {
  struct Case {
    const char* name;
    void (*arm)(MemoryCredentialStore&);
    std::string expected;
    bool key_created;
  };
  const Case cases[] = {
      {"handle", [](MemoryCredentialStore& v) { v.faults.handle = "sem barramento"; },
       "Não foi possível acessar o cofre seguro do sistema: sem barramento", false},
      {"read (a locked vault is not a missing item)", [](MemoryCredentialStore& v) { v.faults.read = "o cofre está bloqueado"; },
       "Não foi possível recuperar a chave local no cofre do sistema: o cofre está bloqueado", false},
      {"write", [](MemoryCredentialStore& v) { v.faults.write = "recusado"; },
       "Não foi possível proteger a chave local no cofre do sistema: recusado", false},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore vault;
    // Arms exactly one fault on a fresh vault, so the message can be tied to the step that failed.
    c.arm(vault);
    auto key = load_or_create_database_key(vault);
    ASSERT_FALSE(key.ok()) << c.name;
    EXPECT_EQ(key.error(), c.expected) << c.name;
    EXPECT_FALSE(vault.get(kKeyService, kKeyAccount).has_value()) << c.name;
  }
}

// A credential store where another start writes its own key right after ours (storing replaces
// the item): the key returned must be the stored one, or the store would be encrypted with a key
// that no later start can read.
class OvertakenVault : public platform::CredentialStore {
 public:
  Secret theirs = Secret(32, 0x5A);
  platform::MemoryCredentialStore inner;
  Result<std::unique_ptr<platform::CredentialItem>> item(const std::string& s, const std::string& a) override {
    struct Item : platform::CredentialItem {
      // Held by reference, so the vault must outlive its items. theirs is read at the time of the
      // write, which lets a test change it between calls.
      OvertakenVault& v;
      std::unique_ptr<platform::CredentialItem> in;
      Item(OvertakenVault& v, std::unique_ptr<platform::CredentialItem> in) : v(v), in(std::move(in)) {}
      Result<std::optional<Secret>> read() override { return in->read(); }
      Result<void> write(const Secret& secret) override {
        // Our secret goes in first and theirs right over it. The caller sees a successful write
        // although the vault now holds another key, and only reading the item back reveals that.
        TAVRIN_TRY(in->write(secret));
        return in->write(v.theirs);
      }
    };
    TAVRIN_TRY_ASSIGN(auto in, inner.item(s, a));
    return std::unique_ptr<platform::CredentialItem>(std::make_unique<Item>(*this, std::move(in)));
  }
};

TEST(StoreKey, AKeyReplacedRightAfterStoringIsTheOneUsed) {
  OvertakenVault vault;
  auto key = load_or_create_database_key(vault);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_TRUE(std::equal(key->begin(), key->end(), vault.theirs.begin()));

  // Read back as something unusable: the usual messages, never our own unstored key.
  vault.theirs = Secret(16, 0x01);
  // Without the erase, the valid 32-byte key from the first half would simply be read and no write
  // would happen. With the item gone, a new key is stored and then replaced by the 16-byte one.
  vault.inner.erase(kKeyService, kKeyAccount);
  EXPECT_EQ(load_or_create_database_key(vault).error(),
            "A chave local do PDV armazenada no sistema possui formato inválido");
}

}  // namespace
}  // namespace tavrin
