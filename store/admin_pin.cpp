#include "store/admin_pin.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <chrono>

#include "base/base64.hpp"

namespace tavrin {
namespace {

constexpr const char* kCounterKey = "discount-pin";
constexpr std::size_t kMinHashBytes = 10, kMaxHashBytes = 64;

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool well_formed_pin(const std::string& pin) {
  if (pin.size() != static_cast<std::size_t>(kPinLength)) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The approvers a PIN may match: enabled, with a hash and the discount permission (the hash's form is
// checked by the callers).
constexpr const char* kCandidateApprovers =
    "SELECT id, name, offline_credential_hash FROM authorized_users "
    "WHERE disabled_at IS NULL AND offline_credential_hash IS NOT NULL "
    "AND permissions_json LIKE '%sale.discount%'";

// The first candidate approver (in table order) whose hash matches `pin`, if any.
Result<std::optional<PinApprover>> matching_approver(LocalDatabase& db, const std::string& pin) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), kCandidateApprovers));
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) return std::optional<PinApprover>();
    auto parsed = parse_pin_hash(st.text(2));
    if (!parsed) continue;
    auto computed = scrypt_pin(pin, parsed->salt, parsed->hash.size());
    if (!computed) continue;
    const bool equal = CRYPTO_memcmp(computed->data(), parsed->hash.data(), parsed->hash.size()) == 0;
    OPENSSL_cleanse(computed->data(), computed->size());
    if (equal) return std::optional<PinApprover>(PinApprover{st.text(0), st.text(1)});
  }
}

}  // namespace

Result<std::int64_t> pin_approver_count(LocalDatabase& db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db.handle(), kCandidateApprovers));
  std::int64_t count = 0;
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) return count;
    if (parse_pin_hash(st.text(2))) ++count;
  }
}

json to_json(const PinApprover& a) { return json{{"id", a.id}, {"name", a.name}}; }

std::optional<PinHash> parse_pin_hash(const std::string& text) {
  auto parts = split(text, '$');
  if (parts.size() != 6 || parts[0] != "scrypt" || parts[1] != "16384" || parts[2] != "8" || parts[3] != "1") {
    return std::nullopt;
  }
  const auto salt = decode_base64(parts[4], Base64Form::UrlUnpadded);
  const auto hash = decode_base64(parts[5], Base64Form::UrlUnpadded);
  if (!salt || !hash || hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes) return std::nullopt;
  return PinHash{{salt->begin(), salt->end()}, {hash->begin(), hash->end()}};
}

std::optional<std::vector<unsigned char>> scrypt_pin(const std::string& pin, const std::vector<unsigned char>& salt,
                                                     std::size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
  if (!kdf) return std::nullopt;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (!ctx) return std::nullopt;
  std::uint64_t n = 16384, max_memory = 64ull * 1024 * 1024;
  std::uint32_t r = 8, p = 1;
  static const unsigned char no_salt = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(pin.data()), pin.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                        const_cast<unsigned char*>(salt.empty() ? &no_salt : salt.data()),
                                        salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &max_memory),
      OSSL_PARAM_construct_end(),
  };
  std::vector<unsigned char> out(length);
  const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

// The wrong-PIN counter (one row of local_security_counters, key 'discount-pin'):
//
//   state                          | correct PIN          | wrong PIN                  | malformed PIN
//   -------------------------------+----------------------+----------------------------+--------------
//   absent                         | approver, absent     | attempts 1                 | unchanged
//   attempts k (1..3)              | approver, deleted    | attempts k+1               | unchanged
//   attempts 4                     | approver, deleted    | attempts 5, blocked 900 s  | unchanged
//   blocked_until > now            | lock-out, unchanged  | lock-out, unchanged        | unchanged
//   attempts >= 5, blocked expired | approver, deleted    | attempts+1, blocked 900 s  | unchanged
//
// Expiry does not reset the count: the first wrong PIN after a lock-out locks again at once.
//
// Reading the counter, checking the PIN and counting the outcome are one write transaction taken
// before the read (BEGIN IMMEDIATE): another process checking a PIN at the same time (the CLI next
// to the window) waits for the outcome, so no more than the limit of wrong PINs is ever checked.
Result<PinApprover> verify_administrative_pin(LocalDatabase& db, const std::string& pin, std::int64_t now) {
  if (!well_formed_pin(pin)) return fail("Informe o PIN administrativo de 8 dígitos");

  TAVRIN_TRY_ASSIGN(auto tx, sql::Transaction::begin(db.handle(), "BEGIN IMMEDIATE"));
  std::optional<std::int64_t> stored_attempts;
  {
    TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
        db.handle(), "SELECT attempts, blocked_until FROM local_security_counters WHERE counter_key = ?1"));
    st.bind(1, kCounterKey);
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (row) {
      stored_attempts = st.int64(0);
      if (!st.is_null(1) && st.int64(1) > now) return fail("PIN bloqueado por 15 minutos após tentativas inválidas");
    }
  }

  TAVRIN_TRY_ASSIGN(auto match, matching_approver(db, pin));
  if (match) {
    TAVRIN_TRY_ASSIGN(auto clear, sql::Statement::prepare(
        db.handle(), "DELETE FROM local_security_counters WHERE counter_key = ?1"));
    clear.bind(1, kCounterKey);
    TAVRIN_TRY(clear.run());
    TAVRIN_TRY(tx.commit());
    return std::move(*match);
  }

  const std::int64_t attempts = stored_attempts ? *stored_attempts + 1 : 1;
  const bool blocked = attempts >= kWrongPinLimit;
  TAVRIN_TRY_ASSIGN(auto upsert, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO local_security_counters (counter_key, attempts, blocked_until, updated_at) "
      "VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP) ON CONFLICT (counter_key) DO UPDATE SET "
      "attempts = excluded.attempts, blocked_until = excluded.blocked_until, updated_at = CURRENT_TIMESTAMP"));
  upsert.bind(1, kCounterKey).bind(2, attempts);
  if (blocked) {
    upsert.bind(3, now + kPinLockoutSeconds);
  } else {
    upsert.bind_null(3);
  }
  TAVRIN_TRY(upsert.run());
  TAVRIN_TRY(tx.commit());
  if (blocked) return fail("PIN inválido. Autorização bloqueada por 15 minutos");
  return fail("PIN inválido. Restam " + std::to_string(kWrongPinLimit - attempts) + " tentativa(s)");
}

Result<PinApprover> verify_administrative_pin(LocalDatabase& db, const std::string& pin) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("O relógio do sistema está antes de 1970-01-01 (UTC)");
  return verify_administrative_pin(db, pin, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace tavrin
