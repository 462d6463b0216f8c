#pragma once
// The page is loaded while the store opens, so its first commands (normally `bootstrap`) can arrive
// before there is anything to run them. They wait here, in the order they came; once the store is
// open they are passed on to the dispatcher in that order, and if it could not be opened every
// waiting and later command is answered with the reason. Main thread only.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/webview.hpp"

namespace tavrin::host {

class StartGate {
 public:
  using Deliver = std::function<void(const std::string& command, const std::string& args_json, platform::InvokeReply reply)>;

  void submit(std::string command, std::string args_json, platform::InvokeReply reply);
  // The store is open: waiting commands go to `deliver` now, in order, and later ones at once.
  void open(Deliver deliver);
  // The store could not be opened: waiting and later commands are answered with `message`.
  void fail(std::string message);
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::string command;
    std::string args_json;
    platform::InvokeReply reply;
  };
  std::deque<Waiting> waiting_;
  Deliver deliver_;
  std::optional<std::string> failure_;
};

}  // namespace tavrin::host
