/*
 * Pins down the state that Updates keeps, without a network or a window: what construction reads
 * and wipes, how preferences survive a save, which version a copy reports and how phases turn into
 * JSON. Each test builds its own Updates on temporary folders and checks both the object and the
 * files it leaves. Values are changed through lock(), whose guard has to be gone before status(),
 * resting() or ready_version() runs, since these take the same mutex. JSON is compared as text, so
 * key order and explicit nulls are part of what is checked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "diag/log.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"
#include "app_context/context.hpp"
#include "updates/updates.hpp"

namespace quorvane::updates {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string, so a missing file fails a comparison instead of throwing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(UpdatePrefs, no_file_gives_the_defaults_and_creation_writes_none) {
    TempFolder data;
    Updates updates(data.path(), data.path());
    // No executable is given, so the version and "updatesItself" come from the test program's own
    // path, which the text below expects to lie outside an install root.
    const auto status = updates.status();
    EXPECT_TRUE(status.auto_check);
    EXPECT_TRUE(status.popups);
    EXPECT_EQ(status.last_checked, std::nullopt);
    EXPECT_EQ(updates.lock()->prefs.told_about, std::nullopt);
    EXPECT_FALSE(fs::exists(data.path() / kPrefsFile));
    EXPECT_EQ(
        status.to_json().dump(),
        R"({"version":"1.0.2","phase":{"kind":"idle"},"lastChecked":null,"autoCheck":true,"popups":true,"updatesItself":false})");
}

// Two rules meet here: an absent key takes its own default, while one bad value discards the good
// ones beside it. So {"autoCheck":false,"lastChecked":1.5} gives auto_check true again, not false.
TEST(UpdatePrefs, files_read_key_by_key_and_any_fault_gives_every_default) {
    const Prefs defaults;
    struct Case {
        const char* text;
        Prefs expected;
    };
    // The expected values are in the order auto_check, popups, last_checked, told_about. A
    // negative time is accepted, but 9223372036854775808 is one more than a signed 64-bit integer
    // holds. A key given twice, a text cut short and a byte that isn't valid UTF-8 also count as
    // faults.
    const Case cases[] = {
        {R"({"autoCheck":false})", {false, true, std::nullopt, std::nullopt}},
        {R"({"popups":false,"lastChecked":1700000000123,"toldAbout":"1.2.0","extra":[1]})",
         {true, false, 1700000000123, "1.2.0"}},
        {R"({"lastChecked":-5,"toldAbout":null})", {true, true, -5, std::nullopt}},
        {R"({"autoCheck":false,"lastChecked":1.5})", defaults},
        {R"({"autoCheck":false,"popups":true,"popups":false})", defaults},
        {R"({"autoCheck":"no"})", defaults},
        {R"({"lastChecked":9223372036854775808})", defaults},
        {R"({"toldAbout":7})", defaults},
        {R"([true])", defaults},
        {"{\"autoCheck\":false", defaults},
        {"{\"toldAbout\":\"\xff\"}", defaults},
    };
    for (const auto& c : cases) {
        TempFolder data;
        write_file(data.path() / kPrefsFile, c.text);
        Updates updates(data.path(), data.path());
        EXPECT_EQ(updates.lock()->prefs, c.expected) << c.text;
        // A file that was read is left as it was.
        EXPECT_EQ(read_text(data.path() / kPrefsFile), c.text);
    }
}

TEST(UpdatePrefs, a_save_writes_the_four_keys_compactly_in_order_and_drops_unknown_ones) {
    TempFolder data;
    write_file(data.path() / kPrefsFile, R"({"unknown":1,"popups":true})");
    Updates updates(data.path(), data.path());
    // The guard is a temporary that dies at the end of this statement, so `prefs` is a free copy
    // and the lock is not held during the save.
    Prefs prefs = updates.lock()->prefs;
    prefs.popups = false;
    ASSERT_TRUE(updates.save(prefs));
    EXPECT_EQ(read_text(data.path() / kPrefsFile),
              R"({"autoCheck":true,"popups":false,"lastChecked":null,"toldAbout":null})");
    // save() writes just what it is handed and leaves the values in `updates` alone, which is why
    // a second Updates has to read the file back below.
    prefs.last_checked = 42;
    prefs.told_about = "2.0.0-rc.1";
    ASSERT_TRUE(updates.save(prefs));
    EXPECT_EQ(read_text(data.path() / kPrefsFile),
              R"({"autoCheck":true,"popups":false,"lastChecked":42,"toldAbout":"2.0.0-rc.1"})");
    // What was saved reads back the same.
    Updates again(data.path(), data.path());
    EXPECT_EQ(again.lock()->prefs, prefs);
}

// The diagnostic log's text; the program's log, installed here when no test
// of this process installed one.
std::string diagnostic_log() {
    // Static, so that the folder stays in place between calls and tests while the log keeps
    // writing to it. If another test installed a log first, that log's folder is read instead.
    static TempFolder log_folder;
    if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    return read_text(diag::installed()->folder() / "diagnostic.log");
}

TEST(UpdatePrefs, a_save_into_a_folder_that_cannot_be_made_keeps_the_values_in_memory) {
    (void)diagnostic_log();
    TempFolder data;
    // A plain file takes the place of the data folder, so no settings file can be created beneath
    // it. Construction still succeeds and gives the defaults.
    write_file(data.path() / "blocked", "a file where the folder would be");
    Updates updates(data.path() / "blocked", data.path());
    Prefs copy;
    {
        // The inner block ends the guard's life before status() is called below. The mutex is not
        // recursive, so calling it with the guard alive would lock it twice on one thread.
        auto inner = updates.lock();
        inner->prefs.auto_check = false;
        copy = inner->prefs;
    }
    EXPECT_FALSE(updates.save(copy));
    // The change was made in memory before the save and a failed save doesn't roll it back, so the
    // choice holds for the rest of the run.
    EXPECT_FALSE(updates.status().auto_check);
    EXPECT_FALSE(fs::exists(data.path() / "blocked" / kPrefsFile));
    // The text is polled because a warning may reach the file some time after save() has returned.
    EXPECT_TRUE(quorvane::testing::eventually([] {
        const std::string log = diagnostic_log();
        return log.find("settings_werent_saved") != std::string::npos && log.find("updates") != std::string::npos;
    }));
}

TEST(UpdateState, creation_wipes_a_stash_left_by_an_earlier_run) {
    TempFolder data, cache;
    fs::create_directories(cache.path() / kStashFolder);
    write_file(cache.path() / kStashFolder / "1.9.0.bin", "an old package");
    // A folder within the stash makes sure that the wipe is recursive and not just a removal of
    // files.
    fs::create_directories(cache.path() / kStashFolder / "inner");
    // A settings save killed before its rename.
    write_file(data.path() / kPrefsFile, R"({"autoCheck":false})");
    // The cut-off text says true where the finished file says false, so auto_check being false
    // below shows that the finished file was the one read.
    write_file(data.path() / "update-settings.tmp", R"({"autoCheck":tr)");
    Updates updates(data.path(), cache.path());
    EXPECT_FALSE(fs::exists(cache.path() / kStashFolder));
    EXPECT_FALSE(fs::exists(data.path() / "update-settings.tmp"));
    EXPECT_FALSE(updates.status().auto_check);
    EXPECT_EQ(updates.stash_dir(), cache.path() / kStashFolder);
    EXPECT_EQ(updates.status().phase, Phase::idle());
}

// An installed copy is the version its package names, not the one compiled
// into the program file it shares with other versions; anything else falls
// back on the compiled one.
TEST(UpdateState, the_running_version_is_the_installed_packages_when_it_reads) {
    struct Case {
        const char* what;
        bool installed;                     // versions/<v>/bin/quorvane with "current"
        std::optional<std::string> file;  // the VERSION file's text
        std::string expected;             // empty: the compiled version
    };
    // The folder is called 1.0.3 in all cases, so the 2.0.0-rc.1 case shows that the VERSION text
    // decides and not the folder's name. Line ends after the version are dropped. In the last case
    // 9.9.9 is a good version but is ignored, because without "current" the folder is no install
    // root.
    const Case cases[] = {
        {"installed, VERSION reads", true, "1.0.3\n", "1.0.3"},
        {"installed, pre-release", true, "2.0.0-rc.1\r\n", "2.0.0-rc.1"},
        {"installed, no VERSION", true, std::nullopt, ""},
        {"installed, VERSION not a version", true, "latest\n", ""},
        {"installed, VERSION empty", true, "", ""},
        {"a build folder", false, "9.9.9\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path version = folder.path() / "root" / "versions" / "1.0.3";
        fs::create_directories(version / "bin");
        write_file(version / "bin" / "quorvane", "#!/bin/sh\n");
        if (c.file) write_file(version / "VERSION", *c.file);
        // The link's target is relative to the root that holds it, so it leads to
        // root/versions/1.0.3.
        if (c.installed) fs::create_symlink("versions/1.0.3", folder.path() / "root" / "current");
        Updates updates(folder.path() / "data", folder.path() / "cache");
        updates.use_executable(version / "bin" / "quorvane");
        const std::string expected =
            c.expected.empty() ? std::string(app_context::compiled_version()) : c.expected;
        EXPECT_EQ(updates.running_version(), expected);
        EXPECT_EQ(updates.status().version, expected);
        // No source was given, so source() builds one and puts the running version in it; all
        // three answers have to agree.
        EXPECT_EQ(updates.source().running_version, expected);
    }
}

TEST(UpdateState, resting_shows_a_waiting_update_as_ready_with_trimmed_notes) {
    TempFolder data;
    Updates updates(data.path(), data.path());
    // With nothing waiting, the phase passed in comes back unchanged.
    EXPECT_EQ(updates.resting(Phase::up_to_date()), Phase::up_to_date());
    EXPECT_EQ(updates.ready_version(), std::nullopt);
    const struct {
        std::optional<std::string> notes;
        std::optional<std::string> shown;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {" \n\t\u3000", std::nullopt},
        {"\n  Faster search.\n\n", "Faster search."},
    };
    for (const auto& c : cases) {
        // resting() uses just the stashed version and the release's notes, so the stash's other
        // fields can stay empty. The guard ends with this statement, before resting() locks again.
        updates.lock()->ready =
            Waiting{Release{"1.3.0", c.notes, "https://x/p", "sig"}, Stashed{"1.3.0", {}, {}}};
        EXPECT_EQ(updates.resting(Phase::up_to_date()), Phase::ready("1.3.0", c.shown));
        // A waiting update also hides a failure: after a later check fails, the pages still see
        // "ready". Notes of nothing but white space, the wide U+3000 included, become null.
        EXPECT_EQ(updates.resting(Phase::failed("x")), Phase::ready("1.3.0", c.shown));
    }
    EXPECT_EQ(updates.ready_version(), "1.3.0");
}

TEST(UpdateState, every_phase_writes_its_keys_in_order) {
    const struct {
        Phase phase;
        const char* json;
    } cases[] = {
        {Phase::idle(), R"({"kind":"idle"})"},
        {Phase::checking(), R"({"kind":"checking"})"},
        {Phase::up_to_date(), R"({"kind":"upToDate"})"},
        {Phase::downloading("1.1.0", 5, std::nullopt),
         R"({"kind":"downloading","version":"1.1.0","received":5,"total":null})"},
        {Phase::downloading("1.1.0", 5, 10),
         R"({"kind":"downloading","version":"1.1.0","received":5,"total":10})"},
        {Phase::ready("1.1.0", std::nullopt), R"({"kind":"ready","version":"1.1.0","notes":null})"},
        {Phase::ready("1.1.0", "n"), R"({"kind":"ready","version":"1.1.0","notes":"n"})"},
        {Phase::installing("1.1.0"), R"({"kind":"installing","version":"1.1.0"})"},
        {Phase::failed("why"), R"({"kind":"failed","reason":"why"})"},
    };
    // An unknown total and absent notes are written as null, so a page finds the same keys for a
    // kind each time.
    for (const auto& c : cases) EXPECT_EQ(c.phase.to_json().dump(), c.json);
}

}  // namespace
}  // namespace quorvane::updates
