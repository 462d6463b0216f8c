// The conversion of a plaintext store is killed right after each of its steps; the next start must
// keep every row, encrypted, and leave no plaintext copy behind (neither the backup nor the copy).
#include <gtest/gtest.h>

#include "store/schema.hpp"
#include "tests/support/crash_child.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;
namespace fs = std::filesystem;

constexpr int kRows = 30;

void write_plaintext_store(const fs::path& path) {
  auto conn = sql::Connection::open(path.string());
  ASSERT_TRUE(conn.ok()) << conn.error();
  exec_or_die(conn->get(), schema::base_batch());
  for (int i = 0; i < kRows; ++i)
    exec_or_die(conn->get(), "INSERT INTO local_logs (level, category, message) VALUES ('INFO', 'test', "
                             "'linha-em-claro-" + std::to_string(i) + "')");
}

TEST(ConversionCrash, EveryRowSurvivesAndNoPlaintextIsLeftWhateverStepTheCrashFollows) {
  const std::pair<ConversionStep, const char*> steps[] = {
      {ConversionStep::Exported, "copy exported, plaintext still in place"},
      {ConversionStep::PlaintextSetAside, "plaintext renamed to the backup, copy not yet moved in"},
      {ConversionStep::CopyMovedIn, "copy moved in, not yet verified"},
      {ConversionStep::Verified, "verified, backup not yet removed"},
  };
  for (const auto& [step, name] : steps) {
    TempDir dir("conversion-crash");
    const auto path = dir / "vexlor-pdv.sqlite3";
    write_plaintext_store(path);
    ASSERT_TRUE(run_until_it_kills_itself(CRASH_CHILD, {path.string(), std::to_string(static_cast<int>(step))}))
        << name;

    auto reopened = LocalDatabase::open_with_key(path, test_key());
    ASSERT_TRUE(reopened.ok()) << name << ": " << reopened.error();
    EXPECT_EQ(query_int(reopened->handle(), "SELECT count(*) FROM local_logs WHERE message LIKE 'linha-em-claro-%'"),
              kRows) << name;
    reopened->connection().close();

    EXPECT_FALSE(LocalDatabase::is_plaintext_database(path.string())) << name;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const auto bytes = read_file_bytes(entry.path());
      EXPECT_EQ(bytes.find("linha-em-claro-"), std::string::npos) << name << ": plaintext left in " << entry.path();
      EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << name << ": unencrypted file " << entry.path();
    }
    for (const char* suffix : {"encrypted-migration", "plaintext-migration-backup"})
      EXPECT_FALSE(fs::exists(LocalDatabase::sibling_path(path.string(), suffix))) << name << ": " << suffix;
  }
}

}  // namespace
}  // namespace tavrin
