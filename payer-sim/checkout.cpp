/*
 * Keeps the simulated checkout's state in memory and builds its JSON answers. Client traffic
 * passes through intercept() first, which logs it and may return a forced answer; otherwise
 * login(), request() or response() runs. request() joins an accepted order to the plan at the
 * front of the queue, and response() counts a query, then has resultOf() and pending() derive the
 * result afresh. The control switches change the same fields between calls. pending() and
 * resultOf() expect mu_ to be held already, since the mutex is not recursive.
 */
#include "checkout.hpp"

#include <cmath>
#include <cstdio>
#include <set>

namespace payersim {
namespace {

constexpr std::size_t kLoggedRequests = 200;
constexpr int kMaxCount = 1000;
constexpr int kMaxMs = 600000;

std::string message(const std::string& text) { return json{{"message", text}}.dump(); }

const std::string kNullPair = R"({"request":null,"statusTransaction":null})";

bool isText(const json& body, const char* key, std::initializer_list<const char*> allowed) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return false;
  for (const char* value : allowed)
    if (*it == value) return true;
  return false;
}

// A missing key gives the fallback unchecked. The range is tested as long long before narrowing to
// int, so 4294967297 is refused and does not wrap to 1.
int readInt(const json& body, const char* key, int fallback, int low, int high) {
  auto it = body.find(key);
  if (it == body.end()) return fallback;
  if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high)
    throw BadKnob{std::string(key) + " deve ser um inteiro de " + std::to_string(low) + " a " + std::to_string(high)};
  return it->get<int>();
}

}  // namespace

bool validOrder(const json& body) {
  static const std::set<std::string> keys = {"value", "command", "paymentType", "paymentMethod", "documentNumber",
                                             "paymentMethodSubType"};
  // Equal size and no unknown key together prove that all six keys are present, which the const
  // operator[] below needs: on a missing key its behaviour is undefined.
  if (!body.is_object() || body.size() != keys.size()) return false;
  for (const auto& [key, _] : body.items())
    if (!keys.count(key)) return false;
  const json& value = body["value"];
  const json& document = body["documentNumber"];
  return isText(body, "command", {"PAYMENT"}) && isText(body, "paymentMethod", {"CARD"}) &&
         isText(body, "paymentMethodSubType", {"FULL_PAYMENT"}) && isText(body, "paymentType", {"DEBIT", "CREDIT"}) &&
         value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0 && document.is_string() &&
         document.get<std::string>().rfind("TAVRIN-", 0) == 0 && document.get<std::string>().size() <= 140;
}

Checkout::Checkout(bool loggedIn) : startLoggedIn_(loggedIn), loggedIn_(loggedIn) {}

std::optional<Answer> Checkout::intercept(const std::string& method, const std::string& path, const std::string& body) {
  std::lock_guard lk(mu_);
  requests_.push_back(json{{"method", method}, {"path", path}, {"body", body}});
  if (requests_.size() > kLoggedRequests) requests_.pop_front();
  // The oldest matching entry wins. With remaining 2 it answers twice: 2 becomes 1 and stays, 1
  // becomes 0 and is erased. The erase invalidates the iterator, so the loop must return right
  // after it.
  for (auto it = forced_.begin(); it != forced_.end(); ++it) {
    if (!it->path.empty() && it->path != path) continue;
    Answer answer{it->status, it->body, false};
    if (--it->remaining <= 0) forced_.erase(it);
    return answer;
  }
  return std::nullopt;
}

Answer Checkout::login() const {
  std::lock_guard lk(mu_);
  return Answer{200, loggedIn_ ? R"({"logged":true,"operator":"caixa"})" : "false", false};
}

bool Checkout::pending(const Order& order) const {
  if (order.settleNow) return false;
  // Must come before the count: queries <= -1 is never true, so the order would not wait for
  // settle().
  if (order.plan.pendingQueries < 0) return true;
  // With pendingQueries 1, response() raises queries to 1 and the first answer is pending; the
  // second makes it 2 and leaves the decision to the elapsed time. Both limits must pass.
  if (order.queries <= order.plan.pendingQueries) return true;
  return Clock::now() - order.receivedAt < std::chrono::milliseconds(order.plan.pendingMs);
}

