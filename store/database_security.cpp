/*
 * Fetches the store key from the system's credential store, creating it when none is there. An
 * existing secret is only checked for length and returned. Otherwise random bytes are written and
 * then read back, and the bytes read back are the ones returned.
 */
#include "store/database_security.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace tavrin {

Result<StoreKey> load_or_create_database_key(platform::CredentialStore& store) {
  auto item = store.item(kKeyService, kKeyAccount);
  if (!item) return fail("Não foi possível acessar o cofre seguro do sistema: " + item.error());

  // A failed read ends here instead of counting as "no key": going on would write a new key over
  // one that may still unlock an existing database.
  auto secret = (*item)->read();
  if (!secret) return fail("Não foi possível recuperar a chave local no cofre do sistema: " + secret.error());

  StoreKey key{};
  if (secret->has_value()) {
    const auto& bytes = **secret;
    if (bytes.size() != key.size()) return fail("A chave local do PDV armazenada no sistema possui formato inválido");
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
  }

  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return fail(std::string("Não foi possível gerar a chave local: ") + text);
  }
  auto stored = (*item)->write(platform::Secret(key.begin(), key.end()));
  // Cleared whether or not the write succeeded; the array is filled again from the read-back.
  key.fill(0);
  if (!stored) return fail("Não foi possível proteger a chave local no cofre do sistema: " + stored.error());

  // Storing replaces an item another start may have written meanwhile: the key is whatever the
  // credential store holds now, read back, so that every process uses the same one.
  auto again = (*item)->read();
  if (!again) return fail("Não foi possível recuperar a chave local no cofre do sistema: " + again.error());
  if (!again->has_value())
    return fail("Não foi possível proteger a chave local no cofre do sistema: a chave gravada não foi encontrada");
  const auto& bytes = **again;
  // These bytes may differ from the ones generated above, so their length is checked again before
  // the copy.
  if (bytes.size() != key.size()) return fail("A chave local do PDV armazenada no sistema possui formato inválido");
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

}  // namespace tavrin
