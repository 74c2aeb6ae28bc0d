/*
 * Drives the log through real files in a temporary folder and reads them back as lines. Log::start
 * writes an app.start record first, so a test's own records begin at the second line of a fresh
 * file. Tests that depend on time use write_at with invented times, and those about rotation use
 * start_with_cap with a cap of a few hundred bytes. Together they fix the record's shape, the
 * limit on bursts, rotation, the deletion of data and the report on a run that ended badly.
 */
#include "diag/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <vector>

#include "diag/sys.hpp"
#include "test_support/temp_folder.hpp"

using namespace quorvane::diag;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

namespace {

// A last line without a newline is returned too, while a closing newline adds no empty line, so
// the size is the number of records.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts lines, not occurrences: a line holding the needle twice adds one.
int count_containing(const std::vector<std::string>& lines, const std::string& needle) {
    int n = 0;
    for (const auto& l : lines) n += l.find(needle) != std::string::npos;
    return n;
}

constexpr std::uint64_t kMinute = 60'000;
// Integer division drops the part minute: 1'780'000'000'000 becomes 1'779'999'960'000. Offsets
// below kMinute therefore stay within one clock minute.
constexpr std::uint64_t kT0 = 1'780'000'000'000ULL / kMinute * kMinute;  // a whole minute

}  // namespace

