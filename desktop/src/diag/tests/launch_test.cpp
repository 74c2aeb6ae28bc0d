/*
 * Tests how a new launch learns about the one before it. previous_run works on log text alone and
 * reports the last run's id, its start, its last line and whether it ended cleanly. The crash
 * report functions look at a folder and choose files by name and modification time.
 */
#include "diag/launch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "test_support/temp_folder.hpp"

using namespace quorvane::diag::launch;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

namespace {

// Each case puts its tail after this line, so the run in question is aaaa0001, and an exit record
// counts only with that id.
const char* kStart = "2026-07-11T09:30:05.123Z INFO app.start run=aaaa0001 version=1.0.2\n";

}  // namespace

TEST(PreviousRun, tells_clean_and_unclean_endings_apart) {
    struct Case {
        std::string tail;
        bool clean;
    };
    const Case cases[] = {
        {"", false},
        {"2026-07-11T09:40:00.000Z INFO app.exit run=aaaa0001 cause=quit\n", true},
        {"2026-07-11T09:40:00.000Z INFO app.exit run=aaaa0001\n"
         "2026-07-11T09:40:01.000Z INFO app.quit_taken_back run=aaaa0001\n", false},
        {"2026-07-11T09:40:00.000Z INFO app.exit run=bbbb0002\n", false},
        // a continued start line after rotation does not begin a new run
        {"2026-07-11T09:35:00.000Z INFO app.start run=aaaa0001 version=1.0.2 continued=1\n"
         "2026-07-11T09:40:00.000Z INFO app.exit run=aaaa0001\n", true},
    };
    // In the third case the exit is followed by app.quit_taken_back, which makes the ending
    // unclean again; in the fourth the exit belongs to bbbb0002 and proves nothing about aaaa0001.
    for (const Case& c : cases) {
        const auto p = previous_run(std::string(kStart) + c.tail);
        ASSERT_TRUE(p) << c.tail;
        EXPECT_EQ(p->clean, c.clean) << c.tail;
        EXPECT_EQ(p->run_id, "aaaa0001");
        EXPECT_EQ(p->start, "2026-07-11T09:30:05.123Z");
        EXPECT_EQ(p->start_ms, 1'783'762'205'123ULL);
    }
    // Without a start record there is no run to describe, so the result is empty rather than an
    // unclean run.
    EXPECT_FALSE(previous_run(""));
    EXPECT_FALSE(previous_run("no records here\nnor here"));
}

TEST(PreviousRun, last_line_at_is_the_last_well_formed_line_and_partial_lines_are_skipped) {
    // The text breaks off inside a third stamp, as after a crash in the middle of a write, so the
    // 09:31 line is the last that counts.
    const auto p = previous_run(std::string(kStart) +
                                "2026-07-11T09:31:00.000Z WARN x.y run=aaaa0001\n2026-07-11T09:32:00.0");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->last_line_at, "2026-07-11T09:31:00.000Z");
}

TEST(CrashReports, names_our_newest_ten_since_the_start_oldest_first) {
    TempFolder dir;
    for (int i = 0; i < 12; ++i) {
        const auto path = dir.path() / ("quorvane-crash-" + std::to_string(100 + i) + ".crash");
        write_file(path, "x");
        // File times are in seconds while the bound passed to crash_reports is in milliseconds,
        // hence its three extra zeros.
        struct utimbuf times {2'000'000'000 + i, 2'000'000'000 + i};
        ::utime(path.c_str(), &times);
    }
    write_file(dir.path() / "other-app.crash", "x");
    write_file(dir.path() / "Quor Vane_2.ips", "x");
    struct utimbuf old_times {1'000'000'000, 1'000'000'000};
    ::utime((dir.path() / "Quor Vane_2.ips").c_str(), &old_times);

    const auto names = crash_reports(dir.path(), 2'000'000'000'000ULL);
    ASSERT_EQ(names.size(), 10u);
    // Twelve files pass the bound and the cap of ten drops the two oldest, 100 and 101.
    EXPECT_EQ(names.front(), "quorvane-crash-102.crash");
    EXPECT_EQ(names.back(), "quorvane-crash-111.crash");
    // With a bound of 0 and no cap, the twelve files and the old Quor Vane_2.ips are found;
    // other-app.crash still is not.
    EXPECT_EQ(crash_report_files(dir.path(), 0).size(), 13u);
    EXPECT_TRUE(ours("Quor-Vane Helper.crash"));
    EXPECT_FALSE(ours("other.crash"));
}
