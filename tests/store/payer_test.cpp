// The Payer attempt ledger against a real encrypted store: validation order and messages, the
// state machine as a table of steps, and the command shells' argument reading.
#include <gtest/gtest.h>

#include "store/payer.hpp"
#include "tests/support/command_store.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

// Builds an attempt that passes validation as it stands, without an authorization. The sale id is
// derived from the id, so attempt("A") and attempt("B") belong to different sales.
PayerAttempt attempt(const std::string& id = "pay-1", const std::string& status = "PENDING") {
  PayerAttempt a;
  a.id = id;
  a.sale_id = "sale-" + id;
  a.scope = "company-1/unit-1/terminal-1";
  a.endpoint = "http://127.0.0.1:6060/";
  a.amount = 25.9;
  a.payment_type = "CREDIT";
  a.status = status;
  return a;
}

// Sets the status and the authorization together, because an approval without one is refused. The
// last field is the one stored as cardBrand, which the state machine test reads back as VISA.
PayerAttempt approved(PayerAttempt a) {
  a.status = "APPROVED";
  a.authorization = PayerAuthorization{"tx-9", "AUTH77", std::nullopt, std::string("VISA")};
  return a;
}

// Works on a copy and leaves the authorization alone, so with_status(a, "APPROVED") on a fresh
// attempt yields exactly the approval without authorization that finish must refuse.
PayerAttempt with_status(PayerAttempt a, const std::string& status) {
  a.status = status;
  return a;
}

class PayerLedger : public ::testing::Test {
 protected:
  // Declared before db because members are built in order and destroyed in reverse: the directory
  // exists when the store opens and outlives the connection.
  TempDir dir{"payer"};
  LocalDatabase db = open_or_die(dir / "store.sqlite3");

  // The status is stored twice, in its own column and inside the JSON payload. This helper and the
  // next read one copy each, so a transition that updates only one of them is caught.
  std::string column_status(const std::string& id) {
    return query_text(db.handle(), "SELECT status FROM payer_attempts WHERE id = '" + id + "'");
  }
  std::string payload_status(const std::string& id) {
    return query_text(db.handle(), "SELECT json_extract(payload_json, '$.status') FROM payer_attempts WHERE id = '" + id + "'");
  }
};

