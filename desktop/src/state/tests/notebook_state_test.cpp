/*
 * Runs a notebook through its life on real files: opening it, being refused, installing sync,
 * closing the door on writes, wiping it and closing at exit. Most tests open a notebook in a
 * temporary folder, act through the writer (with_conn, with_engine_slot) and look at the outcome
 * through the reader, the file system or a plain SQLite handle. Refusals that depend on rights or
 * mounts run in a child process, whose exit status carries the verdict back. The tests with
 * threads order them by promises, so that a given step is known to have happened before the next
 * is checked.
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "diag/log.hpp"
#include "file_counts.hpp"
#include "notebook_open/notebook_open.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/unprivileged.hpp"

namespace quorvane::state {
namespace {

class TempFolder : public ::testing::Test {
protected:
    std::filesystem::path folder;
    void SetUp() override {
        // A writable array, since mkdtemp puts the name it chose in place of the X's.
        char pattern[] = "/tmp/quorvane-state-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    // The error_code overload keeps a folder that will not go away from throwing out of the
    // teardown.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Gives null after recording the failure, so a caller that goes on to use the notebook has to
    // assert on it first.
    std::unique_ptr<NotebookState> open_at(const std::filesystem::path& path) {
        auto opened = NotebookState::open(path);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
        return opened ? std::move(opened).value() : nullptr;
    }
    // A notebook made and closed, as a first launch leaves it.
    void make_closed(const std::filesystem::path& path) {
        auto first = open_at(path);
        ASSERT_TRUE(first);
        first->close_at_exit();
    }
};

// Reads the first column of the first row as text, trying it as a number first: a count of 7 comes
// back as "7", a journal mode as "wal". A statement that cannot be prepared or stepped gives "?",
// which the test of closing at exit relies on to see that the reader is closed.
std::string text_of(Connection& conn, const char* sql) {
    auto stmt = quorvane_storage::Statement::prepare(conn, sql);
    if (!stmt || !stmt->step()) return "?";
    if (auto number = stmt->row().integer(0)) return std::to_string(*number);
    auto text = stmt->row().text(0);
    return text ? *text : "?";
}

// SQLite answers 1 for read-only, 0 for writable and -1 for a database name it does not know, so
// comparing with 1 keeps the last from passing as read-only.
bool is_read_only(Connection& conn) { return sqlite3_db_readonly(conn.handle(), "main") == 1; }

mode_t mode_of(const std::filesystem::path& p) {
    // Zeroed first, so a path that cannot be examined gives mode 0, which matches none of the
    // modes expected here. The mask drops the bits for the file's type and leaves the rights.
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(TempFolder, opening_in_a_missing_nested_folder_creates_a_private_wal_notebook_with_a_reader) {
    const auto path = folder / "a" / "b" / "quorvane.db";
    auto notebook = open_at(path);
    ASSERT_TRUE(notebook);
    EXPECT_EQ(notebook->with_conn([](Connection& c) { return text_of(c, "PRAGMA journal_mode"); }), "wal");
    EXPECT_TRUE(notebook->with_reader([](Connection& c) { return is_read_only(c); }));
    EXPECT_EQ(notebook->with_reader([](Connection& c) {
        return text_of(c, "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('entry','deleted_entry')");
    }), "entry,deleted_entry");
    EXPECT_EQ(mode_of(folder / "a"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(notebook->generation().load(), 0u);
    EXPECT_FALSE(notebook->is_stranded());
    EXPECT_EQ(notebook->sync_standing(), SyncStanding::Readable);
    EXPECT_FALSE(notebook->direct_writes_owed());
}

// The same connection is tried twice and only its journal mode changes in between, so the mode
// alone decides whether a reader is given. Skipping the journal step in prepare leaves SQLite's
// default, "delete".
TEST_F(TempFolder, a_writer_outside_write_ahead_logging_gets_no_reader) {
    const auto path = folder / "quorvane.db";
    auto writer = Connection::open(path.string(), kWriterFlags);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(prepare(*writer, /*skip_journal_mode=*/true));
    EXPECT_EQ(text_of(*writer, "PRAGMA journal_mode"), "delete");
    EXPECT_FALSE(open_reader(*writer, path));
    ASSERT_TRUE(writer->execute_batch("PRAGMA journal_mode = WAL"));
    EXPECT_TRUE(open_reader(*writer, path));
    EXPECT_EQ(sidecar(path, "-wal").string(), path.string() + "-wal");
}

