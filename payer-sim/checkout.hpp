// The simulated Payer checkout's state: the login, the orders received, the one most recent order whose
// result the checkout still answers for, and the plans tests set for the next orders (answer late, lose the
// order's answer, approve with the checkout's own SIMULATOR provider, reject, abort) and forced answers.
// One mutex guards everything; nothing sleeps while holding it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace payersim {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// What one request is answered with. `loseAnswer`: the request took effect, but the connection is closed
// before the answer's body arrives.
struct Answer {
  int status = 200;
  std::string body;
  bool loseAnswer = false;
};

// How the next order settles.
struct Plan {
  std::string outcome = "APPROVED";  // "APPROVED", "REJECTED" or "ABORTED"
  int pendingQueries = 1;            // result queries answered PENDING first; -1: until /__sim/settle
  int pendingMs = 0;                 // and for at least this long after the order arrived
  std::string provider = "CIELO";
  json fields = json::object();      // written over the settled result
  bool loseAnswer = false;
};

// A forced answer for the next requests of a path (empty: any).
struct Forced {
  std::string path;
  int remaining = 1;
  int status = 500;
  std::string body;
};

struct Order {
  std::uint64_t sequence = 0;
  json body;
  Plan plan;
  int queries = 0;
  Clock::time_point receivedAt;
  bool settleNow = false;
};

class Checkout {
 public:
  explicit Checkout(bool loggedIn = true);

  // Every checkout request is logged first; answers a forced answer when one matches.
  std::optional<Answer> intercept(const std::string& method, const std::string& path, const std::string& body);

  Answer login() const;
  Answer response();
  Answer request(const std::string& bodyText);

  // Control switches (/__sim/…): each validates its body and answers the switch's summary.
  json reset();
  json next(const json& body);
  json settle();
  json setLogin(const json& body);
  json forget();
  json fail(const json& body);
  json state() const;

 private:
  bool pending(const Order& order) const;
  json resultOf(const Order& order) const;

  mutable std::mutex mu_;
  const bool startLoggedIn_;
  bool loggedIn_;
  std::deque<Plan> plans_;
  std::vector<Forced> forced_;
  std::vector<Order> orders_;            // every order received, oldest first
  std::optional<std::size_t> latest_;    // the one the result query answers for
  std::deque<json> requests_;            // the newest requests, oldest first
};

// Thrown by the control switches for a body they cannot use; the server answers 422 with the text.
struct BadKnob {
  std::string message;
};

// The relay's rule for a payment order: exactly the six keys with their values.
bool validOrder(const json& body);

}  // namespace payersim
