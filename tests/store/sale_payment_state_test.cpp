// The open sale's payment rows kept for a restart: one record at a time, replaced only by the same
// sale, removed by its own sale (or when the outbox takes that sale's completion), refused by the reset,
// and served through the command table.
#include <gtest/gtest.h>

#include <regex>

#include "store/outbox.hpp"
#include "store/reset.hpp"
#include "store/sale_payment_state.hpp"
#include "tests/support/command_store.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// The tests speak to the store by command name and argument name through run() and ok(), so a
// renamed command or argument breaks them as it would break the page. run() hands back the Result
// for the test to judge; ok() yields the answer itself, for calls that are expected to succeed.
class SalePaymentRows : public CommandStore {
 protected:
  Result<json> save(const std::string& sale, const std::string& payload) {
    return run("save_sale_payment_state", {{"saleId", sale}, {"payloadJson", payload}});
  }
  // Sale and payload are folded into one text, so a single comparison shows that neither changed.
  // The read command answers null when nothing is held, which becomes "(none)" here.
  std::string held() {
    const json state = ok("get_sale_payment_state");
    return state.is_null() ? "(none)" : state["saleId"].get<std::string>() + " " + state["payloadJson"].get<std::string>();
  }
};

TEST_F(SalePaymentRows, HoldsOneSaleAtATime) {
  for (const char* name : {"save_sale_payment_state", "get_sale_payment_state", "clear_sale_payment_state"})
    EXPECT_EQ(table.find(name)->kind, host::CommandKind::Store) << name;
  struct Step {
    const char* what;
    std::function<Result<json>()> act;
    std::string refusal;  // empty: accepted
    json answer;          // for accepted steps
    std::string after;
  };
  // The steps share one store and run in order, each relying on what the one before left: the
  // clear for T proves that it removes nothing only because S still holds its rows, and T may save
  // at the end only because S was cleared.
  const Step steps[] = {
      {"nothing held", [&] { return run("get_sale_payment_state"); }, "", nullptr, "(none)"},
      {"the first sale's rows", [&] { return save("S", R"({"rows":[{"id":"pag-1"}]})"); }, "", nullptr,
       R"(S {"rows":[{"id":"pag-1"}]})"},
      {"the same sale replaces them", [&] { return save("S", R"({"rows":[{"id":"pag-1","reference":"T-1"}]})"); }, "",
       nullptr, R"(S {"rows":[{"id":"pag-1","reference":"T-1"}]})"},
      {"another sale is refused", [&] { return save("T", R"({"rows":[]})"); }, kSalePaymentOtherSale, nullptr,
       R"(S {"rows":[{"id":"pag-1","reference":"T-1"}]})"},
      {"another sale's clear removes nothing", [&] { return run("clear_sale_payment_state", {{"saleId", "T"}}); }, "",
       false, R"(S {"rows":[{"id":"pag-1","reference":"T-1"}]})"},
      {"its own clear removes them", [&] { return run("clear_sale_payment_state", {{"saleId", "S"}}); }, "", true,
       "(none)"},
      {"a second clear finds nothing", [&] { return run("clear_sale_payment_state", {{"saleId", "S"}}); }, "", false,
       "(none)"},
      {"then another sale may hold its rows", [&] { return save("T", "{}"); }, "", nullptr, "T {}"},
  };
  for (const auto& step : steps) {
    const auto r = step.act();
    if (step.refusal.empty()) {
      ASSERT_TRUE(r.ok()) << step.what << ": " << r.error();
      // Among the accepted steps only the clears answer with a boolean, true when a record was
      // removed and false when there was none. The null in the other rows means that the answer is
      // not compared.
      if (step.answer.is_boolean()) {
        EXPECT_EQ(*r, step.answer) << step.what;
      }
    } else {
      ASSERT_FALSE(r.ok()) << step.what;
      EXPECT_EQ(r.error(), step.refusal) << step.what;
    }
    // Checked after refusals too, so a save that was refused after it had already overwritten the
    // held rows would be caught.
    EXPECT_EQ(held(), step.after) << step.what;
  }
}