TEST_F(TempFolder, a_notebook_that_will_not_open_reads_as_cannot_open_and_is_logged) {
    // Each test runs in its own process under ctest; run together with the
    // log's own tests, another log may be installed already.
    const bool own_log = !diag::installed();
    if (own_log) {
        auto log = diag::Log::start(folder / "logs", std::nullopt, {});
        ASSERT_TRUE(log);
        diag::install(std::move(log));
    }
    const auto log_file = diag::installed()->folder() / "diagnostic.log";

    // A folder stands where the notebook file should be, so the path exists but cannot be opened
    // as a database.
    std::filesystem::create_directories(folder / "dir" / "quorvane.db");
    auto in_place = NotebookState::open(folder / "dir" / "quorvane.db");
    ASSERT_FALSE(in_place);
    notebook_open::NotebookClosed closed(folder / "dir" / "quorvane.db", in_place.error());
    EXPECT_EQ(closed.failure(), notebook_open::OpenFailure::CannotOpen);

    std::filesystem::create_directories(folder / "corrupt");
    // The bytes must be there and be wrong: SQLite would take an empty file for a new database and
    // open it.
    std::ofstream(folder / "corrupt" / "quorvane.db") << std::string(4096, 'x');
    auto corrupt = NotebookState::open(folder / "corrupt" / "quorvane.db");
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().kind(), "storage");
    EXPECT_EQ(notebook_open::reading(folder / "corrupt" / "quorvane.db", corrupt.error()),
              notebook_open::OpenFailure::CannotOpen);

    // Left until here so that the checks on the refusals run in either case; only the log's
    // contents depend on whose log it is.
    if (!own_log) GTEST_SKIP() << "another test's log is installed";
    std::ifstream in(log_file);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second search starts at this record, so the fields have to stand in it or after it, not
    // in something logged earlier.
    const auto record = log.find("ERROR notebook.open_failed");
    ASSERT_NE(record, std::string::npos) << log;
    EXPECT_NE(log.find("failure=cannot_open kind=storage free_mb=", record), std::string::npos) << log;
}

// Root reads any file: the opening runs as a user without privileges, over
// a notebook of its own whose read right it takes away.
TEST_F(TempFolder, an_unreadable_notebook_will_not_open_and_is_left_as_it_was) {
    quorvane::testing::UnprivilegedFolder owned;
    ASSERT_TRUE(owned.ready());
    const auto path = owned.path() / "quorvane.db";
    const int status = quorvane::testing::run_unprivileged(owned.path(), [&] {
        make_closed(path);
        const auto size = std::filesystem::file_size(path);
        ::chmod(path.c_str(), 0200);
        // Confirms that the lost right counts for this user. For root the call would succeed and
        // the refusal below would prove nothing.
        ASSERT_NE(::access(path.c_str(), R_OK), 0) << "the subject may still read it";
        auto refused = NotebookState::open(path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(notebook_open::reading(path, refused.error()), notebook_open::OpenFailure::CannotOpen);
        // Neither replaced nor given other rights: the notebook waits for its owner.
        EXPECT_EQ(mode_of(path), 0200u);
        EXPECT_EQ(std::filesystem::file_size(path), size);
    });
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status)) << status;
    // The mode was set inside the subject, so finding it from out here shows that the body got at
    // least that far and that nothing has changed it back since.
    EXPECT_EQ(mode_of(path), 0200u) << "the subject did not run";
}