TEST(Log, lines_have_the_record_shape_and_quote_unsafe_text) {
    TempFolder dir;
    auto log = Log::start(dir.path(), std::nullopt, sys::header("en-US"));
    log->write(Level::Warn, "sync", "step", {{"n", Value::count(3)}, {"s", Value::signed_(-2)},
                                             {"ok", Value::flag(true)}, {"w", Value::word("a/b:c_d-e.f")}});
    log->write(Level::Error, "sync", "text",
               {{"e", Value::error("a b")}, {"q", Value::error("x=\"y\"\\")}, {"u", Value::error("")},
                {"c", Value::error("caf\xC3\xA9")}});
    const auto lines = lines_of(dir.path() / "diagnostic.log");
    ASSERT_EQ(lines.size(), 3u);
    const std::regex shape(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (INFO|WARN|ERROR) [a-z_]+\.[a-z_0-9]+ run=[0-9a-f]{8}( \S+=\S+)*$)");
    EXPECT_TRUE(std::regex_match(lines[1], shape)) << lines[1];
    EXPECT_NE(lines[0].find("INFO app.start run="), std::string::npos);
    EXPECT_NE(lines[1].find(" n=3 s=-2 ok=true w=a/b:c_d-e.f"), std::string::npos);
    // Two steps shape q: redaction replaces the quoted y with an ellipsis, then the log's own
    // quoting escapes the quotes and the backslash. The value c is quoted because é is not ASCII,
    // but its bytes stay as they are.
    EXPECT_NE(lines[2].find(R"( e="a b" q="x=\"…\"\\" u="" c="café")"), std::string::npos) << lines[2];
}

TEST(Log, a_burst_of_one_kind_is_limited_per_minute_and_summarised) {
    TempFolder dir;
    auto log = Log::start(dir.path(), std::nullopt, {});
    // The limit is 20 records per area and name in a minute, so 25 ticks leave 5 to report and 22
    // tocks leave 2. The app.quit_requested records are exempt and all 30 appear.
    for (int i = 0; i < 25; ++i) log->write_at(kT0 + 10, Level::Info, "sync", "tick", {});
    for (int i = 0; i < 22; ++i) log->write_at(kT0 + 20, Level::Info, "sync", "tock", {});
    for (int i = 0; i < 30; ++i) log->write_at(kT0 + 30, Level::Info, "app", "quit_requested", {});
    // Nothing reports the dropped records until a record of a later minute arrives. This one comes
    // 59'990 ms after the first tick, so a window of 60 seconds counted from that tick would fail
    // here.
    log->write_at(kT0 + kMinute, Level::Info, "sync", "next", {});
    const auto lines = lines_of(dir.path() / "diagnostic.log");
    EXPECT_EQ(count_containing(lines, "sync.tick"), 20);
    EXPECT_EQ(count_containing(lines, "sync.tock"), 20);
    EXPECT_EQ(count_containing(lines, "app.quit_requested"), 30);
    const auto n = lines.size();
    ASSERT_GE(n, 3u);
    EXPECT_NE(lines[n - 3].find("WARN diag.suppressed run="), std::string::npos);
    EXPECT_NE(lines[n - 3].find("area=sync name=tick count=5"), std::string::npos);
    EXPECT_NE(lines[n - 2].find("area=sync name=tock count=2"), std::string::npos);
    EXPECT_NE(lines[n - 1].find("sync.next"), std::string::npos);
    // The summary carries the time of the record that opened the new minute.
    EXPECT_EQ(lines[n - 3].substr(0, 24), lines[n - 1].substr(0, 24));
}

TEST(Log, rotation_keeps_three_files_and_continues_the_start_line) {
    TempFolder dir;
    auto log = Log::start_with_cap(dir.path(), std::nullopt, {}, 400);
    // One record a minute keeps the burst limit out of play. Forty lines of about 55 bytes come to
    // some 2'200, more than three files of 400 can hold.
    for (int i = 0; i < 40; ++i) {
        log->write_at(kT0 + static_cast<std::uint64_t>(i) * kMinute, Level::Info, "t", "fill",
                      {{"i", Value::count(static_cast<std::uint64_t>(i))}});
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "diagnostic.1.log"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "diagnostic.2.log"));
    const auto current = lines_of(dir.path() / "diagnostic.log");
    ASSERT_FALSE(current.empty());
    EXPECT_NE(current[0].find("app.start"), std::string::npos);
    // Each new file repeats the start record, marked continued=1, so the current log still names
    // its run after the original line has been rotated away.
    EXPECT_NE(current[0].find(" continued=1"), std::string::npos);
    EXPECT_LE(std::filesystem::file_size(dir.path() / "diagnostic.log"), 400u);

    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "diagnostic.log").c_str(), &st), 0);
    // Only the owner may read or write the log, and that must also hold for a file created by
    // rotation.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Log, a_symlink_planted_at_the_log_path_leaves_its_target_untouched) {
    TempFolder dir;
    const auto target = dir.path() / "target.txt";
    write_file(target, "precious\n");
    const auto current = dir.path() / "diagnostic.log";
    std::filesystem::create_symlink(target, current);
    {
        // The inner block destroys the log before the final checks, so they see what it left on
        // disk.
        auto log = Log::start_with_cap(dir.path(), std::nullopt, {}, 400);
        for (int i = 0; i < 40; ++i)
            log->write_at(kT0 + static_cast<std::uint64_t>(i) * kMinute, Level::Info, "t", "fill", {});
        // symlink_status looks at the link itself, where status would follow it to target.txt. The
        // forty writes must neither follow the link nor replace it.
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(current)));
        // Emptying the logs removes the link itself and starts a plain file.
        log->data_deleted("now");
    }
    EXPECT_EQ(read_file(target), "precious\n");
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(current)));
    EXPECT_NE(read_file(current).find("app.data_deleted"), std::string::npos);
}

TEST(Log, the_first_line_of_an_empty_file_is_written_even_past_the_cap) {
    TempFolder dir;
    // The start line alone is longer than the 64-byte cap. Rotating an empty file would gain no
    // room, so the line is written and no diagnostic.1.log appears.
    auto log = Log::start_with_cap(dir.path(), std::nullopt,
                                   {{"long", Value::error(std::string(150, 'x'))}}, 64);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "diagnostic.1.log"));
    EXPECT_NE(read_file(dir.path() / "diagnostic.log").find("app.start"), std::string::npos);
}

