// A child process enqueues in a loop and is killed with SIGKILL at random moments, many times.
// Afterwards the sequence must be 1..n without gap or duplicate and the file must be intact.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "tests/support/crash_child.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

TEST(OutboxCrash, KilledWritersLeaveAGapFreeSequenceAndAnIntactFile) {
  TempDir dir;
  const auto path = (dir / "crash.sqlite3").string();
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> delay_ms(30, 250);
  int killed = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(spawn_and_kill(CRASH_CHILD, path, std::chrono::milliseconds(delay_ms(rng))));
    ++killed;
  }
  EXPECT_EQ(killed, 40);

  auto db = open_or_die(path);
  auto h = db.handle();
  const auto count = query_int(h, "SELECT count(*) FROM sync_events");
  ASSERT_GT(count, 0) << "the children never wrote anything";
  EXPECT_EQ(query_int(h, "SELECT min(sequence) FROM sync_events"), 1);
  EXPECT_EQ(query_int(h, "SELECT max(sequence) FROM sync_events"), count);
  EXPECT_EQ(query_int(h, "SELECT count(DISTINCT sequence) FROM sync_events"), count);
  EXPECT_EQ(query_int(h, "SELECT last_sequence FROM sync_sequence"), count);
  EXPECT_EQ(query_int(h, "SELECT count(*) FROM offline_aggregate_state"), count) << "aggregate state rides the same transaction";
  EXPECT_EQ(query_text(h, "PRAGMA integrity_check"), "ok");
  std::cout << "[ crash    ] " << killed << " kills, " << count << " events, sequence 1.." << count << " intact\n";
}

}  // namespace
}  // namespace tavrin