TEST_F(PayerLedger, RefusesInvalidAttemptsInTheRulesOrder) {
  struct Case {
    const char* what;
    std::function<void(PayerAttempt&)> change;
    const char* message;
  };
  // Each change is applied to a fresh valid attempt, so the expected message can come only from
  // that change. The case that breaks both amount and endpoint proves the order: it must give the
  // basic message, not the endpoint one.
  const Case cases[] = {
      {"id with a space", [](PayerAttempt& a) { a.id = "a b"; }, "Tentativa Payer inválida"},
      {"id with an underscore", [](PayerAttempt& a) { a.id = "a_b"; }, "Tentativa Payer inválida"},
      {"id of 129 characters", [](PayerAttempt& a) { a.id = std::string(129, 'a'); }, "Tentativa Payer inválida"},
      {"empty id", [](PayerAttempt& a) { a.id = ""; }, "Tentativa Payer inválida"},
      {"empty sale", [](PayerAttempt& a) { a.sale_id = ""; }, "Tentativa Payer inválida"},
      {"scope of 513 bytes", [](PayerAttempt& a) { a.scope = std::string(513, 's'); }, "Tentativa Payer inválida"},
      {"amount 0", [](PayerAttempt& a) { a.amount = 0; }, "Tentativa Payer inválida"},
      {"negative amount", [](PayerAttempt& a) { a.amount = -1; }, "Tentativa Payer inválida"},
      {"lower-case type", [](PayerAttempt& a) { a.payment_type = "credit"; }, "Tentativa Payer inválida"},
      {"unknown status", [](PayerAttempt& a) { a.status = "DONE"; }, "Tentativa Payer inválida"},
      {"basic rules before the endpoint",
       [](PayerAttempt& a) {
         a.amount = 0;
         a.endpoint = "https://x";
       },
       "Tentativa Payer inválida"},
      {"endpoint on the network", [](PayerAttempt& a) { a.endpoint = "http://10.0.0.5:6060"; },
       "Por segurança, o integrador TEF deve estar neste computador"},
      {"https endpoint", [](PayerAttempt& a) { a.endpoint = "https://localhost:6060"; },
       "O integrador TEF local deve usar HTTP"},
      {"endpoint with a query", [](PayerAttempt& a) { a.endpoint = "http://localhost?x"; },
       "Endereço do integrador TEF inválido"},
      {"approval without authorization", [](PayerAttempt& a) { a.status = "APPROVED"; }, "Autorização Payer ausente"},
      {"approval with an empty code",
       [](PayerAttempt& a) {
         // These approvals are passed to payer_claim, which accepts only PENDING, yet the
         // authorization message is expected. Validation of the record therefore runs before the
         // check that a new attempt is pending.
         a.status = "APPROVED";
         a.authorization = PayerAuthorization{"tx", "", std::nullopt, std::nullopt};
       },
       "Autorização Payer incompleta"},
  };
  for (const auto& c : cases) {
    PayerAttempt a = attempt();
    c.change(a);
    const auto r = payer_claim(db, a);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
  // A refused claim must not leave a row behind, whichever rule refused it.
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM payer_attempts"), 0);
}

// One step of the ledger: the operation, the message it must give (empty: success) and, for a
// claim, the boolean it must answer.
struct Step {
  const char* what;
  // The operation is stored as a function, so building the table runs nothing; run_steps calls the
  // entries later, one after the other, on the same store.
  std::function<Result<json>(LocalDatabase&)> run;
  std::string message;
  // Null is what finish and complete return on success, so only steps that claim have to state an
  // answer.
  json answer = nullptr;
};

// Turns the boolean into JSON so that claims fit the same signature as the operations without a
// value. An error passes through with its text unchanged, since the steps compare messages
// exactly.
Result<json> claim(LocalDatabase& db, const PayerAttempt& a) {
  auto r = payer_claim(db, a);
  if (!r) return fail(r.error());
  return json(*r);
}
Result<json> finish(LocalDatabase& db, const PayerAttempt& a) {
  auto r = payer_finish(db, a);
  if (!r) return fail(r.error());
  return json(nullptr);
}
Result<json> complete(LocalDatabase& db, const std::string& sale, const std::string& scope) {
  auto r = payer_complete(db, sale, scope);
  if (!r) return fail(r.error());
  return json(nullptr);
}

// A failed ASSERT leaves only this function: the remaining steps are skipped, because they depend
// on the state this one should have reached, but the calling test still goes on to its final
// checks.
void run_steps(LocalDatabase& db, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    const auto r = s.run(db);
    if (s.message.empty()) {
      ASSERT_TRUE(r.ok()) << s.what << ": " << r.error();
      EXPECT_EQ(*r, s.answer) << s.what;
    } else {
      ASSERT_FALSE(r.ok()) << s.what;
      EXPECT_EQ(r.error(), s.message) << s.what;
    }
  }
}