// A notebook this user cannot write is said at open, not by every save after
// it: the file read-only, or its folder (where the log is made) read-only.
TEST_F(TempFolder, a_notebook_this_user_cannot_write_is_refused_at_open_in_words) {
    quorvane::testing::UnprivilegedFolder owned;
    ASSERT_TRUE(owned.ready());
    const auto path = owned.path() / "quorvane.db";
    const int status = quorvane::testing::run_unprivileged(owned.path(), [&] {
        make_closed(path);
        struct Case {
            const char* name;
            const std::filesystem::path& made_read_only;
            const char* said;
        };
        const Case cases[] = {
            {"the file", path, "the notebook file can't be written"},
            {"the folder", owned.path(), "the notebook's folder can't be written"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Clears the write bits for everyone and keeps the rest: 0600 becomes 0400, and 0700
            // becomes 0500.
            const mode_t mode = mode_of(c.made_read_only);
            ::chmod(c.made_read_only.c_str(), mode & 0555);
            auto refused = NotebookState::open(path);
            ::chmod(c.made_read_only.c_str(), mode);
            // Checked only once the mode is back. A failed assertion leaves the body at once, and
            // before that point it would leave the path read-only behind it.
            ASSERT_FALSE(refused) << "opened as if it could be written";
            EXPECT_EQ(notebook_open::reading(path, refused.error()), notebook_open::OpenFailure::CannotOpen);
            EXPECT_NE(refused.error().text().find(c.said), std::string::npos) << refused.error().text();
        }
        // The same notebook opens with its modes restored, so the refusals came from the modes and
        // did the file no lasting harm.
        EXPECT_TRUE(open_at(path)) << "writable again";
    });
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status)) << status;
}

// A disk remounted read-only (as after an error) is said at open. Root in a
// mount namespace of its own binds the folder read-only over itself.
TEST_F(TempFolder, a_notebook_on_a_read_only_disk_is_refused_at_open_in_words) {
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    const auto path = folder / "quorvane.db";
    make_closed(path);
    // Empties the output buffers before the fork, so the child does not start with a copy of text
    // the parent has yet to write.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order matters. The new namespace comes first, then its mounts are made private so
        // that nothing done here spreads to the system's own. Binding the folder over itself makes
        // it a mount point, which the last call can then turn read-only without touching the rest
        // of the disk.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("none", folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(4);
        auto refused = NotebookState::open(path);
        // The child reports by exit status: 0 for the expected refusal, 1 for a refusal in other
        // words or of another kind, 2 for a notebook that opened, 4 for mounts that could not be
        // made. It leaves by _exit so that it does not return into the test runner and remove the
        // folder the parent still uses.
        if (refused) ::_exit(2);
        std::fprintf(stderr, "%s\n", refused.error().text().c_str());
        const bool said = refused.error().text() == "the notebook's disk is read-only, so nothing can be saved to it";
        const bool cannot_open = notebook_open::reading(path, refused.error()) == notebook_open::OpenFailure::CannotOpen;
        ::_exit(said && cannot_open ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code means something only if the child exited by itself, so that is asked first; a
    // child ended by a signal goes on to fail below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4) GTEST_SKIP() << "no mount namespace here";
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status)) << "opened as if it could be written: " << status;
}

TEST_F(TempFolder, a_link_in_place_of_the_notebook_is_refused_and_a_linked_folder_is_not) {
    std::filesystem::create_directories(folder / "real");
    // The notebook is a temporary that is destroyed at the end of this statement, so the size
    // taken next is that of a closed file.
    ASSERT_TRUE(open_at(folder / "real" / "quorvane.db"));
    const auto target_size = std::filesystem::file_size(folder / "real" / "quorvane.db");
    std::filesystem::create_directories(folder / "planted");
    struct Case {
        const char* what;
        std::filesystem::path target;
    };
    const Case cases[] = {
        {"a link to a notebook", folder / "real" / "quorvane.db"},
        {"a dangling link", folder / "real" / "absent.db"},
    };
    for (const auto& c : cases) {
        const auto link = folder / "planted" / "quorvane.db";
        // Removes the link itself and not what it points to. In the first round there is nothing
        // to remove, which is not an error.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(c.target, link);
        auto refused = NotebookState::open(link);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().kind(), "storage") << c.what;
        EXPECT_EQ(notebook_open::reading(link, refused.error()),
                  notebook_open::OpenFailure::CannotOpen)
            << c.what;
        // Following the dangling link with leave to create would have made this file, so its
        // absence shows that the link was not followed.
        EXPECT_FALSE(std::filesystem::exists(folder / "real" / "absent.db")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder / "planted" / "quorvane.db-wal")) << c.what;
    }
    EXPECT_EQ(std::filesystem::file_size(folder / "real" / "quorvane.db"), target_size);

    // A link planted in place of the write-ahead log is not followed either.
    std::ofstream(folder / "kept.txt") << "kept";
    std::filesystem::remove(
        sidecar(folder / "real" / "quorvane.db", "-wal"));  // closed: checkpointed
    std::filesystem::create_symlink(folder / "kept.txt",
                                    sidecar(folder / "real" / "quorvane.db", "-wal"));
    auto through_log = NotebookState::open(folder / "real" / "quorvane.db");
    ASSERT_FALSE(through_log);
    EXPECT_EQ(notebook_open::reading(folder / "real" / "quorvane.db", through_log.error()),
              notebook_open::OpenFailure::CannotOpen);
    // Still the four bytes of "kept": nothing was written through the planted link.
    EXPECT_EQ(std::filesystem::file_size(folder / "kept.txt"), 4u);
    std::filesystem::remove(sidecar(folder / "real" / "quorvane.db", "-wal"));

    // Only the folder is a link here and the file's own name is real, so opening succeeds. The
    // planted log had to be removed first, or it would have caused a refusal of its own.
    std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
    auto through_folder = open_at(folder / "linked" / "quorvane.db");
    ASSERT_TRUE(through_folder);
    EXPECT_TRUE(through_folder->with_reader([](Connection& c) { return is_read_only(c); }));
}

