// A notebook file whose content is damaged opens as nothing: it is answered
// "cannotOpen" in words that say so, and never written, so that whatever
// can still read it finds it as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "error/conversions.hpp"
#include "notebook_open/notebook_open.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::state {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

class DamagedNotebook : public ::testing::Test {
protected:
    quorvane::testing::TempFolder folder;
    fs::path path = folder.path() / "quorvane.db";

    // A notebook of some pages, its log folded into the file.
    void make_notebook() {
        {
            auto opened = NotebookState::open(path);
            ASSERT_TRUE(opened) << opened.error().display();
            (*opened)->close_at_exit();
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        run(db, "CREATE TABLE ballast(x BLOB)");
        run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                "INSERT INTO ballast SELECT randomblob(600) FROM n");
        run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
    }

    std::string expect_refused() {
        auto opened = NotebookState::open(path);
        EXPECT_FALSE(opened);
        if (opened) return "";
        EXPECT_EQ(notebook_open::reading(path, opened.error()), notebook_open::OpenFailure::CannotOpen);
        return opened.error().text();
    }
};

TEST_F(DamagedNotebook, one_overwritten_page_is_answered_cannot_open_and_the_file_is_left_as_it_was) {
    make_notebook();
    const auto size = fs::file_size(path);
    const std::uintmax_t page = 4096;
    ASSERT_GT(size, 20 * page);
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(size - 8 * page));
        const std::string junk(page, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string before = bytes_of(path);
    const std::string words = expect_refused();
    // Words of one line: SQLite's own finding, over lines, goes to the log.
    EXPECT_EQ(words, "the notebook file is damaged and is left as it is");
    // Once more, as a try again does, and through the closed state's own.
    EXPECT_FALSE(expect_refused().empty());
    {
        notebook_open::NotebookClosed closed(path, NotebookState::open(path).error());
        EXPECT_EQ(closed.try_again(), notebook_open::OpenFailure::CannotOpen);
        EXPECT_NE(closed.reason().find("damaged"), std::string::npos) << closed.reason();
    }
    EXPECT_EQ(bytes_of(path), before);
}

// A page overwritten while the notebook is open: the read that meets it
// closes the notebook at once, so no later write goes into the file (nor
// does closing it), and the closed hook hears why once.
TEST_F(DamagedNotebook, a_page_damaged_while_open_closes_the_notebook_and_nothing_more_is_written) {
    make_notebook();
    auto opened = NotebookState::open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    NotebookState& notebook = **opened;
    int heard = 0;
    notebook.install_on_closed([&](const error::BridgeError&) { ++heard; });
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT max(pageno) FROM dbstat WHERE name = 'ballast' AND pagetype = 'leaf'",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        const auto leaf = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        ASSERT_GT(leaf, 1);
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>((leaf - 1) * 4096));
        const std::string junk(4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto read = notebook.with_reader([](Connection& c) -> BridgeResult<std::int64_t> {
        auto stmt = quorvane_storage::Statement::prepare(c, "SELECT sum(length(x)) FROM ballast");
        if (!stmt) return quorvane_support::fail(error::from_storage(stmt.error()));
        if (auto row = stmt->step(); !row) return quorvane_support::fail(error::from_storage(row.error()));
        return 0;
    });
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().text().find("damaged"), std::string::npos) << read.error().text();
    ASSERT_TRUE(notebook.closed_while_running());  // at once, by the read that met it
    EXPECT_EQ(heard, 1);
    const std::string file_before = bytes_of(path);
    const std::string log_before = bytes_of(path.string() + "-wal");
    auto wrote = notebook.write_one_way([](sync::EngineSlot&, Connection& c) -> BridgeResult<void> {
        if (auto done = c.execute_batch("INSERT INTO ballast VALUES (x'00')"); !done)
            return quorvane_support::fail(error::from_storage(done.error()));
        return {};
    });
    ASSERT_FALSE(wrote);
    EXPECT_NE(wrote.error().text().find("damaged"), std::string::npos) << wrote.error().text();
    EXPECT_FALSE(notebook.wipe_behind());
    EXPECT_EQ(heard, 1);
    opened->reset();
    EXPECT_EQ(bytes_of(path), file_before);
    EXPECT_EQ(bytes_of(path.string() + "-wal"), log_before);
}

