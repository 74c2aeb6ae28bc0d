/*
 * Runs the checkpointer on notebooks, mostly WAL files on disk, and judges it by its counters, by
 * the length of the log file and by the rows found after a reopen. Commits of a known size push
 * the log towards two marks: at the background mark the thread copies it back, at the writer mark
 * the writer's connection does. A mark of INT_MAX takes one side out, so that the other can be
 * watched alone. A reader with an open transaction holds the log, and a LongLog lifts the writer
 * mark for as long as it lives.
 */
#include "quorvane_storage/checkpointer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <filesystem>
#include <string>

#include "file_counts.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using namespace std::chrono_literals;
using testing::exec;
using testing::scalar;

// At about ten pages each these commits write some 2000 frames, many times the marks of 20 to 60
// they are run against.
constexpr int kCommits = 200;
// The commit that crosses a mark also overruns it, so the length checks below allow two commits,
// 20 frames, above the mark.
constexpr int kPagesPerCommit = 10;  // a commit's frames, about: its rows of 3.5 KB and the table's b-tree

// A WAL notebook with a table of padding rows written one commit at a time.
struct Notebook {
    // The order of the members matters: path needs dir, and writer needs path. They are destroyed
    // in reverse, so the connection closes before the directory object goes.
    testing::TempDir dir;
    std::string path = dir.file("quorvane.db");
    Connection writer = testing::open_prepared(path);

    Notebook() { exec(writer, "CREATE TABLE pad(n INTEGER PRIMARY KEY, body BLOB)"); }

    // One transaction holds all eight rows, so the log grows by a whole commit at a time. The
    // reopen check counts on exactly eight rows per commit. The row size varies from 3500 to 3506
    // bytes with n.
    void commit(int n) {
        exec(writer, "BEGIN IMMEDIATE");
        for (int row = 0; row < 8; ++row) {
            exec(writer, "INSERT INTO pad(body) VALUES (randomblob(3500 + " + std::to_string(n % 7) + "))");
        }
        exec(writer, "COMMIT");
    }

    // The log file's length in frames: the most the log ever held at once.
    std::uintmax_t log_frames() const {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(path + "-wal", ec);
        // A WAL file is a 32-byte header followed by frames, each a 24-byte header and one page of
        // 4096 bytes. Ten frames make 32 + 10 * 4120 = 41232 bytes, which gives 10 back. A file
        // that is absent or shorter than the header counts as 0.
        return ec || bytes < 32 ? 0 : (bytes - 32) / (4096 + 24);
    }
};

// start can succeed and still hand over a null pointer, for a notebook without a log file, so the
// result and the pointer are both checked. A failure returns null, and callers must stop on it
// before using the pointer.
std::unique_ptr<Checkpointer> started(Connection& writer, CheckpointMarks marks) {
    auto checkpointer = Checkpointer::start(writer, marks);
    EXPECT_TRUE(checkpointer) << checkpointer.error().to_string();
    EXPECT_TRUE(checkpointer && *checkpointer);
    return checkpointer ? std::move(*checkpointer) : nullptr;
}

// Every row written is there after the writer closed and the file reopened.
void expect_all_rows_after_reopen(Notebook& notebook, int commits) {
    // Assigning another connection is how the writer on the file gets closed while the member
    // stays usable.
    notebook.writer = Connection::open_in_memory().value();
    Connection again = testing::open_prepared(notebook.path);
    EXPECT_EQ(scalar(again, "SELECT count(*) FROM pad"), std::to_string(commits * 8));
    EXPECT_EQ(scalar(again, "PRAGMA integrity_check"), "ok");
}

TEST(Checkpointer, the_background_pass_keeps_the_log_short_and_the_writer_never_checkpoints) {
    Notebook notebook;
    // A mark of 40 pages is reached about every fourth commit.
    auto checkpointer = started(notebook.writer, {.background = 40, .writer = INT_MAX});
    ASSERT_TRUE(checkpointer);
    for (int n = 0; n < kCommits; ++n) {
        notebook.commit(n);
        // Whatever this commit asked for is done before the next begins, so
        // that one starts the log over.
        ASSERT_TRUE(checkpointer->wait_until_idle(60s));
    }
    const auto counts = checkpointer->counts();
    EXPECT_GT(counts.complete, 0u);
    EXPECT_EQ(counts.by_writer, 0u);
    EXPECT_EQ(counts.file_syncs, 0u);  // every pass reached the log's end, and SQLite synced the file
    EXPECT_EQ(counts.failures, 0u) << checkpointer->last_failure();
    // At most 40 + 20 = 60 frames, against some 2000 if no pass had let the log start over.
    EXPECT_LE(notebook.log_frames(), 40u + 2 * kPagesPerCommit);
    // The writer closes while the thread still runs; the thread stops after.
    expect_all_rows_after_reopen(notebook, kCommits);
    checkpointer->stop();
}