// The message is enough by itself: "full" gives StorageFull even with 2^40 bytes free, and also
// when the free space is unknown. Otherwise the space decides, with the limit at 8 * 1024 * 1024 =
// 8,388,608 bytes: one byte less reads as full, exactly that many as CannotOpen.
TEST(OpenFailureReading, a_full_disk_is_told_by_its_message_or_by_the_free_space) {
    struct Case {
        error::BridgeError error;
        std::optional<std::uint64_t> free;
        notebook_open::OpenFailure expected;
    } cases[] = {
        {error::BridgeError::storage("database or disk is full"), std::uint64_t{1} << 40, notebook_open::OpenFailure::StorageFull},
        {error::BridgeError::path("x: denied"), 8'388'607, notebook_open::OpenFailure::StorageFull},
        {error::BridgeError::path("x: denied"), 8'388'608, notebook_open::OpenFailure::CannotOpen},
        {error::BridgeError::storage("database is full"), std::nullopt, notebook_open::OpenFailure::StorageFull},
        {error::BridgeError::storage("disk I/O error"), std::nullopt, notebook_open::OpenFailure::CannotOpen},
    };
    for (const auto& c : cases) EXPECT_EQ(notebook_open::reading_with(c.error, c.free), c.expected) << c.error.display();
}

TEST_F(TempFolder, damaged_sync_tables_leave_the_direct_writes_marker) {
    const auto path = folder / "quorvane.db";
    {
        auto notebook = open_at(path);
        // Puts a table with a sync table's name but a single made-up column in the notebook. The
        // block then ends, closing this notebook, so that the next opening has to judge the tables
        // anew.
        notebook->with_conn([](Connection& c) { ASSERT_TRUE(c.execute_batch("CREATE TABLE sync_state (x)")); });
    }
    auto notebook = open_at(path);
    EXPECT_TRUE(std::filesystem::exists(sync::direct_writes::marker_beside(path)));
    EXPECT_TRUE(notebook->direct_writes_owed());
    EXPECT_EQ(notebook->sync_standing(), SyncStanding::Damaged);
}

// Stops before an engine would be made: installing one is the engine's own.
class RefusingInstaller : public EngineInstaller {
public:
    // Tells whether install_on_slot got as far as asking for an engine; a count that stays put
    // means it refused before that.
    int calls = 0;
    sync::EngineResult<sync::EngineSlot> install_with(Connection&, std::shared_ptr<sync::SessionCell>) override {
        ++calls;
        return quorvane_support::fail(sync::SyncFailure{false, "refused here"});
    }
};

