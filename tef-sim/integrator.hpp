// The simulated TEF integrator's state: authorisations by idempotency key, cancellations, the knobs tests
// turn (refusals, delays, forced statuses, late approvals, a required token) and a log of what arrived.
// One mutex guards everything; no operation sleeps while holding it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tefsim {

using json = nlohmann::ordered_json;

// What one request is answered with; `holdMs` > 0 delays the answer after the state has changed.
struct Answer {
  int status = 200;
  json body = json::object();
  int holdMs = 0;
};

// A knob that acts on the next `remaining` requests whose path matches (empty: any; "*" suffix: prefix).
struct Knob {
  std::string path;
  int remaining = 1;
  int status = 0;       // forced status (fail) or refusal status (refuse)
  int delayMs = 0;      // delay before handling (delay) or before answering (approve late)
  std::string message;
};

struct Transaction {
  std::string id, idempotencyKey, saleId, cardType, authorizationCode;
  std::optional<std::string> merchantId;
  double amount = 0;
  std::string status;  // "APPROVED" or "CANCELLED"
};

// What the server must do before routing a request: answer with a forced status, or wait first.
struct Interception {
  int status = 0;  // 0: go on
  std::string message;
  int delayMs = 0;
};

class Integrator {
 public:
  // `token`: the bearer token every integrator request must carry (empty: none required).
  explicit Integrator(std::string token = {});

  // Every integrator request is logged here first (`path` decoded, `target` as sent); the forced status and
  // the delay knobs are taken.
  Interception intercept(const std::string& method, const std::string& path, const std::string& target,
                         const json& headers, const std::string& body);
  // False when a token is required and the authorization header does not carry it.
  bool authorized(const std::string& authorizationHeader) const;

  Answer authorize(const std::string& bodyText);
  Answer cancel(const std::string& transactionId);

  // Control switches (/__sim/…): each validates its body and answers the switch's summary.
  json reset();
  json refuse(const json& body);
  json delay(const json& body);
  json fail(const json& body);
  json approveLate(const json& body);
  json setToken(const json& body);
  json state() const;

 private:
  static bool matches(const Knob& knob, const std::string& path);
  static std::optional<Knob> take(std::vector<Knob>& knobs, const std::string& path);
  static Knob readKnob(const json& body, bool withPath);
  json transactionJson(const Transaction& t) const;

  mutable std::mutex mu_;
  const std::string startToken_;
  std::string token_;
  std::vector<Knob> refusals_, delays_, failures_, lateApprovals_;
  std::vector<Transaction> transactions_;        // in the order they were approved
  std::map<std::string, std::size_t> byKey_;     // idempotency key -> index in transactions_
  std::map<std::string, int> requestsByKey_;     // every authorisation request per key, refused ones too
  std::deque<json> requests_;                    // the newest requests, oldest first
  std::uint64_t sequence_ = 0;
};

// Thrown by the control switches for a body they cannot use; the server answers 422 with the text.
struct BadKnob {
  std::string message;
};

}  // namespace tefsim
