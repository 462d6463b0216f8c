/*
 * Fills the local log past its limits and reads it back, checking the cap on stored rows, the
 * numbering of ids, the bounds on a listing and the JSON form of an entry. Entries go in through
 * append_log and come out of logs newest first.
 */
#include <gtest/gtest.h>

#include "store/local_log.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

TEST(LocalLog, KeepsTheNewestFiveThousandAndNeverReusesIds) {
  TempDir dir;
  auto db = open_or_die(dir / "s.sqlite3");
  exec_or_die(db.handle(), "BEGIN");
  for (int i = 1; i <= 5001; ++i) {
    ASSERT_TRUE(append_log(db, "INFO", "sync", "linha " + std::to_string(i), std::nullopt).ok());
  }
  exec_or_die(db.handle(), "COMMIT");
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM local_logs"), 5000);
  // 5001 rows went in and 5000 may stay, so only id 1 is gone.
  EXPECT_EQ(query_int(db.handle(), "SELECT min(id) FROM local_logs"), 2);
  ASSERT_TRUE(append_log(db, "WARN", "sync", "depois", std::string("{\"a\":1}")).ok());
  auto newest = logs(db, 1);
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ((*newest)[0].id, 5002);
  auto j = to_json((*newest)[0]);
  // The creation time changes with each run, so it is removed before the exact comparison.
  j.erase("createdAt");
  EXPECT_EQ(j.dump(), "{\"id\":5002,\"level\":\"WARN\",\"category\":\"sync\",\"message\":\"depois\",\"contextJson\":\"{\\\"a\\\":1}\"}");
  EXPECT_EQ(to_json((*newest)[0]).back().get<std::string>().size(), 19u) << "createdAt is SQLite's CURRENT_TIMESTAMP text";
}

TEST(LocalLog, ListingClampsAndKeepsContextVerbatim) {
  TempDir dir;
  auto db = open_or_die(dir / "s.sqlite3");
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(append_log(db, "INFO", "device", "m" + std::to_string(i), std::nullopt).ok());
  ASSERT_TRUE(append_log(db, "ERROR", "printer", "falha", std::string("{não é json")).ok());
  // Limits are held to 1..500. With 601 rows stored, the 500 for a limit of 10000 comes from the
  // bound, not from a lack of rows.
  const std::pair<std::int64_t, size_t> cases[] = {{0, 1}, {-3, 1}, {10, 10}, {500, 500}, {10000, 500}};
  for (auto [limit, expected] : cases) {
    auto rows = logs(db, limit);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), expected) << limit;
    EXPECT_EQ(rows->front().message, "falha") << "newest first";
  }
  auto rows = logs(db, 2);
  // The context is not valid JSON and still comes back unchanged.
  EXPECT_EQ(*rows->front().context_json, "{não é json");
  EXPECT_FALSE(rows->back().context_json.has_value());
}

}  // namespace
}  // namespace tavrin
