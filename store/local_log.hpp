#pragma once
// The local log (newest 5,000 rows kept; ids never reused) and the outbox summary.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace tavrin {

inline constexpr int kLogRetention = 5000;

struct LocalLog {
  std::int64_t id = 0;
  std::string level, category, message;
  std::optional<std::string> context_json;
  std::string created_at;
};

struct SyncStatus {
  std::int64_t pending = 0, failed = 0, dead_letter = 0;
  std::optional<std::string> last_synced_at, last_attempt_at;
};

json to_json(const LocalLog& log);
json to_json(const SyncStatus& status);

// Inserts, then trims to the newest 5,000 rows; the two statements are not one transaction.
Result<void> append_log(LocalDatabase& db, const std::string& level, const std::string& category,
                        const std::string& message, const std::optional<std::string>& context_json);
// Newest first; limit clamped to 1..500.
Result<std::vector<LocalLog>> logs(LocalDatabase& db, std::int64_t limit);
Result<SyncStatus> sync_status(LocalDatabase& db);

}  // namespace tavrin
