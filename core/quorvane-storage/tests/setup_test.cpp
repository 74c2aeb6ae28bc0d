#include "quorvane_storage/setup.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::scalar;

Connection open_file(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    auto conn = Connection::open(path, flags);
    // ADD_FAILURE is used because a function that returns a value cannot use ASSERT.
    if (!conn) ADD_FAILURE() << conn.error().to_string();
    return std::move(conn).value();
}

TEST(Setup, a_writer_that_keeps_its_journal_stays_out_of_write_ahead_logging) {
    testing::TempDir dir;
    Connection writer = open_file(dir.file("quorvane.db"));
    ASSERT_TRUE(setup::prepare(writer, setup::Role::Writer, setup::Journal::AsItIs));
    // "delete" is SQLite's usual mode for a new file, so the schema was created without touching
    // the journal; the switch comes only with set_journal below.
    EXPECT_EQ(scalar(writer, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(*setup::journal_mode(writer), setup::JournalMode::Other);
    EXPECT_EQ(scalar(writer, "SELECT count(*) FROM sqlite_master WHERE name IN ('entry', 'deleted_entry')"), "2");

    ASSERT_TRUE(setup::set_journal(writer));
    EXPECT_EQ(*setup::journal_mode(writer), setup::JournalMode::WriteAhead);
    EXPECT_EQ(scalar(writer, "PRAGMA journal_size_limit"), "4194304");
}

// A writer syncs every commit whatever the connection held before, in either
// journal; a reader is left as it is.
TEST(Setup, a_writer_syncs_every_commit_in_either_journal) {
    for (const auto journal : {setup::Journal::WriteAhead, setup::Journal::AsItIs}) {
        testing::TempDir dir;
        Connection writer = open_file(dir.file("quorvane.db"));
        // Set to OFF first, so that the expected level cannot simply be SQLite's default.
        exec(writer, "PRAGMA synchronous = OFF");
        ASSERT_TRUE(setup::prepare(writer, setup::Role::Writer, journal));
        EXPECT_EQ(scalar(writer, "PRAGMA synchronous"), std::to_string(setup::SYNCHRONOUS_FULL));
    }
}

TEST(Setup, a_refused_switch_to_write_ahead_logging_is_no_failure) {
    testing::TempDir dir;
    Connection writer = open_file(dir.file("quorvane.db"));
    // SQLite refuses the switch inside a transaction; the cap still lands.
    exec(writer, "BEGIN");
    ASSERT_TRUE(setup::set_journal(writer));
    exec(writer, "COMMIT");
    // Read after the commit, which shows that the refused switch was dropped and not merely put
    // off.
    EXPECT_EQ(scalar(writer, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(scalar(writer, "PRAGMA journal_size_limit"), "4194304");
}

TEST(Setup, a_read_only_connection_is_configured_without_writing) {
    testing::TempDir dir;
    const std::string path = dir.file("quorvane.db");
    Connection writer = testing::open_prepared(path);
    Connection reader = open_file(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(setup::configure(reader));
    EXPECT_EQ(scalar(reader, "PRAGMA busy_timeout"), "5000");
    // Collations and tokenizers belong to a connection, not to the file, so the reader needs its
    // own even though a writer has prepared the notebook.
    EXPECT_EQ(scalar(reader, "SELECT 'apple' < 'Banana' COLLATE localizedCaseInsensitiveCompare"), "1");
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM entry_ft('x')"), "0");
    // Write-ahead mode is recorded in the file, so the reader sees it without setting it.
    EXPECT_EQ(*setup::journal_mode(reader), setup::JournalMode::WriteAhead);
}

}  // namespace
}  // namespace quorvane_storage
