#include <fstream>

#include "store/admin_pin.hpp"
#include "store/snapshot.hpp"
#include "tests/support/command_store.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;

constexpr const char* kFormat = "Informe o PIN administrativo de 8 dígitos";
constexpr const char* kLocked = "PIN bloqueado por 15 minutos após tentativas inválidas";
constexpr const char* kBlockedNow = "PIN inválido. Autorização bloqueada por 15 minutos";

// Hashes made by Python's hashlib.scrypt (fixtures/make_pin_vectors.py), not by our own code.
struct Vector {
  std::string pin, hash, note;
};
const std::vector<Vector>& vectors() {
  static const std::vector<Vector> all = [] {
    std::ifstream in(std::string(TERMINAL_FIXTURES) + "/pin_vectors.json");
    json list = json::parse(in);
    std::vector<Vector> out;
    for (const auto& v : list) out.push_back({v["pin"], v["hash"], v.value("note", "")});
    return out;
  }();
  return all;
}
const Vector& vector_noted(const std::string& note) {
  for (const auto& v : vectors())
    if (v.note == note) return v;
  throw std::runtime_error("no vector " + note);
}
const Vector& plain_vector(std::size_t i) { return vectors().at(i); }  // the first four have p=1 and no note

class AdminPin : public CommandStore {
 protected:
  void approvers(const json& list) {
    ASSERT_TRUE(run("save_sync_snapshot", json{{"terminalId", "t"}, {"payloadJson", json{{"discountApprovers", list}}.dump()}}).ok());
  }
  Result<PinApprover> verify(const std::string& pin, std::int64_t now) {
    return with_db([&](LocalDatabase& db) { return std::optional<Result<PinApprover>>(verify_administrative_pin(db, pin, now)); })
        .value();
  }
  std::string counter() {
    return text("SELECT attempts || '|' || ifnull(blocked_until, 'NULL') FROM local_security_counters "
                "WHERE counter_key = 'discount-pin'");
  }
  // What the page reads before asking a PIN it could never authorise.
  std::int64_t approver_count() { return ok("count_pin_approvers")["approvers"].get<std::int64_t>(); }
  std::string outcome(const std::string& pin, std::int64_t now) {
    auto r = verify(pin, now);
    return r ? "approver " + r->id : r.error();
  }
};

TEST(PinHashFormat, AcceptsOnlyTheSixFieldScryptTextWithBase64UrlWithoutPadding) {
  const std::string good = plain_vector(0).hash;  // salt and hash both contain '_'
  auto parsed = parse_pin_hash(good);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->salt.size(), 16u);
  EXPECT_EQ(parsed->hash.size(), 32u);

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  std::string standard_alphabet = good;
  for (char& c : standard_alphabet) c = c == '_' ? '/' : c == '-' ? '+' : c;
  for (const std::string& bad : {
           replaced("scrypt$", "SCRYPT$"), replaced("$16384$", "$16385$"), replaced("$16384$", "$016384$"),
           replaced("$8$", "$16$"), replaced("$8$1$", "$8$2$"), good + "$", good.substr(good.find('$') + 1),
           good + "=", standard_alphabet, replaced("$ABEi", "$ABE!"), good.substr(0, good.size() - 1) + "t",
           good.substr(0, good.size() - 2), std::string("scrypt$16384$8$1$c2FsdA$"), std::string(""),
           vector_noted("9 bytes").hash, vector_noted("65 bytes").hash, vector_noted("p=2").hash}) {
    EXPECT_FALSE(parse_pin_hash(bad).has_value()) << bad;
  }
}

TEST(PinHashFormat, ScryptAgreesWithIndependentlyComputedHashes) {
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& v = plain_vector(i);
    auto parsed = parse_pin_hash(v.hash);
    ASSERT_TRUE(parsed.has_value()) << v.hash;
    auto computed = scrypt_pin(v.pin, parsed->salt, parsed->hash.size());
    ASSERT_TRUE(computed.has_value());
    EXPECT_EQ(*computed, parsed->hash) << v.hash;
  }
}

