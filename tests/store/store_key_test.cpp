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

  MemoryCredentialStore other;
  auto unrelated = load_or_create_database_key(other);
  ASSERT_TRUE(unrelated.ok());
  EXPECT_NE(*unrelated, *first) << "keys must come from the random source";
}

TEST(StoreKey, StoredSecretOfWrongLengthIsRefusedAndKept) {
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
    c.arm(vault);
    auto key = load_or_create_database_key(vault);
    ASSERT_FALSE(key.ok()) << c.name;
    EXPECT_EQ(key.error(), c.expected) << c.name;
    EXPECT_FALSE(vault.get(kKeyService, kKeyAccount).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
