// No copy of the store key is left in freed memory by the opening: every block the C++ runtime or
// SQLite frees while a store is opened, used and closed is searched for the key's hex text and its
// raw bytes before it goes back to the allocator. Its own executable: SQLite's allocator can only be
// replaced before SQLite starts, and memory security, once on, stays on for the whole process.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "store/database.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

std::atomic<bool> armed{false};
unsigned char needle_hex[64], needle_raw[32];
std::atomic<int> leaks_hex{0}, leaks_raw{0};

void inspect(void* p) {
  if (!p || !armed.load(std::memory_order_relaxed)) return;
  const std::size_t size = malloc_usable_size(p);
  if (memmem(p, size, needle_hex, sizeof needle_hex)) ++leaks_hex;
  if (memmem(p, size, needle_raw, sizeof needle_raw)) ++leaks_raw;
}

// SQLite's allocator (SQLCipher wraps it, and wipes a block before freeing it when memory security is on).
void* sq_malloc(int n) { return std::malloc(static_cast<std::size_t>(n)); }
void sq_free(void* p) {
  inspect(p);
  std::free(p);
}
int sq_size(void* p) { return p ? static_cast<int>(malloc_usable_size(p)) : 0; }
void* sq_realloc(void* p, int n) {
  void* moved = std::malloc(static_cast<std::size_t>(n));
  if (!moved) return nullptr;
  if (p) {
    const std::size_t old = malloc_usable_size(p);
    memcpy(moved, p, old < static_cast<std::size_t>(n) ? old : static_cast<std::size_t>(n));
    sq_free(p);
  }
  return moved;
}
int sq_roundup(int n) { return (n + 7) & ~7; }
int sq_init(void*) { return SQLITE_OK; }
void sq_shutdown(void*) {}
sqlite3_mem_methods inspecting_methods = {sq_malloc, sq_free, sq_realloc, sq_size, sq_roundup, sq_init, sq_shutdown, nullptr};

}  // namespace

// The C++ runtime's allocations (std::string and every container).
void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace tavrin {
namespace {

TEST(StoreKeyMemory, OpeningUsingAndClosingTheStoreFreesNoBlockHoldingTheKey) {
  ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MALLOC, &inspecting_methods), SQLITE_OK) << "SQLite started too early";
  StoreKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
  memcpy(needle_raw, key.data(), key.size());
  {
    const LocalDatabase::KeyText text(key);
    memcpy(needle_hex, text.hex().data(), sizeof needle_hex);
  }
  testing::TempDir dir;
  armed = true;
  {
    auto db = LocalDatabase::open_with_key(dir / "store.sqlite3", key);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_EQ(db->connection().exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('x');").ok(), true);
  }
  {
    // A second opening of the same file (the key read back, the schema already there).
    auto again = LocalDatabase::open_with_key(dir / "store.sqlite3", key);
    ASSERT_TRUE(again.ok()) << again.error();
  }
  armed = false;
  EXPECT_EQ(leaks_hex.load(), 0) << "freed blocks still holding the key's hex text";
  EXPECT_EQ(leaks_raw.load(), 0) << "freed blocks still holding the key's bytes";
}

}  // namespace
}  // namespace tavrin
