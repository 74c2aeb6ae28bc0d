/*
 * Checks the small files that carry the scheduler's memory across restarts: the last seen time,
 * the fired and armed keys, and the rows of date-only entries. A key pairs an entry id with a time
 * in milliseconds. FiredStore writes the files into one folder and reads them back, and text that
 * is malformed anywhere is refused as a whole. A set or table with nothing to keep removes its
 * file instead of leaving an empty one.
 */
#include "notifications/fired_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "notifications/scheduler.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications {
namespace {

using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;
namespace fs = std::filesystem;

// Sorts before kB as text, which fixes the order expected in the key file.
constexpr const char* kA = "0A000000-0000-4000-8000-000000000000";
constexpr const char* kB = "0B000000-0000-4000-8000-000000000000";

TEST(SeenFile, reads_one_integer_of_milliseconds_or_nothing) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ns;
    };
    // The file holds milliseconds and the result counts nanoseconds, so 999 becomes 999,000,000.
    // The largest signed 64-bit number is a valid integer but would overflow when multiplied by a
    // million, so it is refused.
    const Case cases[] = {
        {"0", 0},
        {"999", 999'000'000},
        {"-1", -1'000'000},
        {"abc", std::nullopt},
        {"1.5e12", std::nullopt},
        {"", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto seen = read_seen_text(c.text);
        // Fatal because the check below reads *c.ns, which holds a value only if both sides agree.
        ASSERT_EQ(seen.has_value(), c.ns.has_value()) << c.text;
        if (seen) {
            EXPECT_EQ(seen->time_since_epoch().count(), *c.ns) << c.text;
        }
    }
}

TEST(SeenFile, milliseconds_round_down_also_before_1970) {
    // One nanosecond before 1970 belongs to millisecond -1. Plain integer division would round
    // towards zero and give 0.
    EXPECT_EQ(millis_of(Instant(std::chrono::nanoseconds(-1))), -1);
    EXPECT_EQ(millis_of(Instant(std::chrono::nanoseconds(1'999'999))), 1);
}

TEST(KeyFile, lists_keys_by_id_then_time_and_refuses_any_malformed_key) {
    // Given out of order on purpose: the text lists kA before kB and, within kA, -3 before 9 as
    // numbers.
    const KeySet keys{{kB, 5}, {kA, 9}, {kA, -3}};
    EXPECT_EQ(keys_text(keys),
              std::string("[[\"") + kA + "\",-3],[\"" + kA + "\",9],[\"" + kB + "\",5]]");
    EXPECT_EQ(read_keys_text(keys_text(keys)), keys);
    // These cover the wrong number or type of parts, a fraction, a time one past the signed 64-bit
    // limit, an object instead of a list, and a second value after a valid list.
    for (const char* bad : {R"([["x",1,2]])", R"([["x"]])", R"([[1,"x"]])", R"([["x",1.5]])",
                            R"([["x",9223372036854775808]])", R"({"x":1})", R"([["x",1]] [])"})
        EXPECT_FALSE(read_keys_text(bad)) << bad;
}

class StateFiles : public ::testing::Test {
protected:
    TempFolder temp;
    FiredStore files = FiredStore::in(temp.path());
};

TEST_F(StateFiles, load_keeps_fired_keys_from_the_horizon_and_discards_a_malformed_file_whole) {
    // In hours, now is 100 and the horizon is 76. The key at hour 75 is dropped and the one at
    // hour 77 is kept.
    const Millis now = 100 * 3'600'000LL;
    const Millis horizon = now - 24 * 3'600'000LL;
    // The lowest possible horizon makes the save keep both keys, so it is the load that drops the
    // old one.
    files.save(KeySet{{kA, now - 25 * 3'600'000LL}, {kB, now - 23 * 3'600'000LL}}, INT64_MIN);
    KeySet fired;
    // Armed keys and rows start filled although neither has a file, to show that load replaces
    // what it is handed instead of adding to it.
    KeySet armed{{kA, 1}};
    date_only::Rows rows{{kA, {}}};
    files.load(horizon, fired, rows, armed);
    EXPECT_EQ(fired, (KeySet{{kB, now - 23 * 3'600'000LL}}));
    EXPECT_TRUE(armed.empty());
    EXPECT_TRUE(rows.empty());

    // The first key is well formed and only the second has a part too many, yet neither is kept.
    write_file(files.fired, std::string(R"([[")") + kA + R"(",5],[")" + kB + R"(",5,6]])");
    fired.clear();
    files.load(0, fired, rows, armed);
    EXPECT_TRUE(fired.empty());
}

TEST_F(StateFiles, empty_sets_and_rows_remove_their_files) {
    files.save(KeySet{{kA, 1}}, 0);
    files.save_armed(KeySet{{kA, 1}});
    FiredStore::save_date_only(files.date_only, date_only::Rows{{kA, {1, 2, 3, false}}});
    ASSERT_TRUE(fs::exists(files.fired) && fs::exists(files.armed) && fs::exists(files.date_only));
    files.save(KeySet{{kA, 1}}, 2);  // every key before the horizon
    files.save_armed({});
    FiredStore::save_date_only(files.date_only, {});
    EXPECT_FALSE(fs::exists(files.fired));
    EXPECT_FALSE(fs::exists(files.armed));
    EXPECT_FALSE(fs::exists(files.date_only));
}

TEST_F(StateFiles, date_only_rows_round_trip_and_need_all_four_keys) {
    const date_only::Rows rows{{kA, {-5, 1020, 7, true}}, {kB, {1, 0, 2, false}}};
    FiredStore::save_date_only(files.date_only, rows);
    EXPECT_EQ(date_only::read_rows_text(read_file(files.date_only)), rows);
    // An unknown key is ignored, but a missing "rang" or a negative minute count refuses the text.
    // Times may be negative, as the -5 above shows.
    EXPECT_EQ(date_only::read_rows_text(
                  R"({"x":{"sentinel_ms":1,"minutes":2,"ring_ms":3,"rang":true,"more":0}})"),
              (date_only::Rows{{"x", {1, 2, 3, true}}}));
    EXPECT_FALSE(date_only::read_rows_text(R"({"x":{"sentinel_ms":1,"minutes":2,"ring_ms":3}})"));
    EXPECT_FALSE(date_only::read_rows_text(
        R"({"x":{"sentinel_ms":1,"minutes":-2,"ring_ms":3,"rang":true}})"));
}

TEST_F(StateFiles, the_seen_file_is_written_as_bare_digits_and_read_by_beside) {
    files.save_seen(Instant(std::chrono::milliseconds(-1)));
    EXPECT_EQ(read_file(files.seen), "-1");
    auto scheduler = NotificationScheduler::beside(temp.path());
    EXPECT_EQ(scheduler.shared()->inner.seen, Instant(std::chrono::milliseconds(-1)));
    write_file(files.seen, "abc");
    // Unreadable text leaves the seen time without a value, not at zero, which would be a real
    // moment in 1970.
    EXPECT_FALSE(NotificationScheduler::beside(temp.path()).shared()->inner.seen);
}

TEST_F(StateFiles, files_are_private) {
    files.save_seen(Instant{});
    struct stat info {};
    ASSERT_EQ(::stat(files.seen.c_str(), &info), 0);
    // The mask strips the file type bits from the mode. What is left must be read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quorvane::notifications
