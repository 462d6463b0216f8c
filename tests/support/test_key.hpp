#pragma once
// The fixed store key of the tests, and opening a store with it outside the test framework (the
// crash tests' child processes).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>

#include "store/database.hpp"

namespace tavrin::testing {

inline StoreKey test_key(std::uint8_t seed = 7) {
  StoreKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return k;
}

// The store at `path` keyed with test_key(), or nothing after the failure on standard error.
inline std::optional<LocalDatabase> open_test_store(const char* path) {
  auto db = LocalDatabase::open_with_key(path, test_key());
  if (!db) {
    std::cerr << db.error() << "\n";
    return std::nullopt;
  }
  return std::move(*db);
}

}  // namespace tavrin::testing