json Checkout::resultOf(const Order& order) const {
  const json& body = order.body;
  json result{{"request",
               {{"documentNumber", body["documentNumber"]}, {"command", body["command"]}, {"value", body["value"]}}}};
  // Read once, because the clock moves: asking again per field could mix pending and settled
  // values in one result.
  const bool waiting = pending(order);
  const bool approved = !waiting && order.plan.outcome == "APPROVED";
  char idPayer[40], code[16];
  std::snprintf(idPayer, sizeof idPayer, "PAYER-SIM-%06llu", static_cast<unsigned long long>(order.sequence));
  // Repeatable per sequence and padded to six digits: 1 gives 7919 + 104729 = 112648, and 114
  // gives 1007495, cut to 007495.
  std::snprintf(code, sizeof code, "%06llu",
                static_cast<unsigned long long>((order.sequence * 7919 + 104729) % 1000000));
  result["statusTransaction"] = waiting ? "PENDING" : order.plan.outcome;
  result["idPayer"] = waiting ? json(nullptr) : json(idPayer);
  result["authorizerId"] = approved ? json(code) : json(nullptr);
  result["operationType"] = "PAYMENT";
  result["value"] = body["value"];
  result["paymentMethod"] = body["paymentMethod"];
  result["paymentType"] = body["paymentType"];
  result["paymentProvider"] = waiting ? json(nullptr) : json(order.plan.provider);
  result["acquirerCNPJ"] = approved ? json("01027058000191") : json(nullptr);
  result["flag"] = approved ? json(body["paymentType"] == "DEBIT" ? "MASTERCARD" : "VISA") : json(nullptr);
  // Applied last so a plan can replace a computed field or add one; a pending result goes out
  // without them.
  if (!waiting)
    for (const auto& [key, value] : order.plan.fields.items()) result[key] = value;
  return result;
}

Answer Checkout::response() {
  std::lock_guard lk(mu_);
  // A checkout that has never had an order (or forgot it) answers 400 with the null pair.
  if (!latest_) return Answer{400, kNullPair, false};
  Order& order = orders_[*latest_];
  ++order.queries;
  return Answer{200, resultOf(order).dump(), false};
}

Answer Checkout::request(const std::string& bodyText) {
  const json body = json::parse(bodyText, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !validOrder(body)) return Answer{400, message("Ordem de pagamento inválida"), false};
  std::lock_guard lk(mu_);
  if (!loggedIn_) return Answer{401, message("Nenhum operador logado no Checkout"), false};
  Order order;
  order.sequence = orders_.size() + 1;
  order.body = body;
  // Refused orders have returned by now and use up no plan. With an empty queue the Plan defaults
  // stand.
  if (!plans_.empty()) {
    order.plan = plans_.front();
    plans_.pop_front();
  }
  order.receivedAt = Clock::now();
  // Read before the order is moved from. The index is likewise taken before push_back, while
  // size() is still the new element's position.
  const bool lose = order.plan.loseAnswer;
  latest_ = orders_.size();
  orders_.push_back(std::move(order));
  return Answer{200, json{{"received", true}, {"documentNumber", body["documentNumber"]}}.dump(), lose};
}

// Clearing orders_ restarts sequences at 1, as they come from its size. latest_ must go with it,
// or it would index an empty vector.
json Checkout::reset() {
  std::lock_guard lk(mu_);
  loggedIn_ = startLoggedIn_;
  plans_.clear();
  forced_.clear();
  orders_.clear();
  latest_.reset();
  requests_.clear();
  return {{"reset", true}};
}