// Both cases keep the thread from running a pass, one by stopping it and one by a mark out of
// reach. The writer must then keep the log within 60 + 20 = 80 frames by itself.
TEST(Checkpointer, without_a_background_pass_the_writer_checkpoints_at_its_mark) {
    struct Case {
        const char* name;
        CheckpointMarks marks;
        bool stopped;
    };
    const Case cases[] = {
        {"thread stopped", {.background = 20, .writer = 60}, true},
        {"background mark never reached", {.background = INT_MAX, .writer = 60}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        auto checkpointer = started(notebook.writer, c.marks);
        ASSERT_TRUE(checkpointer);
        if (c.stopped) checkpointer->stop();
        for (int n = 0; n < kCommits; ++n) notebook.commit(n);
        const auto counts = checkpointer->counts();
        EXPECT_EQ(counts.passes, 0u);
        EXPECT_GT(counts.by_writer, 0u);
        EXPECT_LE(notebook.log_frames(), 60u + 2 * kPagesPerCommit);
        // The checkpointer goes first here and the writer closes after it, the reverse of the
        // order in the test above.
        checkpointer.reset();
        expect_all_rows_after_reopen(notebook, kCommits);
    }
}

TEST(Checkpointer, a_reader_holding_the_log_leaves_passes_unfinished_without_failing_them) {
    Notebook notebook;
    auto checkpointer = started(notebook.writer, {.background = 20, .writer = INT_MAX});
    ASSERT_TRUE(checkpointer);
    notebook.commit(0);
    ASSERT_TRUE(checkpointer->wait_until_idle(60s));  // the schema's own pages may have asked for one
    // Later counts are compared with these, since a pass may already have run and completed before
    // the reader came.
    const auto before = checkpointer->counts();
    Connection reader = testing::open_prepared(notebook.path, setup::Role::Reader);
    exec(reader, "BEGIN");
    // BEGIN alone takes no snapshot in SQLite; the first read does. This query therefore pins the
    // log at the eight rows of commit 0, and passes cannot copy anything newer until the reader
    // ends.
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM pad"), "8");
    for (int n = 1; n < 10; ++n) {
        notebook.commit(n);
        ASSERT_TRUE(checkpointer->wait_until_idle(60s));
    }
    auto counts = checkpointer->counts();
    EXPECT_GT(counts.passes, before.passes);
    // Passes ran, but none reached the end of the log. That is counted as neither complete nor
    // failed.
    EXPECT_EQ(counts.complete, before.complete);
    EXPECT_EQ(counts.failures, 0u) << checkpointer->last_failure();

    exec(reader, "COMMIT");
    // Four commits add about 40 pages, twice the mark of 20, so a pass is asked for now that no
    // reader is in the way.
    for (int n = 10; n < 14; ++n) {  // past the next background mark
        notebook.commit(n);
        ASSERT_TRUE(checkpointer->wait_until_idle(60s));
    }
    EXPECT_GT(checkpointer->counts().complete, before.complete);
    checkpointer.reset();
    expect_all_rows_after_reopen(notebook, 14);
}

TEST(Checkpointer, a_pass_that_stops_short_of_the_logs_end_syncs_the_pages_it_copied) {
    // Declared before the notebook, so it is registered when the notebook's files are opened and
    // outlives the connections to them.
    testing::FileCounts files;
    ASSERT_TRUE(files.registered());
    Notebook notebook;
    auto checkpointer = started(notebook.writer, {.background = 100, .writer = INT_MAX});
    ASSERT_TRUE(checkpointer);
    // A reader's snapshot after commits no pass has copied yet: the first
    // pass copies up to it and no further.
    notebook.commit(0);
    notebook.commit(1);
    ASSERT_TRUE(checkpointer->wait_until_idle(60s));
    // Two commits make about 20 pages, well short of 100. Had a pass run already, the reader's
    // snapshot would hold nothing new to copy and the sync checked below would not come.
    ASSERT_EQ(checkpointer->counts().passes, 0u);
    Connection reader = testing::open_prepared(notebook.path, setup::Role::Reader);
    exec(reader, "BEGIN");
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM pad"), "16");
    const auto before = checkpointer->counts();
    const int synced_before = files.file_syncs();
    int n = 2;
    // The commit that crosses the mark depends on the exact frames per commit, so the loop runs
    // until the first pass shows. The bound of 40 only ends the loop if none comes.
    for (; n < 40 && checkpointer->counts().passes == before.passes; ++n) {
        notebook.commit(n);
        ASSERT_TRUE(checkpointer->wait_until_idle(60s));
    }
    const auto counts = checkpointer->counts();
    ASSERT_GT(counts.passes, before.passes);
    EXPECT_EQ(counts.complete, before.complete);
    // SQLite syncs the database file itself only when a checkpoint reaches the end of the log.
    // This pass stopped at the snapshot, so the checkpointer makes the one sync, and both its own
    // counter and the file counter must show it.
    EXPECT_EQ(counts.file_syncs, before.file_syncs + 1);
    EXPECT_EQ(files.file_syncs(), synced_before + 1);
    EXPECT_EQ(counts.failures, 0u) << checkpointer->last_failure();

    // Nothing new copied while the reader holds the log: no sync again.
    for (const int last = n + 6; n < last; ++n) {
        notebook.commit(n);
        ASSERT_TRUE(checkpointer->wait_until_idle(60s));
    }
    EXPECT_EQ(checkpointer->counts().file_syncs, counts.file_syncs);
    EXPECT_EQ(files.file_syncs(), synced_before + 1);
    exec(reader, "COMMIT");
    checkpointer.reset();
    // n started from the commits already made and rose with each later one, so it is also the
    // total.
    expect_all_rows_after_reopen(notebook, n);
}

TEST(Checkpointer, a_long_log_holds_the_writers_checkpoint_to_its_own_length_while_it_lives) {
    Notebook notebook;
    auto checkpointer = started(notebook.writer, {.background = INT_MAX, .writer = 60});
    ASSERT_TRUE(checkpointer);
    // Kept for comparison: the LongLog changes this setting and must put the same value back when
    // it ends.
    const std::string own_limit = scalar(notebook.writer, "PRAGMA journal_size_limit");
    int n = 0;
    {
        auto long_log = LongLog::open(notebook.writer, 200);
        ASSERT_TRUE(long_log) << long_log.error().to_string();
        // The setting is in bytes, so room for 200 pages of 4096 bytes means at least 819200.
        EXPECT_GE(std::stoll(scalar(notebook.writer, "PRAGMA journal_size_limit")), 200 * 4096);
        // 150 frames are far past the writer's mark of 60 and still short of 200, so a count of
        // zero after them shows that the mark is lifted.
        for (; notebook.log_frames() < 150 && n < kCommits; ++n) notebook.commit(n);
        EXPECT_EQ(checkpointer->counts().by_writer, 0u);
        // Goes on to the commit that sets off the writer's checkpoint, which the length checks
        // then place between 200 and 220 frames.
        for (; checkpointer->counts().by_writer == 0 && n < kCommits; ++n) notebook.commit(n);
        EXPECT_GE(notebook.log_frames(), 200u);
        EXPECT_LE(notebook.log_frames(), 200u + 2 * kPagesPerCommit);
    }
    EXPECT_EQ(scalar(notebook.writer, "PRAGMA journal_size_limit"), own_limit);
    // The writer's own mark again: the log, started over after that
    // checkpoint, is checkpointed once it is 60 pages long.
    const auto by_writer = checkpointer->counts().by_writer;
    // Eight commits add about 80 pages: enough to pass 60 once, too few to pass it twice.
    for (int i = 0; i < 8; ++i, ++n) notebook.commit(n);
    EXPECT_EQ(checkpointer->counts().by_writer, by_writer + 1);
    checkpointer.reset();
    expect_all_rows_after_reopen(notebook, n);
}

// In both cases open succeeds and changes nothing. A length of 60 equal to the writer mark already
// counts as not above it.
TEST(Checkpointer, a_long_log_does_nothing_without_a_checkpointer_or_below_the_writer_mark) {
    struct Case {
        const char* name;
        bool started;
        int pages;
    };
    const Case cases[] = {{"no checkpointer", false, 200}, {"not above the writer mark", true, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        std::unique_ptr<Checkpointer> checkpointer;
        if (c.started) checkpointer = started(notebook.writer, {.background = INT_MAX, .writer = 60});
        const std::string own_limit = scalar(notebook.writer, "PRAGMA journal_size_limit");
        {
            auto long_log = LongLog::open(notebook.writer, c.pages);
            ASSERT_TRUE(long_log) << long_log.error().to_string();
            EXPECT_EQ(scalar(notebook.writer, "PRAGMA journal_size_limit"), own_limit);
            // About 120 pages, past the mark of 60, so the writer checkpoints even while the
            // LongLog lives.
            for (int n = 0; n < 12; ++n) notebook.commit(n);
            if (checkpointer) {
                EXPECT_GT(checkpointer->counts().by_writer, 0u);
            }
        }
        EXPECT_EQ(scalar(notebook.writer, "PRAGMA journal_size_limit"), own_limit);
    }
}

TEST(Checkpointer, a_long_log_ended_in_its_steps_turn_is_checkpointed_there_not_by_the_next_commit) {
    struct Case {
        const char* name;
        bool started;
        int commits;           // under the long log
        std::uint64_t by_end;  // checkpoints the writer ran by the end of the long log
    };
    // With the writer mark at 100, 16 commits leave about 160 pages, past it but short of the long
    // log's 400. Three leave about 30, which calls for no checkpoint.
    const Case cases[] = {
        {"past the writer mark", true, 16, 1},
        {"below the writer mark", true, 3, 0},
        {"no checkpointer", false, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        std::unique_ptr<Checkpointer> checkpointer;
        if (c.started) checkpointer = started(notebook.writer, {.background = INT_MAX, .writer = 100});
        int n = 0;
        {
            auto long_log = LongLog::open(notebook.writer, 400);
            ASSERT_TRUE(long_log) << long_log.error().to_string();
            for (; n < c.commits; ++n) notebook.commit(n);
        }
        // This has to come after the inner scope: the LongLog has ended by then, and the writer's
        // own mark applies again.
        checkpoint_past_writer_mark(notebook.writer);
        if (!checkpointer) {
            expect_all_rows_after_reopen(notebook, n);
            continue;
        }
        EXPECT_EQ(checkpointer->counts().by_writer, c.by_end);
        // The log starts over behind that checkpoint: the next commit is
        // short of the writer mark and copies nothing back itself.
        notebook.commit(n++);
        // This holds for the short case as well: three commits and this one make about 40 pages,
        // still below 100.
        EXPECT_EQ(checkpointer->counts().by_writer, c.by_end);
        checkpointer.reset();
        expect_all_rows_after_reopen(notebook, n);
    }
}

TEST(Checkpointer, a_long_log_copied_back_between_commits_starts_over_instead_of_growing) {
    struct Case {
        const char* name;
        bool copied_back;
    };
    const Case cases[] = {{"copied back after each commit", true}, {"left to itself", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        // The thread runs only when asked apart; the writer's mark is far.
        auto checkpointer = started(notebook.writer, {.background = INT_MAX, .writer = 60});
        ASSERT_TRUE(checkpointer);
        auto long_log = LongLog::open(notebook.writer, 400);
        ASSERT_TRUE(long_log) << long_log.error().to_string();
        constexpr int kLongCommits = 30;  // about 300 pages: short of the long log's mark
        for (int n = 0; n < kLongCommits; ++n) {
            notebook.commit(n);
            if (c.copied_back) {
                // A log shorter than 30 pages also gives true with no pass run, so only about
                // every third commit has anything copied back.
                ASSERT_TRUE(long_log->copy_back(30, 60s));
            }
        }
        const auto counts = checkpointer->counts();
        EXPECT_EQ(counts.by_writer, 0u);
        EXPECT_EQ(counts.failures, 0u) << checkpointer->last_failure();
        if (c.copied_back) {
            EXPECT_GT(counts.complete, 0u);
            EXPECT_LE(notebook.log_frames(), 30u + 2 * kPagesPerCommit);
        } else {
            EXPECT_EQ(counts.passes, 0u);
            // Each commit needs at least eight pages, because two rows of 3500 bytes do not fit in
            // one of 4096. Thirty commits therefore leave 240 frames or more.
            EXPECT_GE(notebook.log_frames(), kLongCommits * 8u);
        }
        checkpointer.reset();
        expect_all_rows_after_reopen(notebook, kLongCommits);
    }
}

TEST(Checkpointer, a_long_log_a_reader_holds_is_not_copied_back_and_says_so) {
    Notebook notebook;
    auto checkpointer = started(notebook.writer, {.background = INT_MAX, .writer = 60});
    ASSERT_TRUE(checkpointer);
    auto long_log = LongLog::open(notebook.writer, 400);
    ASSERT_TRUE(long_log) << long_log.error().to_string();
    notebook.commit(0);
    // Shorter than asked: nothing to copy and no pass run.
    EXPECT_TRUE(long_log->copy_back(1'000, 60s));
    EXPECT_EQ(checkpointer->counts().passes, 0u);

    Connection reader = testing::open_prepared(notebook.path, setup::Role::Reader);
    exec(reader, "BEGIN");
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM pad"), "8");
    int n = 1;
    for (; n < 6; ++n) notebook.commit(n);
    // The log is past 10 pages, so a pass is run, but the reader's snapshot stops it short of the
    // end and the answer is false. The counters show that the thread ran it and that it is no
    // failure.
    EXPECT_FALSE(long_log->copy_back(10, 60s));
    EXPECT_GT(checkpointer->counts().passes, 0u);
    EXPECT_EQ(checkpointer->counts().by_writer, 0u);
    EXPECT_EQ(checkpointer->counts().failures, 0u) << checkpointer->last_failure();

    exec(reader, "COMMIT");
    EXPECT_TRUE(long_log->copy_back(10, 60s));
    // Copied whole, the log starts over at the next commit: its file grows no more.
    const auto frames = notebook.log_frames();
    for (; n < 12; ++n) {
        notebook.commit(n);
        ASSERT_TRUE(long_log->copy_back(10, 60s));
    }
    // The file keeps the length it had reached while the reader held it, and the later commits of
    // about ten pages are written over its start.
    EXPECT_EQ(notebook.log_frames(), frames);

    checkpointer->stop();
    // With the thread stopped no pass can be run, and the answer is false even for a length of one
    // page.
    EXPECT_FALSE(long_log->copy_back(1, 60s));
    checkpointer.reset();
    expect_all_rows_after_reopen(notebook, n);
}

TEST(Checkpointer, a_long_log_without_a_checkpointer_has_nothing_to_copy_back) {
    Notebook notebook;
    auto long_log = LongLog::open(notebook.writer, 400);
    ASSERT_TRUE(long_log) << long_log.error().to_string();
    // About 40 pages, more than the 10 asked for. A log that was merely too short would give true,
    // so the false here comes from the absent checkpointer.
    for (int n = 0; n < 4; ++n) notebook.commit(n);
    EXPECT_FALSE(long_log->copy_back(10, 60s));
}

TEST(Checkpointer, a_notebook_without_a_log_file_keeps_sqlites_own_handling) {
    Connection memory = testing::memory_notebook();
    auto in_memory = Checkpointer::start(memory);
    ASSERT_TRUE(in_memory);
    // Null inside a successful result means there is no log to look after, which a caller must
    // tell apart from a failure.
    EXPECT_EQ(*in_memory, nullptr);

    testing::TempDir dir;
    auto kept = Connection::open(dir.file("quorvane.db"));
    ASSERT_TRUE(kept);
    // The journal mode is left alone, and a new SQLite file starts with a rollback journal, so
    // this file has no WAL.
    ASSERT_TRUE(setup::prepare(*kept, setup::Role::Writer, setup::Journal::AsItIs));
    auto rollback_journal = Checkpointer::start(*kept);
    ASSERT_TRUE(rollback_journal);
    EXPECT_EQ(*rollback_journal, nullptr);
    exec(*kept, "CREATE TABLE pad(n INTEGER PRIMARY KEY)");
    exec(*kept, "INSERT INTO pad DEFAULT VALUES");
    EXPECT_EQ(scalar(*kept, "SELECT count(*) FROM pad"), "1");
}

}  // namespace
}  // namespace quorvane_storage