TEST_F(SalePaymentRows, RefusesWhatIsNotARecordOfOneSale) {
  // Eighty arrays inside one another around a single number: well-formed JSON, but with the object
  // around it 81 levels deep, and refused for its depth alone.
  std::string deep;
  for (int i = 0; i < 80; ++i) deep += "[";
  deep += "1";
  for (int i = 0; i < 80; ++i) deep += "]";
  // The payload has to be a JSON object: broken text, a list and a bare string are turned away
  // with the same error as a sale id of 129 characters.
  for (const auto& [sale, payload] : std::vector<std::pair<std::string, std::string>>{
           {"", "{}"},
           {std::string(129, 's'), "{}"},
           {"S", "{not json"},
           {"S", "[1,2]"},
           {"S", "\"texto\""},
           {"S", R"({"rows":)" + deep + "}"},
       }) {
    const auto r = save(sale, payload);
    ASSERT_FALSE(r.ok()) << payload;
    EXPECT_EQ(r.error(), kSalePaymentInvalid) << payload;
  }
  EXPECT_EQ(held(), "(none)");
  // Leaving the argument out has to be told apart for the caller, so the message must name
  // payloadJson.
  const auto missing = run("save_sale_payment_state", {{"saleId", "S"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("payloadJson"), std::string::npos) << missing.error();
}

TEST_F(SalePaymentRows, OutlivesTheProcessWithItsTimeOfWriting) {
  ASSERT_TRUE(save("S", R"({"rows":[{"id":"pag-1","tefOutcomeUnknown":true}]})").ok());
  // From here on the values come from the file, not from anything the first connection kept in
  // memory.
  reopen();
  const json state = ok("get_sale_payment_state");
  EXPECT_EQ(state["saleId"], "S");
  EXPECT_EQ(state["payloadJson"], R"({"rows":[{"id":"pag-1","tefOutcomeUnknown":true}]})");
  // regex_match must cover the whole text: UTC with exactly three digits of milliseconds and a
  // closing Z, as in 2026-01-02T03:04:05.678Z.
  EXPECT_TRUE(std::regex_match(state["updatedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << state["updatedAt"];
}

TEST_F(SalePaymentRows, TheOutboxTakingTheSaleCompletionRemovesItsRowsOnly) {
  // A failed ASSERT inside this lambda returns from the lambda only; the test body carries on
  // after it.
  auto enqueue = [&](SyncEventInput e) {
    auto r = with_db([&](LocalDatabase& db) { return std::optional<Result<std::int64_t>>(enqueue_event(db, e, std::nullopt)); });
    ASSERT_TRUE(r->ok()) << r->error();
  };
  ASSERT_TRUE(save("sale-e1", R"({"rows":[]})").ok());
  // Three near misses of a completion of the held sale: another sale's event, another event type
  // and another aggregate type. None of them may remove the rows.
  SyncEventInput other_sale = sample_event("e0", "k-e0");
  SyncEventInput other_type = sample_event("e1", "k-e1");
  other_type.event_type = "SALE_CANCELLED";
  SyncEventInput other_aggregate = sample_event("e1", "k-e2");
  // other_type was built from "e1" as well, so this event gets its own id and the two do not meet
  // in the outbox as one event.
  other_aggregate.event_id = "e2";
  other_aggregate.aggregate_type = "CashSession";
  for (const auto& e : {other_sale, other_type, other_aggregate}) enqueue(e);
  EXPECT_EQ(held(), R"(sale-e1 {"rows":[]})");

  SyncEventInput completed = sample_event("e3", "k-e3");
  // Tied by hand to the sale whose rows are held; sale, aggregate type and event type now all
  // match, and the rows go.
  completed.aggregate_id = "sale-e1";
  enqueue(completed);
  EXPECT_EQ(held(), "(none)");
}

TEST_F(SalePaymentRows, TheResetIsRefusedWhileRowsAreHeld) {
  // Both calls below pass the same arguments, so the change in the answer comes from the cleared
  // rows alone. Neither call succeeds, and nothing is reset in this test.
  auto reset = [&] {
    return with_db([&](LocalDatabase& db) {
             return std::optional<Result<LocalResetResult>>(reset_terminal_as_new(db, "", "", 1000));
           })
        .value();
  };
  ASSERT_TRUE(save("S", "{}").ok());
  // Held rows are checked before the reason is, otherwise the message about the reason would come
  // back here already.
  EXPECT_EQ(reset().error(), kResetCardChargeHeld);
  EXPECT_EQ(held(), "S {}");
  ok("clear_sale_payment_state", {{"saleId", "S"}});
  // The next check speaks now.
  EXPECT_EQ(reset().error(), "Informe um motivo com pelo menos 3 caracteres");
}

}  // namespace
}  // namespace tavrin