// The first install makes the tables and then fails at the installer, and the tables stay: 7 are
// counted. With two dropped, 5 are left, and the second install has to refuse without calling the
// installer (calls stays 1) and without making the missing two again.
TEST_F(TempFolder, installing_makes_the_sync_tables_whole_or_refuses_a_partial_set) {
    auto notebook = open_at(folder / "quorvane.db");
    RefusingInstaller installer;
    auto count_tables = [](Connection& c) {
        return text_of(c, "SELECT COUNT(*) FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" LIKE 'sync_%'");
    };
    auto installed = notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, Connection& writer) { return notebook->install_on_slot(slot, writer, installer); });
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().display().find("refused here"), std::string::npos) << installed.error().display();
    EXPECT_EQ(installer.calls, 1);
    notebook->with_conn([&](Connection& c) {
        EXPECT_EQ(count_tables(c), "7");  // the five core tables and the outbox's two kept figures
        ASSERT_TRUE(c.execute_batch("DROP TABLE \"sync_keyset\"; DROP TABLE \"sync_outbox\""));
    });
    EXPECT_EQ(notebook->sync_standing(), SyncStanding::Damaged);
    auto partial = notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, Connection& writer) { return notebook->install_on_slot(slot, writer, installer); });
    ASSERT_FALSE(partial);
    EXPECT_NE(partial.error().display().find("the sync tables are incomplete"), std::string::npos)
        << partial.error().display();
    EXPECT_EQ(installer.calls, 1);
    notebook->with_conn([&](Connection& c) { EXPECT_EQ(count_tables(c), "5"); });
}

TEST_F(TempFolder, the_door_admits_one_closing_and_counts_writes_in_flight) {
    auto notebook = open_at(folder / "quorvane.db");
    std::promise<void> go;
    // Shared, so that both closers can wait on the one promise and are let go together.
    auto start = go.get_future().share();
    auto close = [&] {
        start.wait();
        return notebook->close_door();
    };
    auto first = std::async(std::launch::async, close);
    auto second = std::async(std::launch::async, close);
    go.set_value();
    auto a = first.get();
    auto b = second.get();
    // Exactly one of the two succeeds. The winner's result stays in a or b until the test ends,
    // and that is what keeps the door closed for the checks that follow.
    ASSERT_NE(static_cast<bool>(a), static_cast<bool>(b));
    const auto& refused = a ? b : a;
    EXPECT_EQ(refused.error().kind(), "busy");
    EXPECT_EQ(refused.error().text(), "the notebook is being emptied");
    EXPECT_FALSE(notebook->write_if_open());
    {
        auto forced = notebook->write_in_flight();  // admitted whatever the door says
        // A limit of zero asks without waiting: false while the token above lives, true once its
        // block has ended.
        EXPECT_FALSE(notebook->writes_landed_within(std::chrono::nanoseconds::zero()));
    }
    EXPECT_TRUE(notebook->writes_landed_within(std::chrono::nanoseconds::zero()));
    // A running total that does not fall when a write lands: the forced write counts as one, and
    // the write refused by write_if_open adds nothing.
    EXPECT_EQ(notebook->door()->admitted.load(), 1u);
}

TEST_F(TempFolder, an_emptying_waits_for_the_writes_admitted_before_it_closed_the_door) {
    auto notebook = open_at(folder / "quorvane.db");
    // Held in an optional so that the test can end the write at a moment of its choosing, with
    // reset.
    auto token = std::make_optional(*notebook->write_if_open());
    auto door = notebook->close_door();
    ASSERT_TRUE(door);
    std::atomic<bool> landed{false};
    std::thread emptying([&] {
        door->wait_landed();
        landed = true;
    });
    // Gives a wait that ends too early the time to show itself. The token is still held, so the
    // flag must still be down afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(landed.load());
    token.reset();
    emptying.join();
    EXPECT_TRUE(landed.load());
}

TEST_F(TempFolder, a_join_held_within_a_short_quit_wait_gets_its_time_and_closings_refuse_late_joins) {
    auto notebook = open_at(folder / "quorvane.db");
    // Taken before any closing. The same figure is given to hold_join twice: it is accepted now
    // and refused at the end, after close_door has run in between.
    const auto closings = notebook->door()->closings.load();
    auto hold = std::make_optional(*notebook->hold_join(closings));
    auto unless = notebook->close_door_unless_joining();
    ASSERT_TRUE(unless);
    EXPECT_FALSE(*unless);  // a join keeps the door open
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        hold.reset();
    });
    // The join is let go after about 1200 ms, later than the one second asked for here, and the
    // answer must still be true: a held join stretches the wait beyond its limit.
    EXPECT_TRUE(notebook->writes_landed_within(std::chrono::seconds(1)));
    releaser.join();
    {
        auto door = notebook->close_door();
        ASSERT_TRUE(door);
    }
    EXPECT_FALSE(notebook->hold_join(closings));  // a closing happened since
}

