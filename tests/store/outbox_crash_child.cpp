// Enqueues events into the store at argv[1] until killed. Used by the crash test.
#include <unistd.h>

#include <iostream>

#include "store/outbox.hpp"
#include "tests/support/test_key.hpp"

// Exits with 2 on a wrong argument count and with 1 when the store does not open or refuses an
// event. The loop has no normal end.
int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc != 2) return 2;
  auto db = testing::open_test_store(argv[1]);
  if (!db) return 1;
  // Runs share one store file, so the process id keeps their event ids and idempotency keys apart.
  // A repeated key would add no row.
  const std::string prefix = std::to_string(getpid()) + "-";
  for (long n = 0;; ++n) {
    SyncEventInput e;
    e.event_id = prefix + std::to_string(n);
    e.aggregate_id = "sale-" + e.event_id;
    e.aggregate_type = "Sale";
    e.event_type = "SALE_COMPLETED";
    e.payload = json{{"n", n}, {"items", json::array({1, 2, 3})}};
    e.tenant_id = e.company_id = e.business_unit_id = e.terminal_id = e.user_id = "x";
    e.device_id = "0123456789abcdef0123456789abcdef";
    e.occurred_at = e.created_at = "2026-12-01T10:00:00.000Z";
    e.idempotency_key = "key-" + e.event_id;
    auto r = enqueue_event(*db, e, std::string("{\"state\":") + std::to_string(n) + "}");
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
  }
}
