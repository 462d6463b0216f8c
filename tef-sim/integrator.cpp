/*
 * Answers card authorisations and cancellations from memory and lets tests queue faults for coming
 * requests. A request passes through intercept, which logs it and uses up delay and failure knobs,
 * then authorized, then authorize or cancel; refusals and late approvals are used up inside
 * authorize. The methods that queue a knob validate their body before they take the mutex, so a
 * bad body changes nothing. Waiting is left to the caller, which receives the milliseconds in the
 * returned struct. The transaction list and the key index must change together, because the index
 * holds positions in the list.
 */
#include "integrator.hpp"

#include <cmath>
#include <cstdio>

namespace tefsim {
namespace {

constexpr std::size_t kLoggedRequests = 200;
// The messages in readKnob spell out this limit and the next one as digits, so a change here needs
// the same change there.
constexpr int kMaxCount = 1000;
constexpr int kMaxDelayMs = 600000;

Answer failure(int status, const std::string& message) { return Answer{status, json{{"message", message}}, 0}; }

// A missing key and a value that is not a string both give an empty string, so callers only have
// to test for empty.
std::string text(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Members are initialised in the order the header declares them, so startToken_ is copied before
// `token` is moved from. Declaring token_ first would leave reset with a moved-from string to
// restore.
Integrator::Integrator(std::string token) : startToken_(token), token_(std::move(token)) {}

bool Integrator::matches(const Knob& knob, const std::string& path) {
  if (knob.path.empty()) return true;
  if (knob.path.back() == '*') return path.compare(0, knob.path.size() - 1, knob.path, 0, knob.path.size() - 1) == 0;
  return path == knob.path;
}

// The earliest queued knob that matches wins and later ones wait their turn. A knob with
// `remaining` 2 is returned for two matching requests and erased on the second.
std::optional<Knob> Integrator::take(std::vector<Knob>& knobs, const std::string& path) {
  for (auto it = knobs.begin(); it != knobs.end(); ++it) {
    if (!matches(*it, path)) continue;
    // Copied before the erase below, which destroys the element. The copy's `remaining` still
    // holds the value from before this hit.
    Knob hit = *it;
    if (--it->remaining <= 0) knobs.erase(it);
    return hit;
  }
  return std::nullopt;
}

Interception Integrator::intercept(const std::string& method, const std::string& path, const std::string& target,
                                   const json& headers, const std::string& body) {
  std::lock_guard lk(mu_);
  requests_.push_back(
      json{{"method", method}, {"path", path}, {"target", target}, {"headers", headers}, {"body", body}});
  if (requests_.size() > kLoggedRequests) requests_.pop_front();
  Interception out;
  // Delays and failures are separate queues, so one request can use up one knob of each: it is
  // then delayed first and answered with the forced status afterwards.
  if (auto hit = take(delays_, path)) out.delayMs = hit->delayMs;
  if (auto hit = take(failures_, path)) {
    out.status = hit->status;
    out.message = hit->message;
  }
  return out;
}

bool Integrator::authorized(const std::string& authorizationHeader) const {
  std::lock_guard lk(mu_);
  // The match is exact: with token "abc", "Bearer abc" passes and "bearer abc" does not. The lock
  // is needed because setToken and reset replace token_ at run time.
  return token_.empty() || authorizationHeader == "Bearer " + token_;
}

// The caller must already hold mu_. This reads requestsByKey_ without locking, and taking the
// non-recursive mutex again here would be undefined behaviour.
json Integrator::transactionJson(const Transaction& t) const {
  json out{{"transactionId", t.id},
           {"authorizationCode", t.authorizationCode},
           {"acquirerDocument", "11222333000181"},
           {"cardBrand", t.cardType == "DEBIT" ? "MASTERCARD" : "VISA"},
           {"status", t.status},
           {"amount", t.amount},
           {"cardType", t.cardType},
           {"saleId", t.saleId},
           {"idempotencyKey", t.idempotencyKey}};
  if (t.merchantId) out["merchantId"] = *t.merchantId;
  auto count = requestsByKey_.find(t.idempotencyKey);
  out["requests"] = count == requestsByKey_.end() ? 0 : count->second;
  return out;
}

Answer Integrator::authorize(const std::string& bodyText) {
  const json body = json::parse(bodyText, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) return failure(400, "Corpo da requisição não é um JSON válido");
  const std::string key = text(body, "idempotencyKey");
  if (key.empty()) return failure(422, "Informe a chave de idempotência (idempotencyKey)");

  std::lock_guard lk(mu_);
  // Counted before the remaining checks, so a request refused for its amount, card type or payment
  // method still counts. One without a key has nothing to be counted under.
  ++requestsByKey_[key];
  auto amountIt = body.find("amount");
  if (amountIt == body.end() || !amountIt->is_number() || !std::isfinite(amountIt->get<double>()) ||
      !(amountIt->get<double>() > 0))
    return failure(422, "Valor inválido para o TEF");
  const double amount = amountIt->get<double>();
  const std::string cardType = text(body, "cardType");
  if (cardType != "DEBIT" && cardType != "CREDIT") return failure(422, "Tipo de cartão inválido (DEBIT ou CREDIT)");
  if (text(body, "paymentMethod") != "CARD") return failure(422, "Forma de pagamento inválida (CARD)");

  // The same key is the same charge: answer the transaction already made, never a second one.
  if (auto known = byKey_.find(key); known != byKey_.end()) {
    const Transaction& t = transactions_[known->second];
    // A repeat must agree in amount and card type. Amounts are compared as doubles, so 10 and 10.0
    // are the same charge.
    if (t.amount != amount || t.cardType != cardType)
      return failure(409, "Chave de idempotência já usada em outra transação");
    if (t.status == "CANCELLED") return failure(409, "A transação desta chave já foi cancelada");
    return Answer{200, transactionJson(t), 0};
  }

  // Comes after the known-key check, so repeating an approved charge does not use up a refusal.
  // Nothing is stored for a refused key, which can therefore be sent again and approved. Refusal
  // knobs have no path, as readKnob rejects one, so the path given here always matches.
  if (auto refusal = take(refusals_, "/transactions")) return failure(refusal->status, refusal->message);

  Transaction t;
  ++sequence_;
  char id[32], code[16];
  std::snprintf(id, sizeof id, "TEF-%06llu", static_cast<unsigned long long>(sequence_));
  // Spreads consecutive numbers over six digits: sequence 1 gives 7919 + 104729 = 112648, and
  // sequence 2 gives 120567. Since 7919 shares no factor with 1000000, a code repeats only after a
  // million approvals.
  std::snprintf(code, sizeof code, "%06llu", static_cast<unsigned long long>((sequence_ * 7919 + 104729) % 1000000));
  t.id = id;
  t.authorizationCode = code;
  t.idempotencyKey = key;
  t.saleId = text(body, "saleId");
  t.cardType = cardType;
  t.amount = amount;
  if (auto merchant = body.find("merchantId"); merchant != body.end() && merchant->is_string())
    t.merchantId = merchant->get<std::string>();
  t.status = "APPROVED";
  // The size before the push is the index the new transaction is about to get, so this line must
  // stay ahead of push_back.
  byKey_[key] = transactions_.size();
  transactions_.push_back(t);
  Answer answer{200, transactionJson(t), 0};
  // Approved and recorded now; the answer arrives only after the client may have stopped waiting.
  if (auto late = take(lateApprovals_, "/transactions")) answer.holdMs = late->delayMs;
  return answer;
}

// Cancelling twice answers 200 both times. The transaction keeps its place and its key, so a later
// authorize with that key meets the 409 for cancelled charges.
Answer Integrator::cancel(const std::string& transactionId) {
  std::lock_guard lk(mu_);
  for (Transaction& t : transactions_) {
    if (t.id != transactionId) continue;
    t.status = "CANCELLED";
    return Answer{200, json{{"transactionId", t.id}, {"status", t.status}}, 0};
  }
  return failure(404, "Transação não encontrada");
}

// Absent fields keep the Knob defaults, and callers read status 0, delayMs 0 or an empty message
// as "not given". Each type test comes before get<int>, which would otherwise throw a json
// exception instead of BadKnob.
Knob Integrator::readKnob(const json& body, bool withPath) {
  Knob knob;
  auto count = body.find("count");
  if (count != body.end() && (!count->is_number_integer() || count->get<int>() < 1 || count->get<int>() > kMaxCount))
    throw BadKnob{"count deve ser um inteiro de 1 a 1000"};
  if (count != body.end()) knob.remaining = count->get<int>();
  auto delay = body.find("delayMs");
  if (delay != body.end() &&
      (!delay->is_number_integer() || delay->get<int>() < 0 || delay->get<int>() > kMaxDelayMs))
    throw BadKnob{"delayMs deve ser um inteiro de 0 a 600000"};
  if (delay != body.end()) knob.delayMs = delay->get<int>();
  auto status = body.find("status");
  if (status != body.end() &&
      (!status->is_number_integer() || status->get<int>() < 400 || status->get<int>() > 599))
    throw BadKnob{"status deve ser um inteiro de 400 a 599"};
  if (status != body.end()) knob.status = status->get<int>();
  knob.message = text(body, "message");
  if (withPath) {
    knob.path = text(body, "path");
    if (!knob.path.empty() && knob.path[0] != '/') throw BadKnob{"path deve começar por /"};
  } else if (body.contains("path")) {
    throw BadKnob{"Este controle vale só para novas autorizações: não informe path"};
  }
  return knob;
}

json Integrator::reset() {
  std::lock_guard lk(mu_);
  // Returns to the token given at construction, dropping one set through setToken. With sequence_
  // at 0 as well, the next approval is "TEF-000001" again.
  token_ = startToken_;
  refusals_.clear();
  delays_.clear();
  failures_.clear();
  lateApprovals_.clear();
  transactions_.clear();
  byKey_.clear();
  requestsByKey_.clear();
  requests_.clear();
  sequence_ = 0;
  return {{"reset", true}};
}

json Integrator::refuse(const json& body) {
  Knob knob = readKnob(body, false);
  if (knob.status == 0) knob.status = 402;
  if (knob.message.empty()) knob.message = "Transação negada pelo emissor (simulador)";
  std::lock_guard lk(mu_);
  refusals_.push_back(knob);
  // This is the number of queued knobs, not of requests still to be refused: a first knob with
  // count 3 answers 1 here, while state reports 3 pending.
  return {{"refuse", refusals_.size()}};
}

json Integrator::delay(const json& body) {
  Knob knob = readKnob(body, true);
  if (knob.delayMs <= 0) throw BadKnob{"Informe delayMs maior que zero"};
  std::lock_guard lk(mu_);
  delays_.push_back(knob);
  return {{"delay", delays_.size()}};
}

json Integrator::fail(const json& body) {
  Knob knob = readKnob(body, true);
  if (knob.status == 0) throw BadKnob{"Informe status (por exemplo 401 ou 404)"};
  // The 401 text equals the one the server sends for a wrong token, so a client cannot tell the
  // forced failure from a real one.
  if (knob.message.empty())
    knob.message = knob.status == 401 ? "Token do integrador inválido" : "Falha simulada pelo integrador TEF";
  std::lock_guard lk(mu_);
  failures_.push_back(knob);
  return {{"fail", failures_.size()}};
}

json Integrator::approveLate(const json& body) {
  Knob knob = readKnob(body, false);
  if (knob.delayMs <= 0) throw BadKnob{"Informe delayMs maior que zero"};
  std::lock_guard lk(mu_);
  lateApprovals_.push_back(knob);
  return {{"approveLate", lateApprovals_.size()}};
}

json Integrator::setToken(const json& body) {
  auto it = body.find("token");
  if (it == body.end() || !(it->is_string() || it->is_null())) throw BadKnob{"Informe token (texto, ou null para nenhum)"};
  std::lock_guard lk(mu_);
  // Null and an empty string both switch the token check off. startToken_ stays as it was, for
  // reset.
  token_ = it->is_null() ? std::string() : it->get<std::string>();
  return {{"tokenRequired", !token_.empty()}};
}

json Integrator::state() const {
  // Held for the whole build, so transactions, counters and pending knobs all describe the same
  // moment.
  std::lock_guard lk(mu_);
  json transactions = json::array();
  for (const Transaction& t : transactions_) transactions.push_back(transactionJson(t));
  json keys = json::object();
  for (const auto& [key, count] : requestsByKey_) keys[key] = count;
  auto pending = [](const std::vector<Knob>& knobs) {
    int n = 0;
    for (const Knob& k : knobs) n += k.remaining;
    return n;
  };
  return {{"transactions", transactions},
          {"requestsByKey", keys},
          {"requests", json(requests_)},
          {"pending",
           {{"refuse", pending(refusals_)},
            {"delay", pending(delays_)},
            {"fail", pending(failures_)},
            {"approveLate", pending(lateApprovals_)}}},
          {"tokenRequired", !token_.empty()}};
}

}  // namespace tefsim