TEST(Log, data_deleted_leaves_only_the_continued_start_and_its_record) {
    TempFolder dir;
    auto log = Log::start_with_cap(dir.path(), std::nullopt, {}, 300);
    // Twenty records are as many as one minute admits, and at over 50 bytes each they pass the
    // 300-byte cap several times, so there are rotated files to delete.
    for (int i = 0; i < 20; ++i) log->write(Level::Info, "t", "fill", {{"i", Value::count(1)}});
    log->data_deleted("now");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "diagnostic.1.log"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "diagnostic.2.log"));
    const auto lines = lines_of(dir.path() / "diagnostic.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("app.start"), std::string::npos);
    EXPECT_NE(lines[0].find(" continued=1"), std::string::npos);
    EXPECT_NE(lines[1].find("INFO app.data_deleted run=" + log->run_id() + " when=now"), std::string::npos);
}

TEST(Log, changed_writes_only_when_the_state_differs) {
    TempFolder dir;
    auto log = Log::start(dir.path(), std::nullopt, {});
    // The first state is always news; the repeated one is dropped, which leaves two records after
    // the start line.
    log->changed("sync", "status", "on", {});
    log->changed("sync", "status", "on", {});
    log->changed("sync", "status", "off", {});
    const auto lines = lines_of(dir.path() / "diagnostic.log");
    ASSERT_EQ(count_containing(lines, "sync.status"), 2);
    EXPECT_NE(lines[1].find(" state=on"), std::string::npos);
    EXPECT_NE(lines[2].find(" state=off"), std::string::npos);
}

TEST(Log, start_completes_a_torn_last_line_and_reports_the_unclean_run) {
    TempFolder dir;
    write_file(dir.path() / "diagnostic.log",
               "2026-07-11T09:30:05.123Z INFO app.start run=0000abcd version=1\n"
               "2026-07-11T09:31:00.000Z INFO sync.x run=0000abcd\n2026-07-11T09:32");
    auto log = Log::start(dir.path(), std::nullopt, {});
    const auto lines = lines_of(dir.path() / "diagnostic.log");
    // Three old lines, the torn one now closed with a newline, then the new start record and the
    // warning. Without that newline the start record would run on from the torn stamp.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "2026-07-11T09:32");
    EXPECT_NE(lines[3].find("INFO app.start"), std::string::npos);
    // The warning comes after the new start record but describes run 0000abcd. Its last_line_at is
    // the 09:31 stamp, since the torn line is not well formed.
    EXPECT_NE(lines[4].find("WARN app.previous_run_ended_unexpectedly run=" + log->run_id() +
                            " prev_run=0000abcd prev_start=2026-07-11T09:30:05.123Z"
                            " last_line_at=2026-07-11T09:31:00.000Z crash_reports=0 names=\"\""),
              std::string::npos)
        << lines[4];
}

TEST(Log, timestamps_are_24_characters_even_out_of_range) {
    EXPECT_EQ(timestamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(timestamp(1'783'762'205'123ULL), "2026-07-11T09:30:05.123Z");
    EXPECT_EQ(timestamp(253'402'300'799'999ULL), "9999-12-31T23:59:59.999Z");
    // One millisecond past the year 9999 would need a fifth digit, so zeros of the same width
    // stand in and the columns of a line never shift.
    EXPECT_EQ(timestamp(253'402'300'800'000ULL), "0000-00-00T00:00:00.000Z");
    EXPECT_EQ(timestamp(~0ULL), "0000-00-00T00:00:00.000Z");
}

TEST(Log, a_write_from_inside_a_write_is_dropped) {
    WritingScope outer;
    ASSERT_TRUE(outer.entered());
    // The outer scope already holds this thread, so the nested one is refused; it is refused
    // rather than made to wait, since a thread waiting for itself would never go on.
    WritingScope inner;
    EXPECT_FALSE(inner.entered());
    EXPECT_TRUE(writing_on_this_thread());
}