TEST_F(PayerLedger, WalksTheStateMachineWithItsMessages) {
  const PayerAttempt a = attempt("A"), b = attempt("B");
  // Same id as A but 26 instead of 25.9. Repeating a claim answers false only when the payment is
  // the same; a reused id with different data must be an error.
  PayerAttempt a_other_amount = a;
  a_other_amount.amount = 26;
  // A valid approval that differs from the pending order only in its scope, to show that a
  // matching id is not enough to accept a result.
  PayerAttempt a_other_scope_result = approved(a);
  a_other_scope_result.scope = "other";
  const std::string kNotSettled = "Existe pagamento Payer não conciliado neste computador. Retome a venda original.";
  // The steps share one store, so their order matters. A blocks other claims from its own claim
  // until its completion, which is why B is refused both while A is pending and while it is
  // approved. A rejection releases the store without a completion, so C can be claimed right after
  // B is rejected.
  run_steps(db, {
      {"finish with nothing pending", [&](auto& d) { return finish(d, with_status(a, "REJECTED")); },
       "Nenhuma ordem Payer em andamento"},
      {"complete with nothing unsettled", [&](auto& d) { return complete(d, a.sale_id, a.scope); }, ""},
      {"claim a non-pending attempt", [&](auto& d) { return claim(d, approved(a)); },
       "Nova tentativa Payer deve estar pendente"},
      {"claim A", [&](auto& d) { return claim(d, a); }, "", true},
      {"claim A again", [&](auto& d) { return claim(d, a); }, "", false},
      {"claim A's id with another amount", [&](auto& d) { return claim(d, a_other_amount); },
       "Esta tentativa Payer já pertence a outro pagamento"},
      {"claim B while A is pending", [&](auto& d) { return claim(d, b); }, kNotSettled},
      {"finish A as PENDING", [&](auto& d) { return finish(d, a); }, "Resultado Payer inválido"},
      {"finish A as COMPLETED", [&](auto& d) { return finish(d, with_status(a, "COMPLETED")); },
       "Resultado Payer inválido"},
      {"finish A approved without authorization", [&](auto& d) { return finish(d, with_status(a, "APPROVED")); },
       "Autorização Payer ausente"},
      {"finish B while A is pending", [&](auto& d) { return finish(d, with_status(b, "REJECTED")); },
       "Resultado não corresponde à ordem Payer pendente"},
      {"finish A with another scope", [&](auto& d) { return finish(d, a_other_scope_result); },
       "Resultado não corresponde à ordem Payer pendente"},
      {"complete A while only pending", [&](auto& d) { return complete(d, a.sale_id, a.scope); },
       "A venda não corresponde ao pagamento Payer aprovado"},
      {"finish A approved", [&](auto& d) { return finish(d, approved(a)); }, ""},
      {"finish A approved again", [&](auto& d) { return finish(d, approved(a)); },
       "Resultado não corresponde à ordem Payer pendente"},
      {"claim B while A is approved", [&](auto& d) { return claim(d, b); }, kNotSettled},
      {"complete A with another scope", [&](auto& d) { return complete(d, a.sale_id, "other"); },
       "A venda não corresponde ao pagamento Payer aprovado"},
      {"complete A for another sale", [&](auto& d) { return complete(d, b.sale_id, a.scope); },
       "A venda não corresponde ao pagamento Payer aprovado"},
      {"complete A", [&](auto& d) { return complete(d, a.sale_id, a.scope); }, ""},
      {"complete A again does nothing", [&](auto& d) { return complete(d, a.sale_id, a.scope); }, ""},
      {"claiming A after completion answers false", [&](auto& d) { return claim(d, a); }, "", false},
      {"claim B", [&](auto& d) { return claim(d, b); }, "", true},
      {"finish B rejected", [&](auto& d) { return finish(d, with_status(b, "REJECTED")); }, ""},
      {"claim C after B's rejection", [&](auto& d) { return claim(d, attempt("C")); }, "", true},
      {"abort C", [&](auto& d) { return finish(d, with_status(attempt("C"), "ABORTED")); }, ""},
  });
  // A took the longest path, PENDING to APPROVED to COMPLETED, and both copies of its status must
  // have followed.
  EXPECT_EQ(column_status("A"), "COMPLETED");
  EXPECT_EQ(payload_status("A"), "COMPLETED");
  EXPECT_EQ(column_status("B"), "REJECTED");
  EXPECT_EQ(payload_status("B"), "REJECTED");
  EXPECT_EQ(column_status("C"), "ABORTED");
  // payer_complete receives only the sale and the scope, so the authorization written by
  // payer_finish has to survive the change to COMPLETED.
  EXPECT_EQ(query_text(db.handle(), "SELECT json_extract(payload_json, '$.authorization.cardBrand') FROM payer_attempts "
                                    "WHERE id = 'A'"),
            "VISA");
  // One row each for A, B and C: claims that were refused or answered false added nothing.
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM payer_attempts"), 3);
  // Having nothing unsettled is a success with an empty optional, not an error.
  auto none = payer_unsettled(db);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST_F(PayerLedger, StoresTheRecordUnchangedAndReadsItBack) {
  PayerAttempt a = attempt("X");
  a.endpoint = "http://LOCALHOST:6060/";  // stored as given, not normalised
  a.amount = 10;
  ASSERT_TRUE(payer_claim(db, a).ok());
  // The whole text is compared, so key order, the explicit null authorization and the number
  // format count too: the amount 10 is held as a double and written as 10.0.
  EXPECT_EQ(query_text(db.handle(), "SELECT payload_json FROM payer_attempts"),
            R"({"id":"X","saleId":"sale-X","scope":"company-1/unit-1/terminal-1","endpoint":"http://LOCALHOST:6060/",)"
            R"("amount":10.0,"paymentType":"CREDIT","status":"PENDING","authorization":null})");
  auto back = payer_unsettled(db);
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(to_json(**back), to_json(a));
  // Exact number equality: 10 and 10.0 are the same amount; 10.000001 is not.
  auto same = payer_attempt_from_json(json::parse(R"({"id":"X","saleId":"sale-X","scope":"company-1/unit-1/terminal-1",)"
                                                  R"("endpoint":"http://LOCALHOST:6060/","amount":10,"paymentType":"CREDIT",)"
                                                  R"("status":"PENDING"})"));
  ASSERT_TRUE(same.ok());
  // This record came from text with the amount 10 and no authorization key, while the stored one
  // has 10.0 and null. They must still count as the same payment, so the claim answers false
  // instead of failing.
  EXPECT_EQ(*payer_claim(db, *same), false);
  same->amount = 10.000001;
  EXPECT_EQ(payer_claim(db, *same).error(), "Esta tentativa Payer já pertence a outro pagamento");
}

TEST_F(PayerLedger, ReportsAStoredTextThatDoesNotParse) {
  // Written directly with SQL, because payer_claim would not store such a payload. The PENDING
  // status makes payer_unsettled pick the row up and try to parse it.
  exec_or_die(db.handle(), "INSERT INTO payer_attempts VALUES ('bad', 's', 'PENDING', '{not json')");
  auto r = payer_unsettled(db);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
  // Uses the id of the broken row: the claim must report the parse error and not answer true or
  // false about a record it could not read.
  PayerAttempt a = attempt("bad");
  EXPECT_NE(payer_claim(db, a).error().find("parse error"), std::string::npos);
}

TEST_F(PayerLedger, TheIndexRefusesASecondUnsettledRowFromAnotherConnection) {
  ASSERT_TRUE(payer_claim(db, attempt("A")).ok());
  // A second connection to the same file while the first stays open. The rule of one unsettled
  // attempt covers the whole store, and the caller gets the same message as on a single
  // connection.
  auto other = open_or_die(dir / "store.sqlite3");
  EXPECT_EQ(payer_claim(other, attempt("B")).error(),
            "Existe pagamento Payer não conciliado neste computador. Retome a venda original.");
}

class PayerCommands : public CommandStore {};

TEST_F(PayerCommands, ReadTheRecordArgumentAndAnswerThroughTheTable) {
  for (const char* name : {"payer_claim", "payer_finish", "payer_complete", "payer_unsettled"})
    EXPECT_EQ(table.find(name)->kind, host::CommandKind::Store) << name;
  // Starts from the full JSON form and drops one key. The later read shows the stored attempt with
  // that key present as null.
  json a = to_json(attempt("cmd-1"));
  a.erase("authorization");  // missing means null
  EXPECT_EQ(*run("payer_claim", {{"attempt", a}}), true);
  EXPECT_EQ(*run("payer_claim", {{"attempt", a}}), false);
  EXPECT_EQ(run("payer_unsettled", json::object())->at("id"), "cmd-1");
  EXPECT_EQ(run("payer_unsettled", json::object())->at("authorization"), nullptr);

  json mistyped = a;
  // An amount given as text is refused, not converted. The error must name both the field and the
  // command, so that the caller can find the wrong argument.
  mistyped["amount"] = "25.90";
  const auto refused = run("payer_claim", {{"attempt", mistyped}});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("amount"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("payer_claim"), std::string::npos) << refused.error();

  json result = a;
  result["status"] = "APPROVED";
  // Only these two authorization fields are given; the optional ones may be left out.
  result["authorization"] = {{"transactionId", "t"}, {"authorizationCode", "c"}};
  EXPECT_TRUE(run("payer_finish", {{"attempt", result}}).ok());
  // The scope does not match, so completion is refused and the attempt stays approved. The next
  // call, with the scope it was claimed with, can therefore still complete it.
  EXPECT_EQ(run("payer_complete", {{"saleId", "sale-cmd-1"}, {"scope", "x"}}).error(),
            "A venda não corresponde ao pagamento Payer aprovado");
  EXPECT_TRUE(run("payer_complete", {{"saleId", "sale-cmd-1"}, {"scope", a["scope"]}}).ok());
  // The empty optional of payer_unsettled reaches the command's caller as JSON null.
  EXPECT_EQ(*run("payer_unsettled", json::object()), nullptr);
}

}  // namespace
}  // namespace tavrin
