// Offline snapshot save at catalogue scale: 100,000 products (two barcodes each, one variant in
// ten), 50,000 customers, 200 users and 100,000 inventory rows in one save, into the encrypted
// store and into the same schema in a plain file (the same SQLCipher library opened without a key).
// Prints both times, their ratio, the peak memory growth during each save and the pages each save
// wrote and read back (steady figures on a busy machine); never fails on time.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "store/database.hpp"
#include "store/schema.hpp"
#include "store/snapshot.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
using namespace tavrin;

constexpr int kProducts = 100000, kCustomers = 50000, kUsers = 200, kApprovers = 5;

std::string padded(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", n);
  return buf;
}

// The document is written as text directly, so the benchmark itself holds no parsed copy of it.
std::string make_document() {
  std::string d;
  d.reserve(96u << 20);
  d += R"({"schemaVersion":3,"generatedAt":"2026-12-15T03:00:00.000Z","tenantId":"tenant-bench","terminalId":"terminal-1",)";
  d += R"("policy":{"maxOfflineHours":72,"allowedPaymentMethods":["CASH","PIX_MANUAL","CARD_MANUAL","CARD_TEF","STORE_CREDIT","SIGNED_ACCOUNT","VOUCHER"]},)";
  d += R"("products":[)";
  for (int i = 0; i < kProducts; ++i) {
    const std::string n = padded(i);
    if (i) d += ',';
    d += R"({"id":"prod-)" + n + R"(","sku":"SKU-)" + n + R"(","name":"Produto de teste )" + n +
         R"( 500 g","type":")" + (i % 10 == 0 ? "VARIANT" : "SIMPLE") +
         R"(","baseUnitId":"un","ncm":"21069090","active":true,"barcodes":[{"code":"789)" + n +
         R"(0001","unitId":"un"},{"code":"789)" + n + R"(0002","unitId":"cx","variantId":null}])";
    if (i % 10 == 0) {
      d += R"(,"variants":[{"id":"var-)" + n + R"(","unitId":"un","attributes":{"tamanho":"M"},"barcodes":[{"code":"200)" +
           n + R"(0003"}]}])";
    }
    d += R"(,"offlinePrice":)";
    d += (i % 2 == 0) ? std::to_string(i % 500) + ".9" : "\"" + std::to_string(i % 500) + ".90\"";
    d += '}';
  }
  d += R"(],"customers":[)";
  for (int i = 0; i < kCustomers; ++i) {
    const std::string n = padded(i);
    if (i) d += ',';
    d += R"({"id":"cust-)" + n + R"(","name":"Cliente )" + n + R"(","document":"000.000.000-00","creditLimit":"500.00"})";
  }
  d += R"(],"users":[)";
  for (int i = 0; i < kUsers; ++i) {
    const std::string n = padded(i);
    if (i) d += ',';
    d += R"({"id":"user-)" + n + R"(","email":"op)" + n + R"(@example.com","name":"Operador )" + n + R"("})";
  }
  d += R"(],"discountApprovers":[)";
  for (int i = 0; i < kApprovers; ++i) {
    if (i) d += ',';
    d += R"({"id":"user-)" + padded(i) +
         R"(","name":"Gerente","pinHash":"scrypt$16384$8$1$c2FsdA$tezllY-7a4D_SQ"})";
  }
  d += R"(],"inventory":[)";
  for (int i = 0; i < kProducts; ++i) {
    const std::string n = padded(i);
    if (i) d += ',';
    d += R"({"warehouseId":"wh-1","productId":"prod-)" + n + R"(","businessUnitId":"unit-1","available":)" +
         std::to_string(i % 97) + R"(,"version":)" + std::to_string(1 + i % 5) + '}';
  }
  d += "]}";
  return d;
}

// Peak resident memory (VmHWM) in KiB; writing 5 to clear_refs resets it to the current size.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
  double seconds, cpu;
  long peak_growth_kib;
  int pages_written, pages_read;  // page writes to the log or file, and pages read from them (cache misses)
};

// The connection's page counters since the last reset; with `reset`, they start again from zero.
// Unlike the times, they do not depend on other work on the machine: on the encrypted store each
// page written is one encryption and each page read one decryption.
int page_counter(LocalDatabase& db, int op, bool reset) {
  int current = 0, highwater = 0;
  sqlite3_db_status(db.handle(), op, &current, &highwater, reset ? 1 : 0);
  return current;
}