// Closed by a read that met damage, then quit before any other holder came:
// the quit folds nothing of the log into the file, and leaves both as found.
TEST_F(DamagedNotebook, a_notebook_closed_by_a_read_and_quit_at_once_keeps_its_file_and_log) {
    make_notebook();
    auto opened = NotebookState::open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    NotebookState& notebook = **opened;
    // A save that stays in the log, on a table of its own: the ballast's
    // pages on the file are the ones read below.
    auto saved = notebook.write_one_way([](sync::EngineSlot&, Connection& c) -> BridgeResult<void> {
        if (auto done = c.execute_batch("CREATE TABLE kept_in_log(x); INSERT INTO kept_in_log VALUES (1)"); !done)
            return quorvane_support::fail(error::from_storage(done.error()));
        return {};
    });
    ASSERT_TRUE(saved) << saved.error().display();
    ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        // The ballast's rows lie in the file's later pages (it was filled last).
        file.seekp(static_cast<std::streamoff>(fs::file_size(path) - 4 * 4096));
        const std::string junk(4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto read = notebook.with_reader([](Connection& c) -> BridgeResult<std::int64_t> {
        auto stmt = quorvane_storage::Statement::prepare(c, "SELECT sum(length(x)) FROM ballast");
        if (!stmt) return quorvane_support::fail(error::from_storage(stmt.error()));
        if (auto row = stmt->step(); !row) return quorvane_support::fail(error::from_storage(row.error()));
        return 0;
    });
    ASSERT_FALSE(read);
    ASSERT_TRUE(notebook.closed_while_running());
    const std::string file_before = bytes_of(path);
    const std::string log_before = bytes_of(path.string() + "-wal");
    notebook.close_at_exit();
    opened->reset();
    EXPECT_TRUE(bytes_of(path) == file_before) << "the quit wrote into the file";
    EXPECT_TRUE(bytes_of(path.string() + "-wal") == log_before) << "the quit changed the log";
}

TEST_F(DamagedNotebook, an_empty_file_is_refused_unless_this_process_made_it) {
    // Emptied after it was made: a notebook whose content is gone.
    std::ofstream(path, std::ios::binary).flush();
    struct statx st{};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st), 0);
    if ((st.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "this file system keeps no birth time";
    const timespec later[2] = {{st.stx_btime.tv_sec + 5, 0}, {st.stx_btime.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    const std::string words = expect_refused();
    EXPECT_NE(words.find("the notebook file is empty"), std::string::npos) << words;
    EXPECT_EQ(fs::file_size(path), 0u);

    // The empty file an open of this process made is a notebook not yet written.
    const fs::path fresh = folder.path() / "fresh" / "quorvane.db";
    fs::create_directories(fresh.parent_path());
    auto made = NotebookState::open(fresh);
    ASSERT_TRUE(made) << made.error().display();
    made->reset();
    fs::remove(fresh.string() + "-wal");
    fs::remove(fresh.string() + "-shm");
    std::ofstream(fresh, std::ios::binary | std::ios::trunc).flush();
    EXPECT_TRUE(NotebookState::open(fresh)) << "a file this process created";
}

// A first launch stopped between making the file and its tables leaves an
// empty file nothing has written since: a notebook never begun.
TEST_F(DamagedNotebook, an_empty_file_never_written_since_it_was_made_is_begun) {
    std::ofstream(path, std::ios::binary).flush();
    auto opened = NotebookState::open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_TRUE((*opened)->with_conn([](Connection& c) { return c.execute("SELECT count(*) FROM entry"); }));
}

TEST_F(DamagedNotebook, a_file_cut_inside_its_last_page_is_refused_and_left_as_it_was) {
    make_notebook();
    fs::resize_file(path, fs::file_size(path) - 96);
    const std::string before = bytes_of(path);
    const std::string words = expect_refused();
    EXPECT_NE(words.find("the notebook file is cut short"), std::string::npos) << words;
    EXPECT_EQ(bytes_of(path), before);
}

// The files a process killed while saving leaves: the ballast folded into the
// file, later notes in the log only.
class KilledWhileSaving : public DamagedNotebook {
protected:
    fs::path log = path.string() + "-wal";
    fs::path kept = path.string() + "-wal-kept";

    void SetUp() override {
        make_notebook();
        const fs::path live = folder.path() / "live.db";
        fs::copy_file(path, live);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
        run(db, "PRAGMA wal_autocheckpoint = 0");
        for (int i = 0; i < 20; ++i) run(db, "INSERT INTO ballast VALUES (randomblob(3000))");
        fs::copy_file(live.string() + "-wal", log);
        sqlite3_close(db);
    }
};

TEST_F(KilledWhileSaving, a_damaged_file_is_answered_cannot_open_and_it_and_its_log_are_kept_byte_for_byte) {
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(fs::file_size(path) - 8 * 4096));
        const std::string junk(4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string file_before = bytes_of(path);
    const std::string log_before = bytes_of(log);
    ASSERT_GT(log_before.size(), 40'000u);
    EXPECT_EQ(expect_refused(), "the notebook file is damaged and is left as it is");
    EXPECT_FALSE(expect_refused().empty()) << "once more, as a try again";
    ASSERT_TRUE(fs::exists(log)) << "the log was removed";
    EXPECT_TRUE(bytes_of(log) == log_before) << "the log changed";
    EXPECT_TRUE(bytes_of(path) == file_before) << "the file changed";
    EXPECT_TRUE(bytes_of(kept) == log_before) << "no copy of the log as found";
}

TEST_F(KilledWhileSaving, a_whole_file_opens_with_its_log_and_the_copy_of_the_log_goes_at_the_next_clean_quit) {
    const std::string log_before = bytes_of(log);
    auto opened = NotebookState::open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    const auto rows = (*opened)->with_conn([](Connection& c) -> std::int64_t {
        auto stmt = quorvane_storage::Statement::prepare(c, "SELECT count(*) FROM ballast");
        if (!stmt || !stmt->step()) return -1;
        auto count = stmt->row().integer(0);
        return count ? *count : -1;
    });
    EXPECT_EQ(rows, 220) << "the notes only the log held";
    EXPECT_TRUE(bytes_of(kept) == log_before);
    (*opened)->close_at_exit();
    EXPECT_FALSE(fs::exists(kept));
}

// A notebook too large to be read through before it opens is checked beside
// the open: damage found then refuses every save in words, leaves the file
// as it was, and makes the next launch check first and refuse it.
TEST_F(DamagedNotebook, a_large_notebook_found_damaged_beside_the_open_takes_no_save_and_the_next_launch_refuses_it) {
    make_notebook();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                "INSERT INTO ballast SELECT randomblob(3000) FROM n");
        run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
    }
    ASSERT_GT(fs::file_size(path), 4u << 20);
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(fs::file_size(path) - 300 * 4096));
        const std::string junk(4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string before = bytes_of(path);
    {
        auto opened = NotebookState::open(path);
        ASSERT_TRUE(opened) << opened.error().display();
        auto noted =
            (*opened)->with_conn([](Connection& c) { return c.execute("INSERT INTO ballast VALUES (zeroblob(9))"); });
        ASSERT_FALSE(noted) << "a save went into a damaged file";
        EXPECT_EQ(error::from_storage(noted.error()).text(),
                  "the notebook file is damaged and is left as it is: the change was not saved");
        (*opened)->close_at_exit();
    }
    EXPECT_EQ(expect_refused(), "the notebook file is damaged and is left as it is");
    EXPECT_EQ(bytes_of(path), before);
}

}  // namespace
}  // namespace quorvane::state
