// Enqueues 10,000 events through the command table into the encrypted store, then the same into the
// same schema in a plain (unkeyed) file, in one run. Prints both figures and the ratio (target <= 1.3).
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
  constexpr int kSlice = 250;
  for (int from = 0; from < kEvents; from += kSlice) {
    plain_s += run_enqueues(table, plain, from, from + kSlice);
    encrypted_s += run_enqueues(table, encrypted, from, from + kSlice);
  }
  std::printf("outbox enqueue x%d through the command table\n", kEvents);
  std::printf("  plain SQLite : %8.3f s  (%7.0f events/s)\n", plain_s, kEvents / plain_s);
  std::printf("  SQLCipher    : %8.3f s  (%7.0f events/s)\n", encrypted_s, kEvents / encrypted_s);
  std::printf("  ratio encrypted/plain: %.2f (target <= 1.30)\n", encrypted_s / plain_s);
  std::printf("BENCH outbox_enqueue_encrypted_over_plain %.3f x <=1.30\n", encrypted_s / plain_s);
  fs::remove_all(dir);
  return 0;
}