Measure timed_save(LocalDatabase& db, const std::string& doc) {
  malloc_trim(0);  // give freed memory back first, so the peak below is this save's own
  reset_peak();
  page_counter(db, SQLITE_DBSTATUS_CACHE_WRITE, true);
  page_counter(db, SQLITE_DBSTATUS_CACHE_MISS, true);
  const long before = status_kib("VmRSS:");
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto r = save_snapshot(db, "terminal-1", doc);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  if (!r) {
    std::cerr << "save failed: " << r.error() << "\n";
    std::exit(1);
  }
  return {seconds, cpu, status_kib("VmHWM:") - before, page_counter(db, SQLITE_DBSTATUS_CACHE_WRITE, false),
          page_counter(db, SQLITE_DBSTATUS_CACHE_MISS, false)};
}

LocalDatabase open_plain(const std::string& path) {
  auto conn = sql::Connection::open(path);
  if (!conn) throw std::runtime_error(conn.error());
  if (auto r = schema::apply_all(*conn); !r) throw std::runtime_error(r.error());
  if (auto r = schema::ensure_configuration(*conn); !r) throw std::runtime_error(r.error());
  return LocalDatabase::adopt_unencrypted_for_tests(path, std::move(*conn));
}

long long count(LocalDatabase& db, const char* table) {
  auto st = sql::Statement::prepare(db.handle(), std::string("SELECT count(*) FROM ") + table);
  auto row = st->step();
  return row.ok() && *row ? st->int64(0) : -1;
}

}  // namespace

int main() {
  testing::TempDir dir("tavrin-snapshot-bench");
  const std::string doc = make_document();
  std::printf("document: %.1f MiB of JSON text\n", doc.size() / 1048576.0);
  {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) > 0) std::printf("machine load average: %.2f (other work slows the wall-clock figures)\n", l[0]);
  }

  StoreKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto encrypted = LocalDatabase::open_with_key(dir / "encrypted.sqlite3", key);
  if (!encrypted) {
    std::cerr << encrypted.error() << "\n";
    return 1;
  }
  LocalDatabase plain = open_plain((dir / "plain.sqlite3").string());

  const Measure plain_first = timed_save(plain, doc);
  const Measure enc_first = timed_save(*encrypted, doc);
  const Measure plain_again = timed_save(plain, doc);
  const Measure enc_again = timed_save(*encrypted, doc);

  std::printf("rows: products %lld, barcodes %lld, prices %lld, customers %lld, users %lld, inventory %lld\n",
              count(*encrypted, "synced_products"), count(*encrypted, "synced_barcodes"),
              count(*encrypted, "synced_prices"), count(*encrypted, "essential_customers"),
              count(*encrypted, "authorized_users"), count(*encrypted, "reference_inventory"));
  auto line = [](const char* what, const Measure& p, const Measure& e) {
    std::printf("%-24s plain %6.2f s   encrypted %6.2f s   ratio %.2fx   (target <= 1.30x, encrypted < 5 s)\n", what,
                p.seconds, e.seconds, e.seconds / p.seconds);
    std::printf("%-24s CPU time: plain %6.2f s   encrypted %6.2f s   ratio %.2fx\n", "", p.cpu, e.cpu, e.cpu / p.cpu);
    std::printf("%-24s peak memory growth: plain %.1f MiB, encrypted %.1f MiB\n", "", p.peak_growth_kib / 1024.0,
                e.peak_growth_kib / 1024.0);
    std::printf("%-24s pages written: plain %d, encrypted %d; pages read back: plain %d, encrypted %d\n", "",
                p.pages_written, e.pages_written, p.pages_read, e.pages_read);
  };
  line("save into empty tables", plain_first, enc_first);
  line("save replacing all", plain_again, enc_again);
  std::printf("BENCH snapshot_save_empty_encrypted_over_plain %.3f x <=1.30\n", enc_first.seconds / plain_first.seconds);
  std::printf("BENCH snapshot_replace_encrypted_over_plain %.3f x <=1.30\n", enc_again.seconds / plain_again.seconds);
  std::printf("BENCH snapshot_replace_encrypted_seconds %.2f s <5\n", enc_again.seconds);
  // The save's page cache may grow to 128 MiB; above that, the save holds one row of the document at
  // a time (parsing the whole document at once took about 210 MiB more).
  std::printf("BENCH snapshot_replace_encrypted_peak_growth %.1f MiB <160\n", enc_again.peak_growth_kib / 1024.0);
  return 0;
}
