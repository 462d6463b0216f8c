#include "host/start_gate.hpp"

#include <utility>

namespace tavrin::host {

void StartGate::submit(std::string command, std::string args_json, platform::InvokeReply reply) {
  if (failure_) return reply(tavrin::fail(*failure_));
  if (deliver_ && waiting_.empty()) return deliver_(command, args_json, std::move(reply));
  waiting_.push_back({std::move(command), std::move(args_json), std::move(reply)});
}

void StartGate::open(Deliver deliver) {
  deliver_ = std::move(deliver);
  // A delivery may answer at once and the answer may send the next command: it joins the queue's
  // end (waiting_ is not empty yet), so the order stays the order of arrival.
  while (!waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    deliver_(next.command, next.args_json, std::move(next.reply));
  }
}

void StartGate::fail(std::string message) {
  failure_ = std::move(message);
  while (!waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    next.reply(tavrin::fail(*failure_));
  }
}

}  // namespace tavrin::host
