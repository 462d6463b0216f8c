/*
 * Opens real store files in temporary folders and checks what ends up on disk: new stores are
 * encrypted, plaintext stores are converted with their rows kept, and a wrong key changes nothing.
 * Stores are closed by leaving a scope before their bytes are read or they are opened again.
 * Conversion works through two sibling files, an encrypted copy and a plaintext backup, and the
 * tests check that neither is left behind. The remaining cases cover a locked store, the key
 * literal and a folder that can't be created.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "store/local_log.hpp"
#include "store/schema.hpp"
#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;
namespace fs = std::filesystem;

// A plaintext store as an earlier version wrote it, with `rows` log entries.
void write_plaintext_store(const fs::path& path, int rows) {
  // Opened without a key, which is what makes the file plaintext. The base schema has to run first
  // because the inserts need local_logs.
  auto conn = sql::Connection::open(path.string());
  ASSERT_TRUE(conn.ok()) << conn.error();
  exec_or_die(conn->get(), schema::base_batch());
  for (int i = 0; i < rows; ++i) {
    exec_or_die(conn->get(), "INSERT INTO local_logs (level, category, message) VALUES ('INFO', 'test', 'linha " +
                                 std::to_string(i) + "')");
  }
}

TEST(StoreOpen, NewStoreIsEncryptedAndHoldsNoPlaintextOfWhatWasWritten) {
  TempDir dir;
  // Neither folder exists yet, so opening must also create the missing parents.
  const auto path = dir / "nested" / "deeper" / "vexlor-pdv.sqlite3";
  {
    auto db = open_or_die(path);
    ASSERT_TRUE(append_log(db, "INFO", "sale", "segredo-do-caixa-123", std::nullopt).ok());
    ASSERT_TRUE(enqueue_event(db, sample_event("e1", "k1", json{{"marker", "pagamento-visivel-456"}}), std::nullopt).ok());
  }
  for (auto file : {path, fs::path(path.string() + "-wal")}) {
    // SQLite normally removes the -wal file when the last connection closes, so its absence is no
    // failure. If it is there, it must be as unreadable as the main file.
    if (!fs::exists(file)) continue;
    const auto bytes = read_file_bytes(file);
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("segredo-do-caixa-123"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("pagamento-visivel-456"), std::string::npos) << file;
    // A table name stands for the schema, which must be hidden as well as the rows.
    EXPECT_EQ(bytes.find("sync_events"), std::string::npos) << file;
  }
  EXPECT_FALSE(LocalDatabase::is_plaintext_database(path.string()));
  auto again = open_or_die(path);
  EXPECT_EQ(query_text(again.handle(), "SELECT message FROM local_logs"), "segredo-do-caixa-123");
}

TEST(StoreOpen, WrongKeyLeavesTheFileUntouched) {
  TempDir dir;
  const auto path = dir / "store.sqlite3";
  { auto db = open_or_die(path, test_key(1)); }
  const auto before = read_file_bytes(path);
  auto db = LocalDatabase::open_with_key(path, test_key(2));
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(),
            "O banco local está criptografado, mas a chave do cofre do sistema não o desbloqueou: file is not a database");
  EXPECT_EQ(read_file_bytes(path), before);
  // A file that the key doesn't unlock must not be taken for a plaintext store and sent through
  // conversion.
  EXPECT_FALSE(fs::exists(path.string() + ".encrypted-migration"));
}

TEST(StoreOpen, ZeroByteFileOpensLikeANewStore) {
  TempDir dir;
  const auto path = dir / "store.sqlite3";
  { std::ofstream(path).flush(); }
  ASSERT_EQ(fs::file_size(path), 0u);
  auto db = open_or_die(path);
  // Thirteen recorded migrations show that the full schema was set up. The missing backup below
  // shows that the empty file wasn't treated as a plaintext store to convert.
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM schema_migrations"), 13);
  EXPECT_FALSE(fs::exists(path.string() + ".plaintext-migration-backup"));
}

TEST(StoreOpen, PlaintextStoreWithRowsStillInTheWalIsConverted) {
  TempDir dir;
  const auto live = dir / "live.sqlite3";
  const auto path = dir / "store.sqlite3";
  // Copy the files while the writer still holds them, as a crash would leave them: rows in the WAL.
  {
    auto conn = sql::Connection::open(live.string());
    ASSERT_TRUE(conn.ok());
    exec_or_die(conn->get(), schema::base_batch());
    // Turns off automatic checkpoints, so SQLite doesn't move the rows into the main file before
    // the copy is made.
    exec_or_die(conn->get(), "PRAGMA wal_autocheckpoint = 0;");
    for (int i = 0; i < 20; ++i)
      exec_or_die(conn->get(), "INSERT INTO local_logs (level, category, message) VALUES ('INFO', 't', 'wal " +
                                   std::to_string(i) + "')");
    // Confirms that the setup really has a filled WAL. Both copies must be made inside this scope,
    // because closing the last connection would normally checkpoint the WAL and delete it.
    ASSERT_GT(fs::file_size(live.string() + "-wal"), 0u);
    fs::copy_file(live, path);
    fs::copy_file(live.string() + "-wal", path.string() + "-wal");
  }
  ASSERT_TRUE(LocalDatabase::is_plaintext_database(path.string()));

  auto db = open_or_die(path);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM local_logs"), 20);
  // The row with the highest id was inserted last, so finding it shows that the end of the WAL was
  // carried over and not just its beginning.
  EXPECT_EQ(query_text(db.handle(), "SELECT message FROM local_logs ORDER BY id DESC LIMIT 1"), "wal 19");
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM schema_migrations"), 13);
  EXPECT_FALSE(fs::exists(path.string() + ".encrypted-migration"));
  EXPECT_FALSE(fs::exists(path.string() + ".plaintext-migration-backup"));
  EXPECT_EQ(read_file_bytes(path).find("SQLite format 3"), std::string::npos);
}

TEST(StoreOpen, LeftoversOfAnInterruptedConversionAreReplaced) {
  TempDir dir;
  const auto path = dir / "store.sqlite3";
  write_plaintext_store(path, 3);
  const std::string copy = LocalDatabase::sibling_path(path.string(), "encrypted-migration");
  const std::string backup = LocalDatabase::sibling_path(path.string(), "plaintext-migration-backup");
  EXPECT_EQ(copy, (dir / "store.sqlite3.encrypted-migration").string());
  // The junk is plain text, so it can't serve as a database to resume from. The copy's -wal is
  // included because SQLite looks for a file of that name beside the database it opens.
  for (const auto& junk : {copy, copy + "-wal", backup}) std::ofstream(junk) << "restos de uma conversão anterior";

  auto db = open_or_die(path);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM local_logs"), 3);
  for (const auto& junk : {copy, copy + "-wal", backup}) EXPECT_FALSE(fs::exists(junk)) << junk;
}

TEST(StoreOpen, SingleQuoteInTheFolderNameConverts) {
  TempDir dir;
  // An apostrophe ends an SQL string literal, so a path placed in a statement unescaped would
  // break it.
  const auto path = dir / "caixa d'água" / "store.sqlite3";
  fs::create_directories(path.parent_path());
  write_plaintext_store(path, 2);
  auto db = open_or_die(path);
  EXPECT_EQ(query_int(db.handle(), "SELECT count(*) FROM local_logs"), 2);
  EXPECT_FALSE(LocalDatabase::is_plaintext_database(path.string()));
}

// Two first starts at once: while one connection is still creating the file (and holds it locked),
// the other waits for it instead of failing with "database is locked".
TEST(StoreOpen, AStoreBeingCreatedByAnotherConnectionIsWaitedFor) {
  TempDir dir;
  const auto path = dir / "store.sqlite3";
  auto first = LocalDatabase::connect_with_key(path.string(), test_key());
  ASSERT_TRUE(first.ok()) << first.error();
  exec_or_die(first->get(), "BEGIN EXCLUSIVE; CREATE TABLE created_first (x); INSERT INTO created_first VALUES (1);");
  // The commit comes 400 ms later, while the main thread is already inside open_with_key, so that
  // call has to outwait the lock. The lambda uses first by reference, so the thread must end
  // before first is destroyed.
  std::thread finish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    exec_or_die(first->get(), "COMMIT");
  });
  auto second = LocalDatabase::open_with_key(path, test_key());
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  finish.join();
  ASSERT_TRUE(second.ok()) << second.error();
  // Finding both the other connection's table and all 13 migrations shows that the second open
  // used the same file and completed its own setup there.
  EXPECT_EQ(query_int(second->handle(), "SELECT count(*) FROM created_first"), 1);
  EXPECT_EQ(query_int(second->handle(), "SELECT count(*) FROM schema_migrations"), 13);
}

TEST(StoreOpen, KeyTextIsTheRawKeyLiteralInLowercaseHex) {
  StoreKey k{};
  k[0] = 0xAB;
  k[31] = 0x0F;
  const LocalDatabase::KeyText text(k);
  const std::string_view literal(text.data(), LocalDatabase::KeyText::size());
  // Two characters for x', 64 hex digits for 32 bytes and a closing quote make 67. Byte 0 fills
  // positions 2 and 3, bytes 1 to 30 give the 60 zeros from position 4, and byte 31 starts at 64
  // as 0f, keeping its leading zero.
  EXPECT_EQ(literal.size(), 67u);
  EXPECT_EQ(literal.substr(0, 4), "x'ab");
  EXPECT_EQ(literal.substr(4, 60), std::string(60, '0'));
  EXPECT_EQ(literal.substr(64), "0f'");
  // The terminator lies just past the 67 characters that size() counts, so data() also works as a
  // C string.
  EXPECT_EQ(text.data()[67], '\0');
}

TEST(StoreOpen, UncreatableFolderReportsTheFileSystemError) {
  TempDir dir;
  // A regular file stands where a folder is needed, so creating sub beneath it must fail.
  std::ofstream(dir / "plain-file") << "x";
  auto db = LocalDatabase::open_with_key(dir / "plain-file" / "sub" / "store.sqlite3", test_key());
  ASSERT_FALSE(db.ok());
  EXPECT_NE(db.error().find("Not a directory"), std::string::npos) << db.error();
}

}  // namespace
}  // namespace tavrin
