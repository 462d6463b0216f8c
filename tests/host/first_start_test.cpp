// Starts against one data folder at the same time, with real processes: two first starts share
// one store key (the second waits for the first, then reads its key), and a second desktop
// executable on a folder already in use tells the operator so and stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/store_start.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace tavrin::host {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

struct Child {
  pid_t pid = 0;
  fs::path err;
};

// Starts `program args…` with XDG_DATA_HOME set to `data_home`, no display, stderr into a file.
Child start(const char* program, std::vector<std::string> args, const fs::path& data_home, const fs::path& err) {
  std::vector<std::string> env{"XDG_DATA_HOME=" + data_home.string()};
  auto dropped = [](const std::string& entry) {
    for (const char* name : {"XDG_DATA_HOME=", "DISPLAY=", "WAYLAND_DISPLAY="})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) env.emplace_back(*e);
  std::vector<char*> envp, argv{const_cast<char*>(program)};
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child c{0, err};
  const int error = posix_spawn(&c.pid, program, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
  return c;
}

// Exit status and standard error of a finished child.
std::pair<int, std::string> finish(const Child& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  std::ifstream in(c.err);
  std::string text(std::istreambuf_iterator<char>(in), {});
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FirstStart, TwoStartsAtOnceUseOneKeyAndOneStore) {
  // The second start's keyring answers "no key yet" slowly: without turns it would store its own
  // key after the first start had already created the store with another one.
  for (int round = 0; round < 3; ++round) {
    TempDir dir("first-start");
    const auto vault = dir / "vault";
    const auto data_home = dir / "data";
    Child fast = start(FIRST_START_CHILD, {vault.string(), "0"}, data_home, dir / "fast.err");
    Child slow = start(FIRST_START_CHILD, {vault.string(), "400"}, data_home, dir / "slow.err");
    const auto [fast_status, fast_err] = finish(fast);
    const auto [slow_status, slow_err] = finish(slow);
    EXPECT_EQ(fast_status, 0) << fast_err;
    EXPECT_EQ(slow_status, 0) << slow_err;

    const std::string secret = read_bytes(vault);
    ASSERT_EQ(secret.size(), 32u);
    StoreKey key{};
    std::memcpy(key.data(), secret.data(), key.size());
    auto db = LocalDatabase::open_with_key(data_home / kAppIdentifier / kStoreFileName, key);
    ASSERT_TRUE(db.ok()) << "the stored key does not open the store: " << db.error();
    auto count = sql::Statement::prepare(db->handle(), "SELECT count(*) FROM sync_events");
    ASSERT_TRUE(count.ok());
    ASSERT_TRUE(count->step().ok());
    EXPECT_EQ(count->int64(0), 2) << "both starts wrote to the one store";
  }
}

TEST(SingleInstance, ASecondDesktopOnTheSameDataFolderSaysTheTerminalIsAlreadyOpen) {
  TempDir dir("single-instance");
  const auto data_home = dir / "data";
  {
    auto held = claim_single_instance(data_home / kAppIdentifier);  // the first terminal
    ASSERT_TRUE(held.ok()) << held.error();
    auto second = claim_single_instance(data_home / kAppIdentifier, std::chrono::milliseconds(0));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), kAlreadyOpenMessage);

    const auto [status, err] = finish(start(DESKTOP_BIN, {}, data_home, dir / "second.err"));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, std::string(kAlreadyOpenMessage) + "\n");
  }
  // Once the first one is gone, a start goes past the check (here it stops later: no display).
  const auto [status, err] = finish(start(DESKTOP_BIN, {}, data_home, dir / "alone.err"));
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(err.find(kAlreadyOpenMessage), std::string::npos) << err;
  EXPECT_TRUE(claim_single_instance(data_home / kAppIdentifier, std::chrono::milliseconds(0)).ok())
      << "the claim ends with the process";

  // A first terminal that is just closing (a quick relaunch) lets go within the second one's patience.
  auto closing = claim_single_instance(data_home / kAppIdentifier, std::chrono::milliseconds(0));
  ASSERT_TRUE(closing.ok());
  std::thread closes([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closing->release();
  });
  auto relaunch = claim_single_instance(data_home / kAppIdentifier, std::chrono::seconds(5));
  closes.join();
  EXPECT_TRUE(relaunch.ok()) << relaunch.error();
}

}  // namespace
}  // namespace tavrin::host