TEST_F(TempFolder, wiping_leaves_an_empty_notebook_with_a_reader_one_generation_on) {
    const auto path = folder / "quorvane.db";
    auto notebook = open_at(path);
    notebook->with_conn([](Connection& c) {
        // One row goes in first, so that the count of 0 after the wipe shows an emptying and not a
        // table that had been empty all along.
        ASSERT_TRUE(c.execute_batch("INSERT INTO \"category\" (\"id\",\"name\",\"shortcut\",\"colorHex\",\"sortOrder\",\"about\") "
                                    "VALUES ('0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20','n','s','#fff',0,'')"));
    });
    // What an unclean end left beside the file: a copy of its log (notes'
    // text) and the mark of damage. Neither outlives the wipe.
    for (const char* suffix : {"-wal-kept", "-damaged"}) std::ofstream(sidecar(path, suffix)) << "a note's text";
    ASSERT_TRUE(notebook->wipe_behind());
    for (const char* suffix : {"-wal-kept", "-damaged"}) EXPECT_FALSE(std::filesystem::exists(sidecar(path, suffix))) << suffix;
    EXPECT_EQ(notebook->generation().load(), 1u);
    EXPECT_FALSE(notebook->is_stranded());
    EXPECT_TRUE(notebook->with_reader([](Connection& c) { return is_read_only(c); }));
    EXPECT_EQ(notebook->with_reader([](Connection& c) { return text_of(c, "SELECT COUNT(*) FROM \"category\""); }), "0");
    // The file has to be private after the wipe too, with the same mode that a first opening gives
    // it.
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(TempFolder, closing_at_exit_folds_the_log_into_the_file_and_leaves_no_log_behind) {
    const auto path = folder / "quorvane.db";
    const auto wal = sidecar(path, "-wal");
    auto notebook = open_at(path);
    ASSERT_TRUE(notebook);
    const char* insert = "INSERT INTO \"category\" (\"id\",\"name\",\"shortcut\",\"colorHex\",\"sortOrder\",\"about\") "
                         "VALUES ('0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20','n','s','#fff',0,'')";
    notebook->with_conn([&](Connection& c) { ASSERT_TRUE(c.execute_batch(insert)); });
    // The row is still in the log at this point; without this check, an empty log after closing
    // would say nothing.
    ASSERT_GT(std::filesystem::file_size(wal), 0u);

    notebook->close_at_exit();
    std::error_code ec;
    const auto left = std::filesystem::file_size(wal, ec);
    // Either outcome will do: the log is gone, which sets ec, or it is there with no bytes in it.
    EXPECT_TRUE(ec || left == 0) << left << " bytes of log stayed behind";
    // Whatever still runs after the exit fails rather than writing nowhere.
    EXPECT_FALSE(notebook->with_conn([&](Connection& c) { return static_cast<bool>(c.execute_batch(insert)); }));
    EXPECT_EQ(notebook->with_reader([](Connection& c) { return text_of(c, "SELECT COUNT(*) FROM \"category\""); }), "?");

    // The write is in the notebook file itself.
    sqlite3* plain = nullptr;
    // Opened without leave to create, so a missing notebook is an error and not a new empty
    // database. With no log left beside it, the row counted below can only come from the file.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(plain, "SELECT COUNT(*) FROM \"category\"", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 1);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(count);
    sqlite3_close(plain);
}

TEST_F(TempFolder, a_read_proceeds_on_the_reader_while_a_write_holds_the_writer) {
    auto notebook = open_at(folder / "quorvane.db");
    std::promise<void> holding, release;
    auto released = release.get_future();
    std::thread writer([&] {
        notebook->with_conn([&](Connection& c) {
            // Takes the write lock and leaves a change uncommitted, so the read below meets a
            // writer in the middle of its transaction.
            ASSERT_TRUE(c.execute_batch("BEGIN IMMEDIATE; DELETE FROM \"category\""));
            holding.set_value();
            released.wait();
            ASSERT_TRUE(c.execute_batch("COMMIT"));
        });
    });
    holding.get_future().wait();
    auto read = std::async(std::launch::async, [&] {
        return notebook->with_reader([](Connection& c) { return text_of(c, "SELECT COUNT(*) FROM \"entry\""); });
    });
    // The limit turns a blocked read into a failure instead of a hang. It is an EXPECT because the
    // lines after it must run in any case: the writer waits for release, and its thread has to be
    // joined before it is destroyed.
    EXPECT_EQ(read.wait_for(quorvane::testing::kWaitLimit), std::future_status::ready);
    release.set_value();
    writer.join();
    EXPECT_EQ(read.get(), "0");
}

TEST_F(TempFolder, a_write_while_the_writer_is_lent_syncs_the_log_once_the_writer_is_back) {
    quorvane_storage::testing::FileCounts files;
    ASSERT_TRUE(files.registered());
    auto notebook = open_at(folder / "quorvane.db");
    ASSERT_TRUE(notebook);
    // The write's log sync waits until the step that lent the writer has it
    // back; a sync made while the write still held the writer finds it lent.
    std::promise<void> taken, back;
    std::shared_future<void> back_seen = back.get_future().share();
    // Raised inside the write just before its insert, so that earlier syncs are ignored. The
    // exchange lets one sync through and lowers it again.
    std::atomic<bool> armed{false};
    // -1 means that no sync was seen, 0 that the lender was not back within the limit, 1 that it
    // was.
    std::atomic<int> lender_back_at_sync{-1};
    files.on_log_sync([&] {
        if (!armed.exchange(false)) return;
        lender_back_at_sync = back_seen.wait_for(quorvane::testing::kWaitLimit) == std::future_status::ready ? 1 : 0;
    });
    std::thread borrower;
    std::atomic<bool> unsynced_after{true};
    notebook->with_engine_slot([&](sync::EngineSlot&, Connection& conn) {
        ASSERT_TRUE(conn.execute_batch("CREATE TABLE lent(n)"));
        // The lending must not end before the borrower has the writer, so this step waits for
        // taken, which is set after the insert. Were the log synced with the writer still held,
        // lend_inner could not return, back would not be set, and the hook would run out its wait
        // and record 0.
        notebook->lend_inner([&] {
            borrower = std::thread([&] {
                const bool wrote = notebook->write_one_way([&](sync::EngineSlot&, Connection& c) {
                    armed = true;
                    const bool ok = c.execute_batch("INSERT INTO lent VALUES (1)").has_value();
                    taken.set_value();
                    return ok;
                });
                EXPECT_TRUE(wrote);
                unsynced_after = files.log_unsynced();
            });
            taken.get_future().wait();
        });
        back.set_value();
    });
    // Joined only after back is set. The write returns after its sync, and the sync waits for
    // back, so joining inside the slot would hold up both until the limit.
    borrower.join();
    EXPECT_EQ(lender_back_at_sync.load(), 1);
    EXPECT_FALSE(unsynced_after.load());  // on disk when it returned
    // 2 is SQLite's FULL: the writer has its full syncing again after the lent write.
    EXPECT_EQ(notebook->with_conn([](Connection& c) { return text_of(c, "PRAGMA synchronous"); }), "2");
    EXPECT_EQ(notebook->with_reader([](Connection& c) { return text_of(c, "SELECT count(*) FROM lent"); }), "1");
}

TEST_F(TempFolder, a_failed_holder_never_leaves_a_transaction_for_the_next) {
    auto notebook = open_at(folder / "quorvane.db");
    // The exception has to reach the caller and still end the read transaction. SQLite refuses a
    // BEGIN inside another transaction, so a leftover one would get in the way of the next read.
    EXPECT_THROW(notebook->with_reader([](Connection&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_TRUE(notebook->with_reader([](Connection& c) {
        // Inside the new read transaction; nothing was left from the last one.
        return c.execute_batch("SELECT 1").has_value() && !c.is_autocommit();
    }));
    // This holder returns normally with its transaction open; the next one must find the
    // connection in autocommit, which means outside any transaction.
    notebook->with_conn([](Connection& c) { ASSERT_TRUE(c.execute_batch("BEGIN IMMEDIATE")); });
    EXPECT_TRUE(notebook->with_conn([](Connection& c) { return c.is_autocommit(); }));
}

}  // namespace
}  // namespace quorvane::state
