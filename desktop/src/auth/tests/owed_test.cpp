/*
 * Covers the record of owed work kept in a file beside the notebook: its exact text, how strictly
 * it is read, and what survives a failed write, two threads or a killed writer. An update runs a
 * function on the record in memory and writes the file if the record changed; a record that ends
 * up empty removes the file. To see what really reached the disk, tests build a second Owed beside
 * the same notebook. A damaged file is set aside under another name, while one that cannot be read
 * stays in place and blocks updates.
 */
#include "auth/owed.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "diag/log.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using namespace quorvane::auth;
using quorvane::testing::TempFolder;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the next line runs.
    std::ofstream(p, std::ios::binary) << text;
}

class OwedTest : public ::testing::Test {
protected:
    // Each test runs in its own process under ctest; run together, another
    // log may be installed already.
    void SetUp() override {
        static TempFolder log_folder;  // outlives every test of the program
        if (!quorvane::diag::installed())
            quorvane::diag::install(
                quorvane::diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    }
    std::string log() const {
        // The log may hold lines from other tests in the same process, so it is searched for an
        // event name, not compared whole.
        return slurp(quorvane::diag::installed()->folder() / "diagnostic.log");
    }

    // Has to stay ahead of the two paths below, whose initializers use it.
    TempFolder dir;
    fs::path notebook = dir.path() / "quorvane.db";
    fs::path journal = dir.path() / "leaving-owed";
};

TEST_F(OwedTest, SettingSessionWritesTheWholeRecordAndClearingRemovesTheFile) {
    auto owed = Owed::beside(notebook);
    // An update that leaves an empty record empty must not create a file.
    ASSERT_TRUE(owed->update([](OwedParts&) {}));
    EXPECT_FALSE(fs::exists(journal));

    ASSERT_TRUE(owed->update([](OwedParts& p) { p.session = true; }));
    EXPECT_EQ(
        slurp(journal),
        R"({"emptying":null,"page":false,"pageReplaced":false,"pageWiped":false,"leavingSession":null,)"
        R"("session":true,"keys":false,"retired":null,"deletedAccount":null,"recordingsAtPress":[],)"
        R"("cutOffNotice":null,"cutOffForgets":[]})");
    EXPECT_EQ(fs::status(journal).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A second Owed has no memory of the update, so this value comes from the file.
    EXPECT_TRUE(Owed::beside(notebook)->read().session);

    // Takes the mark in one step: std::exchange clears it and returns the old value, which update
    // passes back. The outer check is for a successful write, the inner one for the value taken.
    auto taken = owed->update([](OwedParts& p) { return std::exchange(p.session, false); });
    ASSERT_TRUE(taken);
    EXPECT_TRUE(*taken);
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(OwedTest, EveryFieldRoundTripsThroughTheFile) {
    OwedParts full;
    // This Retired has its third part and the one below lacks it, so both forms of the optional go
    // through the file.
    full.emptying = Emptying{EmptyKind::Wipe, true, "sess", Retired{"A", "D", "row"}};
    full.page = full.page_replaced = full.page_wiped = full.session = full.keys = true;
    full.leaving_session = "left";
    full.retired = Retired{"A2", "D2", std::nullopt};
    full.deleted_account = DeletedAccount{"A3", DeleteState::RecordingsGone};
    full.recordings_at_press = {"r1", "r2"};
    full.cut_off_notice = "A4";
    full.cut_off_forgets = {"A5"};
    ASSERT_TRUE(write_whole(journal, full));
    EXPECT_EQ(Owed::beside(notebook)->read(), full);
}

TEST_F(OwedTest, ReadingIsStrictAboutTypesAndLenientAboutUnknownKeys) {
    struct Case {
        const char* text;
        bool keys;       // the record read has "keys" set
        bool empty;      // the record read is empty
        bool set_aside;  // the file was damaged
    };
    // One bad part discards the whole record. A repeated key, as in keys true and then keys false,
    // counts as damage, so neither value wins and the record reads as empty. An unknown key such
    // as future is skipped and the rest is kept.
    const Case cases[] = {
        {R"({"keys":true})", true, false, false},
        {R"({"keys":true,"future":{"x":1}})", true, false, false},
        {R"({"emptying":{"committed":true}})", false, true, true},
        {R"({"emptying":{"kind":"remove"}})", false, true, true},
        {R"({"emptying":{"kind":"burn","committed":true}})", false, true, true},
        {R"({"keys":null})", false, true, true},
        {R"({"recordingsAtPress":null})", false, true, true},
        {R"({"keys":true,"keys":false})", false, true, true},
        {R"({"retired":{"account":"A"}})", false, true, true},
        {R"({"deletedAccount":{"id":"A","state":"gone"}})", false, true, true},
        {R"([true])", false, true, true},
        {"{\"keys\":tr", false, true, true},
    };
    for (const auto& c : cases) {
        // Left in place, the file set aside by the previous case would satisfy the check of this
        // one.
        fs::remove(dir.path() / "leaving-owed.damaged");
        put(journal, c.text);
        const OwedParts read = Owed::beside(notebook)->read();
        EXPECT_EQ(read.keys, c.keys) << c.text;
        EXPECT_EQ(read.empty(), c.empty) << c.text;
        EXPECT_EQ(fs::exists(dir.path() / "leaving-owed.damaged"), c.set_aside) << c.text;
        if (c.set_aside) {
            EXPECT_EQ(slurp(dir.path() / "leaving-owed.damaged"), c.text);
        }
    }
    EXPECT_NE(log().find("owed_damaged"), std::string::npos);
}

TEST_F(OwedTest, UnknownKeyIsGoneAfterTheNextWriteAndNoOpKeepsTheFile) {
    put(journal, R"({"keys":true,"future":1})");
    auto owed = Owed::beside(notebook);
    struct stat before {};
    ASSERT_EQ(::stat(journal.c_str(), &before), 0);
    // Leaves time for the clock to move on, so that a rewrite would show in the modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The value is already true, so the record does not change and nothing is written.
    ASSERT_TRUE(owed->update([](OwedParts& p) { p.keys = true; }));
    struct stat after {};
    ASSERT_EQ(::stat(journal.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // The inode would change if the file had been replaced by a new one with the same content.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A real change writes the record from the known fields alone, which is how the unknown key
    // disappears.
    ASSERT_TRUE(owed->update([](OwedParts& p) { p.page = true; }));
    EXPECT_EQ(slurp(journal).find("future"), std::string::npos);
}

TEST_F(OwedTest, FailedWriteKeepsTheOldRecord) {
    const fs::path folder = dir.path() / "book";
    fs::create_directory(folder);
    auto owed = Owed::beside(folder / "quorvane.db");
    ASSERT_TRUE(owed->update([](OwedParts& p) { p.session = true; }));
    fs::remove_all(folder);  // the folder is gone: no write can succeed
    auto failed = owed->update([](OwedParts& p) { p.keys = true; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), "path");
    // The failed update is undone in memory as well, so what read returns never runs ahead of what
    // was saved.
    EXPECT_TRUE(owed->read().session);
    EXPECT_FALSE(owed->read().keys);
}

TEST_F(OwedTest, AnUnreadableFileIsKeptAndBlocksUpdatesUntilItReads) {
    // A directory under the journal's name makes the read fail whatever the user's permissions
    // are, where a file with its rights removed would still open for root.
    fs::create_directory(journal);  // exists, but reading it fails
    auto owed = Owed::beside(notebook);
    EXPECT_TRUE(owed->read().empty());
    // Writing now would replace a record nobody has read, so the update is refused.
    auto blocked = owed->update([](OwedParts& p) { p.page = true; });
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), "path");
    EXPECT_TRUE(fs::is_directory(journal));
    EXPECT_NE(log().find("owed_unreadable"), std::string::npos);

    fs::remove(journal);
    put(journal, R"({"session":true})");
    // The update tries the read again first, then adds page to the session mark it found.
    ASSERT_TRUE(owed->update([](OwedParts& p) { p.page = true; }));
    EXPECT_TRUE(owed->read().session);  // the record it finally read was kept
    EXPECT_TRUE(Owed::beside(notebook)->read().page);
}

TEST_F(OwedTest, UpdatesFromTwoThreadsEndWithTheFileEqualToMemory) {
    auto owed = Owed::beside(notebook);
    auto work = [&](const char* prefix) {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(owed->update(
                [&](OwedParts& p) { p.cut_off_forgets.push_back(prefix + std::to_string(i)); }));
    };
    std::thread a(work, "a"), b(work, "b");
    a.join();
    b.join();
    // 2 threads with 50 entries each make 100, so no update worked from a stale copy and lost the
    // other's entry.
    EXPECT_EQ(owed->read().cut_off_forgets.size(), 100u);
    EXPECT_EQ(Owed::beside(notebook)->read(), owed->read());
}

// A child rewrites the journal as fast as it can and is killed at moments
// the test does not choose; whatever the file holds then parses whole.
TEST_F(OwedTest, KillingAWriterNeverLeavesAPartialFile) {
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops until it is killed, so it never returns into the test framework.
        if (child == 0) {
            auto owed = Owed::beside(notebook);
            for (int i = 0;; ++i)
                (void)owed->update([&](OwedParts& p) {
                    // The list length runs from 1 to 40 and starts over, so a long record is
                    // followed by a short one. Overwriting in place would leave the tail of the
                    // longer text behind.
                    p.recordings_at_press.assign(static_cast<std::size_t>(i % 40) + 1,
                                                 "recording-" + std::to_string(i));
                });
        }
        // The delay grows from 500 to 13,800 microseconds over the 20 rounds, so the kill lands at
        // different points of the child's work.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // An early kill can come before the first write, and then there is no file to check.
        if (!fs::exists(journal)) continue;
        EXPECT_TRUE(parse_owed(slurp(journal))) << "round " << round;
    }
}

}  // namespace
