// Enqueues 10,000 events through the command table into the encrypted store, then the same into the
// same schema in a plain (unkeyed) file, in one run. Prints both figures and the ratio (target <= 1.3), the pages
// each enqueue writes and reads back, and what the store's page cipher costs per page on this machine (AES-256-CBC
// and HMAC-SHA512 over one 4 KiB page, as the encrypted store does for each page it writes or reads): the
// encrypted store's extra time can be no less than the pages it writes times that cost.
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/command_table.hpp"
#include "store/schema.hpp"

namespace {
using namespace tavrin;
namespace fs = std::filesystem;

constexpr int kEvents = 10000;

// Page counters of a store since the last reset (pages written to the log, pages read from disk).
struct Pages {
  long written = 0, read = 0;
};

Pages take_pages(host::AppState& state) {
  Pages p;
  (void)state.with_store([&](LocalDatabase& db) -> Result<json> {
    int current = 0, highwater = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highwater, 1);
    p.written = current;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highwater, 1);
    p.read = current;
    return json();
  });
  return p;
}

// Microseconds to encrypt one 4 KiB page (AES-256-CBC) and authenticate it (HMAC-SHA512), with the algorithms
// fetched once: the least the encrypted store spends per page written, whatever its glue adds.
double page_cipher_microseconds() {
  std::array<unsigned char, 4096> in{}, out{};
  std::array<unsigned char, 64> key{}, mac{};
  std::array<unsigned char, 16> iv{};
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!cipher || !hmac) return -1;
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  constexpr int kRounds = 20000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(c, cipher, nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n, in.data(), 4016);
    EVP_CIPHER_CTX_free(c);
    EVP_MAC_CTX* m = EVP_MAC_CTX_new(hmac);
    size_t len = 0;
    EVP_MAC_init(m, key.data(), key.size(), params);
    EVP_MAC_update(m, out.data(), 4032);
    EVP_MAC_final(m, mac.data(), &len, mac.size());
    EVP_MAC_CTX_free(m);
    in[i % in.size()] ^= mac[0];  // keeps the work from being folded away
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kRounds;
  EVP_MAC_free(hmac);
  EVP_CIPHER_free(cipher);
  return us;
}

json event_args(int n) {
  const std::string id = "evt-" + std::to_string(n);
  return json{{"event",
               {{"eventId", id},
                {"aggregateId", "sale-" + id},
                {"aggregateType", "Sale"},
                {"eventType", "SALE_COMPLETED"},
                {"payload", {{"saleId", "sale-" + id}, {"total", 129.9}, {"items", json::array({{{"sku", "7891000100103"}, {"quantity", 2}}})}}},
                {"tenantId", "tenant"},
                {"companyId", "company"},
                {"businessUnitId", "unit"},
                {"terminalId", "terminal"},
                {"userId", "user"},
                {"deviceId", "0123456789abcdef0123456789abcdef"},
                {"occurredAt", "2026-12-15T10:00:00.000Z"},
                {"createdAt", "2026-12-15T10:00:00.000Z"},
                {"idempotencyKey", "key-" + id}}},
              {"aggregatePayloadJson", "{\"status\":\"COMPLETED\"}"}};
}

// Enqueues events [from, to) and answers the seconds taken.
double run_enqueues(const host::CommandTable& table, host::AppState& state, int from, int to) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = from; i < to; ++i) {
    auto r = table.run(state, "enqueue_sync_event", event_args(i));
    if (!r) throw std::runtime_error(r.error());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("tavrin-outbox-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  StoreKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);

  auto encrypted_db = LocalDatabase::open_with_key(dir / "encrypted.sqlite3", key);
  if (!encrypted_db) return std::cerr << encrypted_db.error() << "\n", 1;
  host::AppState encrypted(std::move(*encrypted_db));

  const std::string plain_path = (dir / "plain.sqlite3").string();
  auto conn = sql::Connection::open(plain_path);
  if (!conn || !schema::apply_all(*conn) || !schema::ensure_configuration(*conn)) return std::cerr << "plain open failed\n", 1;
  host::AppState plain(LocalDatabase::adopt_unencrypted_for_tests(plain_path, std::move(*conn)));

  // Every enqueue commits durably (WAL, synchronous FULL), so the disk's flush time dominates and
  // drifts with other load: the two stores take turns in slices so both see the same conditions.
  const auto table = host::build_command_table();
  double plain_s = 0, encrypted_s = 0;
  Pages plain_pages, encrypted_pages;
  take_pages(plain);
  take_pages(encrypted);
  constexpr int kSlice = 250;
  for (int from = 0; from < kEvents; from += kSlice) {
    plain_s += run_enqueues(table, plain, from, from + kSlice);
    encrypted_s += run_enqueues(table, encrypted, from, from + kSlice);
  }
  plain_pages = take_pages(plain);
  encrypted_pages = take_pages(encrypted);
  const double cipher_us = page_cipher_microseconds();
  std::printf("outbox enqueue x%d through the command table\n", kEvents);
  std::printf("  plain SQLite : %8.3f s  (%7.0f events/s)\n", plain_s, kEvents / plain_s);
  std::printf("  SQLCipher    : %8.3f s  (%7.0f events/s)\n", encrypted_s, kEvents / encrypted_s);
  std::printf("  ratio encrypted/plain: %.2f (target <= 1.30)\n", encrypted_s / plain_s);
  std::printf("  pages per enqueue: written plain %.2f, encrypted %.2f; read back plain %.2f, encrypted %.2f\n",
              double(plain_pages.written) / kEvents, double(encrypted_pages.written) / kEvents,
              double(plain_pages.read) / kEvents, double(encrypted_pages.read) / kEvents);
  const double extra_us = (encrypted_s - plain_s) / kEvents * 1e6;
  const double least_us = double(encrypted_pages.written + encrypted_pages.read) / kEvents * cipher_us;
  std::printf("  page cipher on this machine: %.1f us per 4 KiB page; encrypted extra per enqueue %.0f us, of which "
              "at least %.0f us is the cipher of its pages\n", cipher_us, extra_us, least_us);
  std::printf("  plain per enqueue %.0f us: the ratio can be no lower than %.2f here\n", plain_s / kEvents * 1e6,
              (plain_s / kEvents * 1e6 + least_us) / (plain_s / kEvents * 1e6));
  std::printf("BENCH outbox_enqueue_encrypted_over_plain %.3f x <=1.30\n", encrypted_s / plain_s);
  fs::remove_all(dir);
  return 0;
}