TEST_F(AdminPin, EachFixtureApproverIsFoundByItsOwnPin) {
  json list = json::array();
  for (std::size_t i = 0; i < 4; ++i)
    list.push_back({{"id", "approver-" + std::to_string(i)}, {"name", "Gerente " + std::to_string(i)}, {"pinHash", plain_vector(i).hash}});
  approvers(list);
  for (std::size_t i = 0; i < 4; ++i) {
    auto r = run("verify_administrative_pin", json{{"pin", plain_vector(i).pin}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (json{{"id", "approver-" + std::to_string(i)}, {"name", "Gerente " + std::to_string(i)}}));
  }
  EXPECT_EQ(counter(), "<no row>");
}

TEST_F(AdminPin, BadlyFormedPinsAreRefusedWithoutCounting) {
  approvers(json::array({{{"id", "a"}, {"name", "A"}, {"pinHash", plain_vector(0).hash}}}));
  ASSERT_EQ(outcome("11111111", 100), "PIN inválido. Restam 4 tentativa(s)");
  for (const std::string pin : {"1234567", "123456789", "1234a678", " 12345678", "12345678 ", "",
                                 "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94" /* fullwidth 1234 */,
                                 "1234\xd9\xa5\xd9\xa6" /* Arabic-Indic 5 and 6: 8 bytes */}) {
    EXPECT_EQ(outcome(pin, 100), kFormat) << pin;
    EXPECT_EQ(counter(), "1|NULL");
  }
  auto missing = run("verify_administrative_pin", json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("`pin`"), std::string::npos);
}

TEST_F(AdminPin, CounterFollowsTheLockOutTable) {
  const Vector& v = plain_vector(1);
  approvers(json::array({{{"id", "mgr"}, {"name", "Gerente"}, {"pinHash", v.hash}}}));
  const std::string wrong = "99999999";
  struct Step {
    std::string pin;
    std::int64_t now;
    std::string answer, counter_after;
  };
  for (const auto& s : std::vector<Step>{
           {v.pin, 1000, "approver mgr", "<no row>"},
           {wrong, 1000, "PIN inválido. Restam 4 tentativa(s)", "1|NULL"},
           {wrong, 1000, "PIN inválido. Restam 3 tentativa(s)", "2|NULL"},
           {v.pin, 1000, "approver mgr", "<no row>"},  // a correct PIN clears a partial count
           {wrong, 1000, "PIN inválido. Restam 4 tentativa(s)", "1|NULL"},
           {wrong, 1000, "PIN inválido. Restam 3 tentativa(s)", "2|NULL"},
           {wrong, 1000, "PIN inválido. Restam 2 tentativa(s)", "3|NULL"},
           {wrong, 1000, "PIN inválido. Restam 1 tentativa(s)", "4|NULL"},
           {wrong, 1000, kBlockedNow, "5|1900"},
           {v.pin, 1001, kLocked, "5|1900"},  // locked even when correct
           {wrong, 1899, kLocked, "5|1900"},
           {"123", 1899, kFormat, "5|1900"},
           {wrong, 1900, kBlockedNow, "6|2800"},  // after expiry one wrong PIN locks again at once
           {v.pin, 2800, "approver mgr", "<no row>"},
       }) {
    SCOPED_TRACE(s.pin + " at " + std::to_string(s.now));
    EXPECT_EQ(outcome(s.pin, s.now), s.answer);
    EXPECT_EQ(counter(), s.counter_after);
  }
}

TEST_F(AdminPin, WithoutApproversEveryWellFormedPinIsWrong) {
  EXPECT_EQ(approver_count(), 0);
  EXPECT_EQ(outcome(plain_vector(0).pin, 50), "PIN inválido. Restam 4 tentativa(s)");
  EXPECT_EQ(counter(), "1|NULL");
}

TEST_F(AdminPin, OnlyEnabledApproversWithTheDiscountPermissionAndAValidHashAreCandidates) {
  const Vector& v = plain_vector(0);
  approvers(json::array({
      {{"id", "disabled"}, {"name", "D"}, {"pinHash", v.hash}},
      {{"id", "no-permission"}, {"name", "N"}, {"pinHash", v.hash}},
      {{"id", "parallel-2"}, {"name", "P"}, {"pinHash", vector_noted("p=2").hash}},
      {{"id", "short"}, {"name", "S"}, {"pinHash", vector_noted("9 bytes").hash}},
      {{"id", "long"}, {"name", "L"}, {"pinHash", vector_noted("65 bytes").hash}},
      {{"id", "padded"}, {"name", "X"}, {"pinHash", v.hash + "="}},
      {{"id", "no-hash"}, {"name", "H"}},
  }));
  exec("UPDATE authorized_users SET disabled_at = '2026-12-01' WHERE id = 'disabled'");
  exec("UPDATE authorized_users SET permissions_json = '[\"sale.return\"]' WHERE id = 'no-permission'");
  EXPECT_EQ(outcome(v.pin, 10), "PIN inválido. Restam 4 tentativa(s)");
  // The count an exit asks before asking a PIN sees the same candidates: none of these.
  EXPECT_EQ(approver_count(), 0);

  // valid_until is not consulted; a permission list that merely contains the text counts.
  exec("UPDATE authorized_users SET disabled_at = NULL, valid_until = '2000-01-01', "
       "permissions_json = '[\"sale.return\",\"sale.discount.override\"]' WHERE id = 'disabled'");
  EXPECT_EQ(outcome(v.pin, 10), "approver disabled");
  EXPECT_EQ(approver_count(), 1);
}

TEST_F(AdminPin, WithTwoApproversOfTheSamePinTheFirstRowWins) {
  const Vector& v = plain_vector(2);
  approvers(json::array({{{"id", "first"}, {"name", "Primeira"}, {"pinHash", v.hash}},
                         {{"id", "second"}, {"name", "Segunda"}, {"pinHash", v.hash}}}));
  EXPECT_EQ(outcome(v.pin, 10), "approver first");
}

// The interface reads the snapshot through get_sync_snapshot: it gets the approvers without their
// hashes, while the native check still finds the approver by the PIN.
TEST_F(AdminPin, ThePageReadsTheApproversWithoutTheirHashesAndThePinStillChecks) {
  const Vector& v = plain_vector(3);
  approvers(json::array({{{"id", "mgr"}, {"name", "Gerente"}, {"pinHash", v.hash}},
                         {{"id", "sub"}, {"name", "Subgerente"}, {"pinHash", plain_vector(0).hash}}}));
  const std::string page = ok("get_sync_snapshot").get<std::string>();
  EXPECT_EQ(page.find(v.hash), std::string::npos);
  EXPECT_EQ(page.find("pinHash"), std::string::npos);
  EXPECT_EQ(json::parse(page)["discountApprovers"],
            json::parse(R"([{"id":"mgr","name":"Gerente"},{"id":"sub","name":"Subgerente"}])"));
  EXPECT_EQ(outcome(v.pin, 10), "approver mgr");
}

}  // namespace
}  // namespace tavrin
