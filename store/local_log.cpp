/*
 * Appends to and lists the local log, and sums up the state of the queued sync events in one
 * query. Each append also trims the table, so no separate clean-up is needed to bound it. The
 * to_json overloads give both results their JSON form, with absent optional values written as null
 * rather than left out.
 */
#include "store/local_log.hpp"

#include <algorithm>

namespace tavrin {
namespace {
json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
}  // namespace

json to_json(const LocalLog& l) {
  return json{{"id", l.id},           {"level", l.level},
              {"category", l.category}, {"message", l.message},
              {"contextJson", nullable(l.context_json)}, {"createdAt", l.created_at}};
}

json to_json(const SyncStatus& s) {
  return json{{"pending", s.pending},
              {"failed", s.failed},
              {"deadLetter", s.dead_letter},
              {"lastSyncedAt", nullable(s.last_synced_at)},
              {"lastAttemptAt", nullable(s.last_attempt_at)}};
}

Result<void> append_log(LocalDatabase& db, const std::string& level, const std::string& category,
                        const std::string& message, const std::optional<std::string>& context_json) {
  TAVRIN_TRY_ASSIGN(auto insert, sql::Statement::prepare(
      db.handle(), "INSERT INTO local_logs (level, category, message, context_json) VALUES (?1, ?2, ?3, ?4)"));
  insert.bind(1, level).bind(2, category).bind(3, message).bind(4, context_json);
  TAVRIN_TRY(insert.run());
  TAVRIN_TRY_ASSIGN(auto trim, sql::Statement::prepare(
      db.handle(),
      // Keeps exactly the rows whose ids are among the 5,000 highest, like "id NOT IN (the 5,000 highest)",
      // but through the rowid index instead of a scan of the whole table on every append.
      "DELETE FROM local_logs WHERE id <= (SELECT id FROM local_logs ORDER BY id DESC LIMIT 1 OFFSET ?1)"));
  // The offset skips the 5,000 highest ids and lands on the next one: with ids 1 to 5001 it finds
  // 1 and deletes that row. With 5,000 rows or fewer the subquery is NULL, the comparison is never
  // true and nothing is deleted.
  trim.bind(1, kLogRetention);
  return trim.run();
}

Result<std::vector<LocalLog>> logs(LocalDatabase& db, std::int64_t limit) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "SELECT id, level, category, message, context_json, created_at FROM local_logs ORDER BY id DESC LIMIT ?1"));
  // A limit of 0 or below becomes 1. SQLite would take a negative LIMIT as no limit at all.
  st.bind(1, std::clamp<std::int64_t>(limit, 1, 500));
  std::vector<LocalLog> out;
  for (;;) {
    TAVRIN_TRY_ASSIGN(auto row, st.step());
    if (!row) break;
    out.push_back(LocalLog{st.int64(0), st.text(1), st.text(2), st.text(3), st.optional_text(4), st.text(5)});
  }
  return out;
}

Result<SyncStatus> sync_status(LocalDatabase& db) {
  // Each comparison yields 1 or 0, so SUM counts the matches. Over an empty table SUM is NULL,
  // hence the COALESCE to 0, while the two MAX values stay NULL and become empty optionals.
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "SELECT COALESCE(SUM(status IN ('PENDING', 'PROCESSING')), 0), COALESCE(SUM(status = 'FAILED'), 0), "
      "COALESCE(SUM(status = 'DEAD_LETTER'), 0), MAX(synced_at), MAX(last_attempt_at) FROM sync_events"));
  // An aggregate without GROUP BY gives exactly one row even for an empty table, so only an error
  // needs handling.
  TAVRIN_TRY(st.step());
  return SyncStatus{st.int64(0), st.int64(1), st.int64(2), st.optional_text(3), st.optional_text(4)};
}

}  // namespace tavrin
