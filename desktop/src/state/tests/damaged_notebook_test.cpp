// A notebook file whose content is damaged opens as nothing: it is answered
// "cannotOpen" in words that say so, and never written, so that whatever
// can still read it finds it as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
    EXPECT_NE(words.find("the notebook file is damaged"), std::string::npos) << words;
    // Once more, as a try again does, and through the closed state's own.
    EXPECT_FALSE(expect_refused().empty());
    {
        notebook_open::NotebookClosed closed(path, NotebookState::open(path).error());
        EXPECT_EQ(closed.try_again(), notebook_open::OpenFailure::CannotOpen);
        EXPECT_NE(closed.reason().find("damaged"), std::string::npos) << closed.reason();
    }
    EXPECT_EQ(bytes_of(path), before);
}

TEST_F(DamagedNotebook, an_empty_file_is_refused_unless_this_process_made_it) {
    std::ofstream(path, std::ios::binary).flush();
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

}  // namespace
}  // namespace quorvane::state