// Builds and checks the whole plan before locking, so a bad knob leaves the queue untouched.
json Checkout::next(const json& body) {
  Plan plan;
  if (auto it = body.find("outcome"); it != body.end()) {
    if (!isText(body, "outcome", {"APPROVED", "REJECTED", "ABORTED"}))
      throw BadKnob{"outcome deve ser APPROVED, REJECTED ou ABORTED"};
    plan.outcome = it->get<std::string>();
  }
  plan.pendingQueries = readInt(body, "pendingQueries", 1, -1, kMaxCount);
  plan.pendingMs = readInt(body, "pendingMs", 0, 0, kMaxMs);
  if (auto it = body.find("provider"); it != body.end()) {
    if (!it->is_string() || it->get<std::string>().empty()) throw BadKnob{"provider deve ser um texto"};
    plan.provider = it->get<std::string>();
  }
  if (auto it = body.find("fields"); it != body.end()) {
    if (!it->is_object()) throw BadKnob{"fields deve ser um objeto"};
    plan.fields = *it;
  }
  if (auto it = body.find("loseAnswer"); it != body.end()) {
    if (!it->is_boolean()) throw BadKnob{"loseAnswer deve ser true ou false"};
    plan.loseAnswer = it->get<bool>();
  }
  const int count = readInt(body, "count", 1, 1, kMaxCount);
  std::lock_guard lk(mu_);
  for (int i = 0; i < count; ++i) plans_.push_back(plan);
  return {{"plans", plans_.size()}};
}

// Raises a flag that pending() tests first; the outcome stays the plan's and shows at the next
// query.
json Checkout::settle() {
  std::lock_guard lk(mu_);
  if (!latest_) throw BadKnob{"Nenhuma ordem para concluir"};
  orders_[*latest_].settleNow = true;
  return {{"settled", orders_[*latest_].body["documentNumber"]}};
}

json Checkout::setLogin(const json& body) {
  auto it = body.find("loggedIn");
  if (it == body.end() || !it->is_boolean()) throw BadKnob{"Informe loggedIn (true ou false)"};
  std::lock_guard lk(mu_);
  loggedIn_ = it->get<bool>();
  return {{"loggedIn", loggedIn_}};
}

// The order stays in orders_, so state() still lists it and numbering goes on; response() answers
// 400 until another order is accepted.
json Checkout::forget() {
  std::lock_guard lk(mu_);
  latest_.reset();
  return {{"forgotten", true}};
}

json Checkout::fail(const json& body) {
  Forced forced;
  forced.status = readInt(body, "status", 500, 400, 599);
  forced.remaining = readInt(body, "count", 1, 1, kMaxCount);
  if (auto it = body.find("path"); it != body.end()) {
    if (!it->is_string() || (!it->get<std::string>().empty() && it->get<std::string>()[0] != '/'))
      throw BadKnob{"path deve começar por /"};
    forced.path = it->get<std::string>();
  }
  auto answer = body.find("body");
  forced.body = answer == body.end() ? message("Falha simulada pelo Checkout") : answer->dump();
  std::lock_guard lk(mu_);
  forced_.push_back(forced);
  // Counts entries, not answers left: one call with count 3 on an empty list gives 1, while
  // state() sums remaining and shows 3.
  return {{"fail", forced_.size()}};
}

// Calls resultOf() without raising queries, so looking at the state does not use up a pending
// answer.
json Checkout::state() const {
  std::lock_guard lk(mu_);
  json orders = json::array();
  json byDocument = json::object();
  for (const Order& order : orders_) {
    const std::string document = order.body["documentNumber"].get<std::string>();
    byDocument[document] = byDocument.value(document, 0) + 1;
    orders.push_back(json{{"sequence", order.sequence},
                          {"documentNumber", document},
                          {"body", order.body},
                          {"queries", order.queries},
                          {"result", resultOf(order)}});
  }
  int plans = static_cast<int>(plans_.size());
  int forced = 0;
  for (const Forced& f : forced_) forced += f.remaining;
  return {{"loggedIn", loggedIn_},
          {"orders", orders},
          {"ordersByDocument", byDocument},
          {"latest", latest_ ? json(orders_[*latest_].body["documentNumber"]) : json(nullptr)},
          {"requests", json(requests_)},
          {"pending", {{"next", plans}, {"fail", forced}}}};
}

}  // namespace payersim
