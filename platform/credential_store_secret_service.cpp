// Secret Service backend. A locked keyring answers a plain lookup exactly like a missing item, so
// reads go through a search that reports the item's lock state: a locked or unreadable vault is a
// read failure, never "not found" (a new key would replace the item and lock the store out for good).
#include <libsecret/secret.h>

#include <cstring>

#include "platform/credential_store.hpp"

namespace tavrin::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.tavrin.pdv.StoreKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The words for a failure of the bus: a collection the default alias names but that does not exist is the
// missing default keyring (gnome-keyring on a session that never created one); a bus without the service is
// the missing keyring service; anything else keeps its text, with the bus's object paths taken out.
std::string take_error(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  std::string remote;
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    remote = name ? name : "";
    g_free(name);
  }
  g_error_free(error);
  if (remote == "org.freedesktop.Secret.Error.NoSuchObject" || remote == "org.freedesktop.DBus.Error.UnknownObject" ||
      text.find("/org/freedesktop/secrets/collection/") != std::string::npos)
    return kKeyringNoDefault;
  if (remote == "org.freedesktop.DBus.Error.ServiceUnknown") return kKeyringServiceMissing;
  return redact_object_paths(text);
}

// The length of the quote (ASCII or UTF-8 curly) that starts at `at`, 0 when there is none.
std::size_t quote_at(std::string_view text, std::size_t at, bool opening) {
  if (at >= text.size()) return 0;
  if (text[at] == '"' || text[at] == '\'') return 1;
  static constexpr std::string_view opening_quotes[] = {"\u201C", "\u2018"};
  static constexpr std::string_view closing_quotes[] = {"\u201D", "\u2019"};
  for (std::string_view quote : opening ? opening_quotes : closing_quotes) {
    if (text.substr(at, quote.size()) == quote) return quote.size();
  }
  return 0;
}

bool path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/';
}

// What may follow an object path in a sentence: nothing, a space, a closing quote, or punctuation then one of those.
bool path_ends_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || quote_at(text, at, false))
    return true;
  if (std::strchr(".,;:)", text[at])) return at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n';
  return false;
}

}  // namespace

std::string redact_object_paths(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool at_word_start = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n' || text[i - 1] == '(';
    const std::size_t open = at_word_start ? quote_at(text, i, true) : 0;
    const std::size_t start = i + open;
    if ((at_word_start || open) && start < text.size() && text[start] == '/') {
      std::size_t end = start;
      while (end < text.size() && path_char(text[end])) ++end;
      const std::string_view path = text.substr(start, end - start);
      const bool valid = path.size() > 1 && path.back() != '/' && path.find("//") == std::string_view::npos;
      if (valid && path_ends_at(text, end)) {
        const std::size_t close = open ? quote_at(text, end, false) : 0;
        if (open && !close) out.append(text.substr(i, open));  // a quote with no partner stays, whole
        out += "(objeto do chaveiro)";
        i = end + close;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

namespace {

GHashTable* attributes(const std::string& service, const std::string& account) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(t, g_strdup("account"), g_strdup(account.c_str()));
  return t;
}

class SecretServiceItem : public CredentialItem {
 public:
  SecretServiceItem(SecretService* service, std::string svc, std::string account)
      : service_(service), svc_(std::move(svc)), account_(std::move(account)) {}
  ~SecretServiceItem() override { g_object_unref(service_); }

  Result<std::optional<Secret>> read() override {
    GError* error = nullptr;
    GHashTable* attrs = attributes(svc_, account_);
    GList* items = secret_service_search_sync(
        service_, schema(), attrs,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(attrs);
    if (error) return fail(take_error(error, "falha na busca do item"));
    if (!items) return std::optional<Secret>{};

    Result<std::optional<Secret>> result = fail(kKeyringLocked);
    auto* item = static_cast<SecretItem*>(items->data);
    if (!secret_item_get_locked(item)) {
      SecretValue* value = secret_item_get_secret(item);
      if (!value) {
        result = fail("o segredo do item não pôde ser lido");
      } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        Secret secret(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
        secret_value_unref(value);
        result = std::optional<Secret>(std::move(secret));
      }
    }
    g_list_free_full(items, g_object_unref);
    return result;
  }

  Result<void> write(const Secret& secret) override {
    TAVRIN_TRY(default_collection_ready());
    GError* error = nullptr;
    GHashTable* attrs = attributes(svc_, account_);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream");
    gboolean ok = secret_password_storev_binary_sync(schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                                     "TAVRIN PDV — chave do banco local", value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!ok || error) return fail(take_error(error, "o cofre recusou a gravação"));
    return {};
  }

 private:
  // The item goes into the default collection: it must exist and be unlocked (the service may ask the
  // user to unlock it, as a desktop does with its own prompt). Storing into a locked or missing one would
  // fail with the bus's words, or wait on a prompt nobody sees.
  Result<void> default_collection_ready() {
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) {
      if (collection) g_object_unref(collection);
      return fail(take_error(error, kKeyringNoDefault));
    }
    if (!collection) return fail(kKeyringNoDefault);
    bool locked = secret_collection_get_locked(collection);
    if (locked) {
      // The answer says what was unlocked (the proxy's own flag follows only later, from the bus's signal).
      GList* objects = g_list_append(nullptr, collection);
      GList* unlocked = nullptr;
      locked = secret_service_unlock_sync(service_, objects, nullptr, &unlocked, &error) < 1;
      g_list_free(objects);
      g_list_free_full(unlocked, g_object_unref);
      if (error) g_error_free(error);
    }
    g_object_unref(collection);
    if (locked) return fail(kKeyringLocked);
    return {};
  }

  SecretService* service_;
  std::string svc_, account_;
};

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialItem>> item(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    SecretService* svc = secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr, &error);
    if (!svc || error) {
      if (svc) g_object_unref(svc);
      if (error) g_error_free(error);
      return fail(kKeyringServiceMissing);
    }
    return std::unique_ptr<CredentialItem>(std::make_unique<SecretServiceItem>(svc, service, account));
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace tavrin::platform
