#include "store/database.hpp"

#include <openssl/crypto.h>

#include <system_error>

#include "base/text.hpp"
#include "store/schema.hpp"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

// The path as text for the interface and the logs: invalid UTF-8 sequences replaced (a data folder
// named in another encoding must not stop the serialisation of a result). Files are always opened
// through the native path, never through this text.
std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

ConversionStepHook conversion_step_hook = nullptr;

void conversion_step(ConversionStep step) {
  if (conversion_step_hook) conversion_step_hook(step);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string doubled_quotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

Result<void> rename_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

LocalDatabase::KeyText::KeyText(const StoreKey& key) {
  static const char* digits = "0123456789abcdef";
  chars_[0] = 'x';
  chars_[1] = '\'';
  for (std::size_t i = 0; i < key.size(); ++i) {
    chars_[2 + 2 * i] = digits[key[i] >> 4];
    chars_[3 + 2 * i] = digits[key[i] & 0xF];
  }
  chars_[kSize - 1] = '\'';
}

LocalDatabase::KeyText::~KeyText() { OPENSSL_cleanse(chars_.data(), chars_.size()); }

Result<void> require_cipher(sqlite3* db) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(db, "PRAGMA cipher_version"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  if (!row || st.is_null(0)) {
    return fail("esta compilação do SQLite não tem criptografia (SQLCipher ausente); o banco local não será aberto");
  }
  return {};
}

Result<sql::Connection> LocalDatabase::connect_with_key(const std::string& path, const StoreKey& key) {
  auto conn = sql::Connection::open(path);
  if (!conn) return conn;
  TAVRIN_TRY(require_cipher(conn->get()));
  // Memory security first (it is process-wide and can only be turned on): from here on SQLCipher
  // wipes every block of SQLite's memory it frees, so no copy of the key made while keying lingers.
  TAVRIN_TRY(conn->exec("PRAGMA cipher_memory_security = ON;"));
  // The key goes straight to SQLCipher, never through SQL text that the parser would copy.
  const KeyText text(key);
  if (sqlite3_key(conn->get(), text.data(), KeyText::size()) != SQLITE_OK) return fail(conn->error_text());
  TAVRIN_TRY_ASSIGN(auto proof, sql::Statement::prepare(conn->get(), "SELECT count(*) FROM sqlite_master"));
  TAVRIN_TRY(proof.step());
  return conn;
}

bool LocalDatabase::is_plaintext_database(const std::string& path) {
  auto conn = sql::Connection::open(path);
  if (!conn) return false;
  auto st = sql::Statement::prepare(conn->get(), "SELECT count(*) FROM sqlite_master");
  if (!st) return false;
  auto row = st->step();
  return row.ok() && *row;
}

std::string LocalDatabase::sibling_path(const std::string& path, const std::string& suffix) {
  fs::path p(path);
  return (p.parent_path() / (p.filename().string() + "." + suffix)).string();
}

void LocalDatabase::remove_sidecar_files(const std::string& path) {
  remove_quietly(path + "-wal");
  remove_quietly(path + "-shm");
}

void LocalDatabase::remove_database_files(const std::string& path) {
  remove_quietly(path);
  remove_sidecar_files(path);
}

namespace {

// Converts a plaintext store at `path` into an encrypted one, in place. Until the rename of the
// plaintext file the conversion can be repeated from scratch; leftovers of an earlier try are removed.
Result<void> convert_plaintext(const std::string& path, const StoreKey& key) {
  const std::string copy = LocalDatabase::sibling_path(path, "encrypted-migration");
  const std::string backup = LocalDatabase::sibling_path(path, "plaintext-migration-backup");
  LocalDatabase::remove_database_files(copy);
  LocalDatabase::remove_database_files(backup);

  {
    TAVRIN_TRY_ASSIGN(auto plain, sql::Connection::open(path));
    TAVRIN_TRY(plain.exec("PRAGMA cipher_memory_security = ON; PRAGMA wal_checkpoint(TRUNCATE);"));
    // ATTACH takes the key only in SQL text: the statement is built in a buffer of its final size
    // (no reallocation leaves an unwiped copy behind) and wiped after use.
    const LocalDatabase::KeyText text(key);
    const std::string head = "ATTACH DATABASE '" + doubled_quotes(copy) + "' AS encrypted KEY \"";
    constexpr std::string_view tail = "\"; SELECT sqlcipher_export('encrypted'); DETACH DATABASE encrypted;";
    std::string batch;
    batch.reserve(head.size() + LocalDatabase::KeyText::size() + tail.size());
    batch.append(head).append(text.data(), LocalDatabase::KeyText::size()).append(tail);
    auto exported = plain.exec(batch);
    OPENSSL_cleanse(batch.data(), batch.size());
    if (!exported) return fail("Falha ao criptografar o banco local existente: " + exported.error());
  }
  LocalDatabase::remove_sidecar_files(path);
  conversion_step(ConversionStep::Exported);

  TAVRIN_TRY(rename_file(path, backup));
  conversion_step(ConversionStep::PlaintextSetAside);
  if (auto moved = rename_file(copy, path); !moved) {
    (void)rename_file(backup, path);
    return moved;
  }
  conversion_step(ConversionStep::CopyMovedIn);
  auto verify = LocalDatabase::connect_with_key(path, key);
  if (!verify) {
    remove_quietly(path);
    (void)rename_file(backup, path);
    return fail("A verificação do banco local criptografado falhou: " + verify.error());
  }
  verify->close();
  conversion_step(ConversionStep::Verified);
  LocalDatabase::remove_database_files(backup);
  return {};
}

// A conversion cut off between its renames (a crash, a power cut) leaves no file at the store path,
// or an encrypted store next to the plaintext backup. Before anything else, the start puts that
// right instead of creating a new, empty store:
// - store missing, backup present: the plaintext file goes back to the store path, and the opening
//   converts it again from the start (the copy is rebuilt);
// - store missing, only the copy present: the copy is the converted store, moved in once it opens
//   with the key;
// - store present, backup present: handled after the keyed connection (the backup is removed once
//   the store opens with the key).
Result<void> settle_interrupted_conversion(const std::string& path, const StoreKey& key) {
  if (file_exists(path)) return {};
  const std::string copy = LocalDatabase::sibling_path(path, "encrypted-migration");
  const std::string backup = LocalDatabase::sibling_path(path, "plaintext-migration-backup");
  if (file_exists(backup)) {
    if (auto back = rename_file(backup, path); !back)
      return fail("Não foi possível retomar a conversão interrompida do banco local: " + back.error());
    LocalDatabase::remove_database_files(copy);
    return {};
  }
  if (file_exists(copy)) {
    auto proof = LocalDatabase::connect_with_key(copy, key);
    if (!proof)
      return fail("O banco local não foi encontrado e a cópia de uma conversão interrompida não abriu com a chave: " +
                  proof.error());
    proof->close();
    LocalDatabase::remove_sidecar_files(copy);
    if (auto moved = rename_file(copy, path); !moved)
      return fail("Não foi possível retomar a conversão interrompida do banco local: " + moved.error());
  }
  return {};
}

}  // namespace

void set_conversion_step_hook(ConversionStepHook hook) { conversion_step_hook = hook; }

Result<LocalDatabase> LocalDatabase::open_with_key(const fs::path& file, const StoreKey& key) {
  const std::string path = file.native();
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  TAVRIN_TRY(settle_interrupted_conversion(path, key));

  Result<sql::Connection> conn = fail("");
  if (!fs::exists(file, ec)) {
    conn = connect_with_key(path, key);
    TAVRIN_TRY(conn);
  } else {
    auto size = fs::file_size(file, ec);
    if (ec) return fail(ec.message());
    conn = connect_with_key(path, key);
    if (!conn) {
      if (size == 0) return fail(conn.error());
      if (!is_plaintext_database(path)) {
        return fail("O banco local está criptografado, mas a chave do cofre do sistema não o desbloqueou: " +
                    conn.error());
      }
      TAVRIN_TRY(convert_plaintext(path, key));
      conn = connect_with_key(path, key);
      TAVRIN_TRY(conn);
    }
  }
  // The store opens with the key: a plaintext backup left by a conversion cut off after its copy
  // moved in is no longer needed, and must not stay on disk unencrypted.
  LocalDatabase::remove_database_files(sibling_path(path, "plaintext-migration-backup"));

  TAVRIN_TRY(schema::apply_all(*conn));
  LocalDatabase db(path_text(file), std::move(*conn));
  TAVRIN_TRY(schema::ensure_configuration(db.connection()));
  return db;
}

}  // namespace tavrin
