#pragma once
// Runs one program as a child process with an argument vector (never through a shell), optional
// bytes on its standard input, its output captured, inherited or discarded, and waits for it.
// The program is looked up on PATH unless it contains a "/". The host's environment is passed on,
// with `extra_env` entries added or replacing the host's.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::platform {

enum class Output {
  Capture,   // collected into ProcessResult::out / err
  Inherit,   // the host's own stream
  Discard,   // /dev/null
  ToStderr,  // the host's standard error (keeps the host's standard output clean)
};

struct ProcessSpec {
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::optional<std::string> input;  // written to a pipe on standard input, then closed; none: /dev/null
  Output out = Output::Capture;
  Output err = Output::Capture;
};

struct ProcessResult {
  // Which step failed, with the system's error text; None when the child ran to its end.
  enum class Step { None, Pipe, Start, Input, Wait } failed = Step::None;
  std::string error;
  bool input_closed_by_child = false;  // the child closed its input before reading it all (EPIPE)
  int exit_code = -1;                  // -1 when the child ended by a signal or never ran
  int signal = 0;
  std::string out, err;

  bool ran() const { return failed == Step::None || failed == Step::Input; }
  bool succeeded() const { return failed == Step::None && exit_code == 0; }
};

// Blocks until the child has ended. After a failed input write the child is still waited for,
// so its exit status is known (failed stays Step::Input).
ProcessResult run_process(const ProcessSpec& spec);

}  // namespace tavrin::platform
