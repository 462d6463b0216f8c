#pragma once
// Crash tests: a child process writes to a store until it is killed at a random moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin::testing {

// Starts `child STORE_PATH`, lets it run for `run_for`, kills it with SIGKILL and reaps it. Fails
// when the child could not start or ended by itself before the kill.
inline ::testing::AssertionResult spawn_and_kill(const char* child, const std::string& store_path,
                                                 std::chrono::milliseconds run_for) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(child), const_cast<char*>(store_path.c_str()), nullptr};
  if (const int error = posix_spawn(&pid, child, nullptr, nullptr, argv, environ); error != 0)
    return ::testing::AssertionFailure() << "posix_spawn " << child << ": error " << error;
  std::this_thread::sleep_for(run_for);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return ::testing::AssertionFailure() << "child ended by itself with status " << status;
  return ::testing::AssertionSuccess();
}

// Runs `child ARGS…` to its end; succeeds only when the child killed itself with SIGKILL (a crash
// test's child stops itself at an exact step).
inline ::testing::AssertionResult run_until_it_kills_itself(const char* child, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(child)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, child, nullptr, nullptr, argv.data(), environ); error != 0)
    return ::testing::AssertionFailure() << "posix_spawn " << child << ": error " << error;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return ::testing::AssertionFailure() << "child ended without reaching its step, status " << status;
  return ::testing::AssertionSuccess();
}

}  // namespace tavrin::testing
