// A child process claims, finishes and completes Payer attempts in a loop and is killed with
// SIGKILL at random moments. Afterwards at most one attempt is unsettled, every stored attempt
// parses with its column status equal to its payload status, and the unsettled attempt's original
// claim answers false: a restarted terminal can never send a second order.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "store/payer.hpp"
#include "tests/support/crash_child.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

TEST(PayerCrash, KilledWritersNeverLeaveTwoUnsettledAttempts) {
  TempDir dir("payer-crash");
  const auto path = (dir / "crash.sqlite3").string();
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> delay_ms(200, 800);  // the store opening alone takes a few hundred ms
  int unsettled_after_kill = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(spawn_and_kill(CRASH_CHILD, path, std::chrono::milliseconds(delay_ms(rng))));

    auto db = open_or_die(path);
    ASSERT_LE(query_int(db.handle(), "SELECT count(*) FROM payer_attempts WHERE status IN ('PENDING','APPROVED')"), 1);
    auto unsettled = payer_unsettled(db);
    ASSERT_TRUE(unsettled.ok()) << unsettled.error();
    if (*unsettled) {
      ++unsettled_after_kill;
      PayerAttempt original = **unsettled;
      original.status = "PENDING";
      original.authorization.reset();
      auto again = payer_claim(db, original);
      ASSERT_TRUE(again.ok()) << again.error();
      EXPECT_FALSE(*again) << "the unsettled attempt's own claim must not be recorded again";
      PayerAttempt other = original;
      other.id = "other-" + std::to_string(round);
      EXPECT_EQ(payer_claim(db, other).error(),
                "Existe pagamento Payer não conciliado neste computador. Retome a venda original.");
    }
  }

  auto db = open_or_die(path);
  auto st = sql::Statement::prepare(db.handle(), "SELECT status, payload_json FROM payer_attempts");
  ASSERT_TRUE(st.ok());
  std::int64_t rows = 0;
  for (;;) {
    auto row = st->step();
    ASSERT_TRUE(row.ok());
    if (!*row) break;
    ++rows;
    auto parsed = payer_attempt_from_json(json::parse(st->text(1)));
    ASSERT_TRUE(parsed.ok()) << st->text(1);
    EXPECT_EQ(parsed->status, st->text(0));
    EXPECT_TRUE(validate_payer_attempt(*parsed).ok()) << st->text(1);
  }
  ASSERT_GT(rows, 40) << "the children hardly wrote anything";
  EXPECT_EQ(query_text(db.handle(), "PRAGMA integrity_check"), "ok");
  std::cout << "[ crash    ] 40 kills, " << rows << " attempts, " << unsettled_after_kill
            << " kills left one unsettled attempt, never two\n";
}

}  // namespace
}  // namespace tavrin
