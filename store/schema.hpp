#pragma once
// The store's layout: the base batch run on every open and the numbered versions 2–10 applied
// once each. Column names, order, types, defaults and version numbers are a storage format.
#include <string>
#include <vector>

#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace tavrin::schema {

struct Version {
  int number;
  std::string batch;
};

// The ERP's default API base URL: the ERP origin followed by "/api". The origin is the build's unless
// the machine's configuration named another (set once at process start, before any store is opened;
// an empty origin goes back to the build's).
std::string default_api_base_url();
void set_default_erp_origin(std::string origin);

std::string base_batch();
// Versions 2..10 in the order they are applied.
const std::vector<Version>& versioned_batches();

// Runs `batch` unless `version` is already recorded in schema_migrations.
Result<void> apply_migration(sql::Connection& conn, int version, const std::string& batch);

// Base batch, then every version, then nothing else. The first failure is returned.
Result<void> apply_all(sql::Connection& conn);

// Inserts the default terminal_configuration row when none exists.
Result<void> ensure_configuration(sql::Connection& conn);

}  // namespace tavrin::schema
