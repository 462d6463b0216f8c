// Claims, finishes and completes Payer attempts in the store at argv[1] until killed; first settles
// whatever an earlier, killed run left unsettled. Used by the crash test.
#include <unistd.h>

#include <iostream>

#include "store/payer.hpp"
#include "tests/support/test_key.hpp"

int main(int argc, char** argv) {
  using namespace tavrin;
  if (argc != 2) return 2;
  auto db = testing::open_test_store(argv[1]);
  if (!db) return 1;
  auto check = [](const Result<void>& r) {
    if (!r) {
      std::cerr << r.error() << "\n";
      std::exit(1);
    }
  };
  auto left = payer_unsettled(*db);
  if (!left) return 1;
  if (*left) {
    PayerAttempt a = **left;
    // A PENDING attempt has no known outcome after a kill, so it is closed as ABORTED. The other
    // unsettled state, APPROVED, already has its result and lacks only the completion.
    if (a.status == "PENDING") {
      a.status = "ABORTED";
      check(payer_finish(*db, a));
    } else {
      check(payer_complete(*db, a.sale_id, a.scope));
    }
  }
  // The process id separates the ids of different runs: claiming a stored id answers false, and
  // the loop below treats that as an error.
  const std::string prefix = std::to_string(getpid()) + "-";
  for (long n = 0;; ++n) {
    PayerAttempt a;
    a.id = prefix + std::to_string(n);
    a.sale_id = "sale-" + a.id;
    a.scope = "crash-scope";
    a.endpoint = "http://127.0.0.1:6060";
    a.amount = 10.25 + static_cast<double>(n % 7);
    a.payment_type = n % 2 ? "DEBIT" : "CREDIT";
    a.status = "PENDING";
    auto claimed = payer_claim(*db, a);
    if (!claimed || !*claimed) {
      std::cerr << "claim: " << (claimed ? "false" : claimed.error()) << "\n";
      return 1;
    }
    // Values 0, 3, 6 of n end in one write after the claim; the others need two, so a kill can
    // also land between approval and completion.
    if (n % 3 == 0) {
      a.status = "REJECTED";
      check(payer_finish(*db, a));
    } else {
      a.status = "APPROVED";
      a.authorization = PayerAuthorization{"tx-" + a.id, "A" + std::to_string(n), std::nullopt, std::nullopt};
      check(payer_finish(*db, a));
      check(payer_complete(*db, a.sale_id, a.scope));
    }
  }
}
