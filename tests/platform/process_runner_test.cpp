// The process runner: argument vectors reach the program unchanged (no shell), input bytes arrive
// whole, output and exit codes come back, the environment is extended, and failures are reported
// at the step where they happen.
#include <gtest/gtest.h>

#include "platform/process_runner.hpp"

namespace tavrin::platform {
namespace {

TEST(ProcessRunner, PassesArgumentsWithoutAShell) {
  const auto r = run_process({"printf", {"%s|", "a b", "$HOME", ";echo x", "*"}, {}, std::nullopt});
  ASSERT_TRUE(r.succeeded()) << r.error;
  EXPECT_EQ(r.out, "a b|$HOME|;echo x|*|");
}

TEST(ProcessRunner, FeedsLargeInputWhileDrainingLargeOutput) {
  std::string input;
  for (int i = 0; i < 300000; ++i) input += static_cast<char>(i * 7);
  const auto r = run_process({"cat", {}, {}, input});
  ASSERT_TRUE(r.succeeded()) << r.error;
  EXPECT_EQ(r.out, input);
}

TEST(ProcessRunner, ReportsExitCodeStderrAndExtraEnvironment) {
  const auto r = run_process({"sh", {"-c", "printf %s \"$LC_ALL\"; echo oops >&2; exit 3"}, {{"LC_ALL", "C"}}, std::nullopt});
  EXPECT_EQ(r.failed, ProcessResult::Step::None);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "C");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(ProcessRunner, ReportsAMissingProgramAsAStartFailure) {
  const auto r = run_process({"tavrin-no-such-program", {}, {}, std::nullopt});
  EXPECT_EQ(r.failed, ProcessResult::Step::Start);
  EXPECT_EQ(r.error, "No such file or directory");
}

TEST(ProcessRunner, AChildThatClosesItsInputGivesEpipeAndItsExitCode) {
  const std::string big(4 << 20, 'x');  // far more than a pipe holds
  const auto r = run_process({"sh", {"-c", "exec 0<&-; exit 5"}, {}, big});
  EXPECT_EQ(r.failed, ProcessResult::Step::Input);
  EXPECT_TRUE(r.input_closed_by_child);
  EXPECT_EQ(r.exit_code, 5);
}

TEST(ProcessRunner, DiscardsOutputWhenAsked) {
  ProcessSpec spec{"sh", {"-c", "echo out; echo err >&2"}, {}, std::nullopt};
  spec.out = Output::Discard;
  spec.err = Output::Discard;
  const auto r = run_process(spec);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tavrin::platform
