// The page's first commands arrive while the store is still opening: they wait, keep their order and
// are never run against a store that is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/start_gate.hpp"

namespace tavrin::host {
namespace {

// Checks a gate that holds submitted commands until open gives it a way to deliver them or fail
// gives it a reason to refuse them. Recorder plays both ends: one list logs what gets delivered,
// the other what each caller hears back. Its callbacks write through the captured this, so each
// test declares the recorder before the gate, which makes it outlive the gate.
struct Recorder {
  std::vector<std::string> delivered;
  std::vector<std::string> answers;
  platform::InvokeReply reply_for(std::string name) {
    // The name is captured by value because a held reply runs after reply_for has returned.
    return [this, name](Result<std::string> r) { answers.push_back(name + ": " + (r ? *r : "erro " + r.error())); };
  }
  StartGate::Deliver deliver() {
    return [this](const std::string& command, const std::string& args, platform::InvokeReply reply) {
      delivered.push_back(command + " " + args);
      // Replying before returning keeps answers in delivery order, so the tests can compare both
      // lists without waiting.
      reply(std::string("ok"));
    };
  }
};

TEST(StartGate, CommandsSentBeforeTheStoreOpensRunOnceItIsOpenInTheOrderTheyCame) {
  Recorder r;
  StartGate gate;
  gate.submit("bootstrap", "{}", r.reply_for("bootstrap"));
  gate.submit("get_sync_status", "{\"a\":1}", r.reply_for("get_sync_status"));
  EXPECT_TRUE(r.delivered.empty());
  EXPECT_TRUE(r.answers.empty()) << "nothing is answered while the store opens";
  EXPECT_EQ(gate.waiting(), 2u);

  gate.open(r.deliver());
  // Sent after open, this one must land behind the two held commands.
  gate.submit("list_outbox", "{}", r.reply_for("list_outbox"));
  EXPECT_EQ(r.delivered, (std::vector<std::string>{"bootstrap {}", "get_sync_status {\"a\":1}", "list_outbox {}"}));
  EXPECT_EQ(r.answers, (std::vector<std::string>{"bootstrap: ok", "get_sync_status: ok", "list_outbox: ok"}));
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(StartGate, AStoreThatCannotOpenAnswersWaitingAndLaterCommandsWithTheReason) {
  Recorder r;
  StartGate gate;
  gate.submit("bootstrap", "{}", r.reply_for("bootstrap"));
  gate.fail("Cofre seguro: o chaveiro do sistema não respondeu");
  // The failure has to stick: a command submitted afterwards gets the same reason and is not
  // delivered.
  gate.submit("get_sync_status", "{}", r.reply_for("get_sync_status"));
  EXPECT_TRUE(r.delivered.empty());
  EXPECT_EQ(r.answers, (std::vector<std::string>{"bootstrap: erro Cofre seguro: o chaveiro do sistema não respondeu",
                                                 "get_sync_status: erro Cofre seguro: o chaveiro do sistema não respondeu"}));
}

}  // namespace
}  // namespace tavrin::host
