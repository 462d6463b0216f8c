#pragma once
// The sync outbox: a gap-free sequence per store, idempotent enqueue, due selection in sequence
// order, outcomes recorded per attempt, release of events held back as OUT_OF_ORDER, manual retry.
// Retry timing and attempt limits belong to the caller; the queue only stores and selects by them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace tavrin {

struct SyncEventInput {
  std::string event_id, aggregate_id, aggregate_type, event_type;
  json payload;
  std::string tenant_id, company_id, business_unit_id, terminal_id, user_id, device_id;
  std::string occurred_at, created_at, idempotency_key;
};

struct StoredSyncEvent {
  std::string event_id, aggregate_id, aggregate_type, event_type;
  json payload;  // null when the stored text is not valid JSON
  std::string tenant_id, company_id, business_unit_id, terminal_id, user_id, device_id;
  std::string occurred_at, created_at, idempotency_key;
  std::int64_t sequence = 0, attempts = 0;
  std::string status;
  std::optional<std::string> last_error, last_attempt_at, next_attempt_at, conflict_code;
};

json to_json(const StoredSyncEvent& e);

struct SyncOutcome {
  std::string event_id, status;
  std::optional<std::string> error, conflict_code, next_attempt_at, result_json;
};

// Outcome text (exact, case-sensitive) to stored status: APPLIED/DUPLICATE -> SYNCED,
// REJECTED -> DEAD_LETTER, anything else -> FAILED.
std::string stored_status_for_outcome(const std::string& outcome);

inline constexpr const char* kEventTooDeepMessage =
    "O evento de sincronização tem mais de 64 níveis de aninhamento e não foi gravado.";

// Refuses (kEventTooDeepMessage, nothing written) a payload or aggregate state nested deeper than
// kMaxDocumentDepth.
Result<std::int64_t> enqueue_event(LocalDatabase& db, const SyncEventInput& event,
                                   const std::optional<std::string>& aggregate_payload_json);
Result<std::vector<StoredSyncEvent>> due_events(LocalDatabase& db, std::int64_t limit);
Result<std::vector<StoredSyncEvent>> failed_events(LocalDatabase& db, std::int64_t limit);
// Outbound events of `event_type` not yet delivered (every state but SYNCED), newest first, each with the
// aggregate state kept for it (nothing when none was kept); limit clamped to 1..100.
struct UndeliveredEvent {
  StoredSyncEvent event;
  std::optional<std::string> aggregate_state_json;
};
json to_json(const UndeliveredEvent& e);
Result<std::vector<UndeliveredEvent>> undelivered_events(LocalDatabase& db, const std::string& event_type,
                                                         std::int64_t limit);
Result<void> complete_event(LocalDatabase& db, const SyncOutcome& outcome);
Result<void> retry_event(LocalDatabase& db, const std::string& event_id);

}  // namespace tavrin
