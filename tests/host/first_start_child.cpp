// One start of the terminal against a shared stand-in for the keyring: a file at argv[1] holding the
// secret, that answers "no item" only after argv[2] milliseconds (a slow keyring) and that
// replaces the item on every store, like the Secret Service. Opens the store of $XDG_DATA_HOME
// exactly as the host does, writes one event and exits 0; prints the failure and exits 1.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "host/store_start.hpp"
#include "store/outbox.hpp"

namespace {
using namespace tavrin;
namespace fs = std::filesystem;

class FileVault : public platform::CredentialStore {
 public:
  FileVault(fs::path file, std::chrono::milliseconds miss_delay) : file_(std::move(file)), miss_delay_(miss_delay) {}
  Result<std::unique_ptr<platform::CredentialItem>> item(const std::string&, const std::string&) override {
    struct Item : platform::CredentialItem {
      const FileVault& v;
      explicit Item(const FileVault& v) : v(v) {}
      Result<std::optional<platform::Secret>> read() override {
        std::ifstream in(v.file_, std::ios::binary);
        if (!in) {
          std::this_thread::sleep_for(v.miss_delay_);
          return std::optional<platform::Secret>{};
        }
        return std::optional<platform::Secret>(platform::Secret(std::istreambuf_iterator<char>(in), {}));
      }
      Result<void> write(const platform::Secret& secret) override {
        const fs::path tmp = v.file_.string() + "." + std::to_string(getpid());
        {
          std::ofstream out(tmp, std::ios::binary);
          out.write(reinterpret_cast<const char*>(secret.data()), static_cast<std::streamsize>(secret.size()));
          if (!out) return fail("gravação recusada");
        }
        std::error_code ec;
        fs::rename(tmp, v.file_, ec);
        if (ec) return fail(ec.message());
        return {};
      }
    };
    return std::unique_ptr<platform::CredentialItem>(std::make_unique<Item>(*this));
  }

 private:
  fs::path file_;
  std::chrono::milliseconds miss_delay_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FileVault vault(argv[1], std::chrono::milliseconds(std::stoi(argv[2])));
  auto db = host::open_local_store(vault);
  if (!db) {
    std::cerr << db.error() << "\n";
    return 1;
  }
  SyncEventInput e;
  e.event_id = "start-" + std::to_string(getpid());
  e.aggregate_id = e.event_id;
  e.aggregate_type = "Sale";
  e.event_type = "SALE_COMPLETED";
  e.payload = json::object();
  e.tenant_id = e.company_id = e.business_unit_id = e.terminal_id = e.user_id = e.device_id = "x";
  e.occurred_at = e.created_at = "2026-12-01T10:00:00.000Z";
  e.idempotency_key = e.event_id;
  auto stored = enqueue_event(*db, e, std::nullopt);
  if (!stored) {
    std::cerr << stored.error() << "\n";
    return 1;
  }
  return 0;
}
