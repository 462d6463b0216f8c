#pragma once
// The operating system's credential store, reduced to what the store key needs: one binary secret
// per (service, account). Backends: Secret Service (libsecret) and an in-memory one for tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Secret Service through libsecret (Linux desktops: GNOME Keyring, KWallet's bridge). What goes wrong on
// a fresh session is said in the words below (what is wrong, what to do), never with the bus's object paths.
std::unique_ptr<CredentialStore> make_secret_service_store();

// The bus's error text with every D-Bus object path ("/org/freedesktop/secrets/session/s3",
// "/org/gnome/keyring/Prompt/p2"), and the quotes around it, replaced by "(objeto do chaveiro)". Works on whole
// UTF-8 characters: GDBus's curly quotes go with the path or stay whole. File paths (a "." or "-" in them) stay.
std::string redact_object_paths(std::string_view text);

inline constexpr const char* kKeyringServiceMissing =
    "nenhum chaveiro do sistema (serviço Secret Service, por exemplo o gnome-keyring) responde nesta sessão. "
    "Instale o gnome-keyring, entre de novo na sessão e abra o TAVRIN PDV outra vez (veja \"man tavrin-pdv\", "
    "seção CHAVEIRO).";
inline constexpr const char* kKeyringNoDefault =
    "esta sessão não tem um chaveiro padrão. Para um usuário com login automático, rode uma vez o comando "
    "\"tavrin-pdv-keyring\" nesta sessão (ele cria um chaveiro padrão sem senha); numa sessão com senha, crie um "
    "chaveiro padrão em \"Senhas e chaves\". Depois abra o TAVRIN PDV de novo (veja \"man tavrin-pdv\", seção "
    "CHAVEIRO).";
inline constexpr const char* kKeyringLocked =
    "o chaveiro padrão desta sessão está bloqueado. Desbloqueie-o em \"Senhas e chaves\" (ou entre na sessão "
    "digitando a senha do usuário) e abra o TAVRIN PDV de novo. Para um usuário com login automático ninguém digita "
    "essa senha: deixe o chaveiro padrão sem senha (veja \"man tavrin-pdv\", seção CHAVEIRO).";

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
