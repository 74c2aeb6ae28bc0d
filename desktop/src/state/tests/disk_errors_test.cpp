// The notebook on a disk that answers its syncs with an error: no write is
// answered success unless its commit and its log are on the disk, and after
// the error the page reads what the next start reads, told whether the
// change is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "error/conversions.hpp"
#include "file_counts.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::state {
namespace {

namespace fs = std::filesystem;
using quorvane_support::fail;

BridgeResult<void> ran(Connection& conn, const std::string& sql) {
    if (auto done = conn.execute_batch(sql); !done) return fail(error::from_storage(done.error()));
    return {};
}

BridgeResult<std::int64_t> count_of(Connection& conn, const char* table) {
    auto stmt = quorvane_storage::Statement::prepare(conn, std::string("SELECT count(*) FROM ") + table);
    if (!stmt) return fail(error::from_storage(stmt.error()));
    auto row = stmt->step();
    if (!row) return fail(error::from_storage(row.error()));
    auto n = stmt->row().integer(0);
    if (!n) return fail(error::from_storage(n.error()));
    return *n;
}

class FailingDisk : public ::testing::Test {
protected:
    quorvane_storage::testing::FileCounts files;
    quorvane::testing::TempFolder folder;
    fs::path path = folder.path() / "quorvane.db";

    std::unique_ptr<NotebookState> open_notebook() {
        auto opened = NotebookState::open(path);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
        return opened ? std::move(opened).value() : nullptr;
    }
    // What the next start reads: every connection of this process closed,
    // the file opened again.
    std::int64_t next_start_count(std::unique_ptr<NotebookState>& notebook, const char* table) {
        notebook.reset();
        auto again = open_notebook();
        if (!again) return -1;
        auto n = again->with_reader([&](Connection& c) { return count_of(c, table); });
        return n ? *n : -1;
    }
};

TEST_F(FailingDisk, a_save_while_the_writer_is_lent_whose_log_sync_fails_is_answered_failed) {
    ASSERT_TRUE(files.registered());
    auto notebook = open_notebook();
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(notebook->with_conn([](Connection& c) { return ran(c, "CREATE TABLE lent(n)"); }));
    std::optional<BridgeResult<void>> saved;
    notebook->with_engine_slot([&](sync::EngineSlot&, Connection&) {
        notebook->lend_inner([&] {
            std::thread borrower([&] {
                saved = notebook->write_one_way([&](sync::EngineSlot&, Connection& c) -> BridgeResult<void> {
                    files.fail_syncs(true);  // the commit leaves the sync to after the writer is back
                    return ran(c, "INSERT INTO lent VALUES (1)");
                });
            });
            borrower.join();
        });
    });
    files.fail_syncs(false);
    ASSERT_TRUE(saved.has_value());
    ASSERT_FALSE(*saved);
    EXPECT_NE(saved->error().text().find("the disk reported an error"), std::string::npos) << saved->error().text();
    // Read again from the disk once the writer was back: the page reads what
    // the next start reads.
    auto shown = notebook->with_reader([](Connection& c) { return count_of(c, "lent"); });
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(next_start_count(notebook, "lent"), *shown);
}

// A delete whose commit cannot sync, on each road that writes: answered
// failed, saying whether it is kept, and what the page reads after it is
// what the next start reads.
TEST_F(FailingDisk, a_refused_write_is_read_as_the_next_start_reads_it_and_said_kept_or_not) {
    ASSERT_TRUE(files.registered());
    using Road = BridgeResult<void> (*)(NotebookState&, const std::string&);
    struct Case {
        const char* name;
        Road road;
    };
    const Case cases[] = {
        {"a note write", [](NotebookState& n, const std::string& sql) {
             return n.write_one_way([&](sync::EngineSlot&, Connection& c) { return ran(c, sql); });
         }},
        {"a write on the slot", [](NotebookState& n, const std::string& sql) {
             return n.with_engine_slot([&](sync::EngineSlot&, Connection& c) { return ran(c, sql); });
         }},
        {"a whole-notebook write", [](NotebookState& n, const std::string& sql) {
             return n.replacing_whole([&](sync::EngineSlot&, Connection& c) { return ran(c, sql); });
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        auto notebook = open_notebook();
        ASSERT_TRUE(notebook) << c.name;
        ASSERT_TRUE(notebook->with_conn([](Connection& w) { return ran(w, "CREATE TABLE kept(n); INSERT INTO kept VALUES (1), (2)"); }));

        files.fail_syncs(true);
        const auto refused = c.road(*notebook, "DELETE FROM kept");
        files.fail_syncs(false);
        ASSERT_FALSE(refused) << c.name;
        const std::string words = refused.error().text();
        EXPECT_NE(words.find("the disk reported an error"), std::string::npos) << c.name << ": " << words;

        auto shown = notebook->with_reader([](Connection& r) { return count_of(r, "kept"); });
        ASSERT_TRUE(shown) << c.name << ": " << shown.error().text();
        const bool said_kept = words.find("the change is kept") != std::string::npos;
        const bool said_not_kept = words.find("the change is not kept") != std::string::npos;
        EXPECT_NE(said_kept, said_not_kept) << c.name << ": " << words;
        EXPECT_EQ(said_kept, *shown == 0) << c.name << ": " << words;
        EXPECT_EQ(next_start_count(notebook, "kept"), *shown) << c.name;
    }
}

// A wipe refused by the disk leaves no notebook without tables behind: it is
// opened again as the disk holds it, or closed and refused in words.
TEST_F(FailingDisk, a_refused_wipe_leaves_the_notebook_as_the_disk_holds_it_or_closed) {
    ASSERT_TRUE(files.registered());
    auto notebook = open_notebook();
    ASSERT_TRUE(notebook);
    files.fail_syncs(true);
    const auto wiped = notebook->wipe_behind();
    files.fail_syncs(false);
    ASSERT_FALSE(wiped);
    auto shown = notebook->with_reader([](Connection& r) { return count_of(r, "entry"); });
    if (notebook->closed_while_running()) {
        ASSERT_FALSE(shown);
        EXPECT_NE(shown.error().text().find("closed"), std::string::npos) << shown.error().text();
        return;
    }
    ASSERT_TRUE(shown) << shown.error().text() << " after " << wiped.error().text();
    EXPECT_EQ(next_start_count(notebook, "entry"), *shown);
}

}  // namespace
}  // namespace quorvane::state
