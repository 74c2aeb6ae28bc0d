/*
 * Checks the counting side: the commands that record and share, the choice of day and first-use
 * bucket, the allow list, and how the counters file is read and rewritten. The command tests go
 * through a dispatcher with a short write delay, so they wait for the file where a record caused
 * the write and read it directly where set_share did. The plain tests open Telemetry or call the
 * free functions themselves, with fixed times where the day matters.
 */
#include <gtest/gtest.h>

#include <thread>

#include "telemetry/cell.hpp"
#include "telemetry/commands.hpp"
#include "telemetry/persisted.hpp"
#include "telemetry/telemetry.hpp"
#include "test_support/eventually.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

using namespace quorvane::telemetry;
using quorvane::dispatch::testing::parsed;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDay = 86'400'000;
// Exactly midnight, so one millisecond less already belongs to the day before.
constexpr std::uint64_t kMarch1 = 1'740'787'200'000ULL;  // 2025-03-01T00:00:00Z

// Waits for a delayed write with a generous bound, never a fixed sleep.
std::string eventually(const fs::path& path, const std::string& wanted) {
    // The last text read is returned even when the wait runs out, so a failed comparison shows
    // what the file held.
    std::string text;
    (void)quorvane::testing::eventually([&] {
        std::error_code ec;
        if (fs::exists(path, ec)) text = read_file(path);
        return text == wanted;
    });
    return text;
}

// Runs commands against a Telemetry registered as managed state. The test keeps its own pointer to
// the same object and can look at the counters directly.
class CounterCommands : public quorvane::dispatch::testing::DispatchTest {
protected:
    TempFolder dir;
    std::shared_ptr<Telemetry> counters;

    void SetUp() override {
        counters = std::make_shared<Telemetry>(
            Telemetry::open(dir.path(), "1.0.2", "linux", std::chrono::milliseconds(100)));
        states.manage(counters);
        ASSERT_TRUE(register_commands(dispatcher));
    }
    // Expects the command itself to succeed; a false answer for an uncounted pair is still a
    // successful reply.
    nlohmann::json ok(const std::string& command, const std::string& payload = "{}") {
        auto sent = send(command, payload);
        EXPECT_TRUE(sent.reply.ok) << sent.reply.json;
        return parsed(sent.reply);
    }
};

}  // namespace

TEST_F(CounterCommands, a_listed_pair_is_counted_and_written_after_the_delay) {
    EXPECT_EQ(ok("telemetry_record", R"({"metric":"ask_route","bucket":"semantic"})"), true);
    // Unlisted buckets and metrics are answered with false, and the exact text below shows that
    // they left no trace in the file.
    EXPECT_EQ(ok("telemetry_record", R"({"metric":"ask_route","bucket":"x"})"), false);
    EXPECT_EQ(ok("telemetry_record", R"({"metric":"no_such_metric","bucket":"hit"})"), false);
    const std::string wanted =
        R"({"days":{")" + day_key(now_ms()) +
        R"(":{"ask_route":{"semantic":1}}},"lastFlushMs":0,"installedAtMs":null,"firstUsed":[]})";
    EXPECT_EQ(eventually(dir.path() / "telemetry.json", wanted), wanted);
    // A missing field, unlike an unlisted value, fails the command.
    EXPECT_FALSE(send("telemetry_record", R"({"metric":"ask_route"})").reply.ok);
}

TEST_F(CounterCommands, turning_sharing_off_empties_the_days_and_holds_after_a_restart) {
    ok("telemetry_record", R"({"metric":"ask_clipped","bucket":"hit"})");
    EXPECT_EQ(ok("telemetry_set_share", R"({"share":false})"),
              nlohmann::json::parse(R"({"share":false})"));
    EXPECT_EQ(read_file(dir.path() / "telemetry-opted-out"), "turned off by the user\n");
    // Read without waiting, because set_share writes before it returns. The delayed write still
    // pending from the first record cannot bring the count back: it serializes the state as it is
    // when it runs.
    EXPECT_EQ(read_file(dir.path() / "telemetry.json"),
              R"({"days":{},"lastFlushMs":0,"installedAtMs":null,"firstUsed":[]})");
    EXPECT_EQ(ok("telemetry_record", R"({"metric":"ask_clipped","bucket":"hit"})"), false);
    EXPECT_EQ(ok("telemetry_status"), nlohmann::json::parse(R"({"share":false})"));

    // A second handle on the same folder stands for the restart; it learns of the opt-out only
    // from the marker.
    auto again = Telemetry::open(dir.path(), "1.0.2", "linux", std::nullopt);
    EXPECT_FALSE(again.sharing());
    // Far past both waiting times, so only the sharing check can make this false.
    EXPECT_FALSE(again.due(now_ms() + 100 * kDay));

    EXPECT_EQ(ok("telemetry_set_share", R"({"share":true})"),
              nlohmann::json::parse(R"({"share":true})"));
    EXPECT_FALSE(fs::exists(dir.path() / "telemetry-opted-out"));
    EXPECT_EQ(ok("telemetry_record", R"({"metric":"ask_clipped","bucket":"hit"})"), true);
}

TEST_F(CounterCommands, an_opt_out_that_cannot_be_saved_still_keeps_sharing_off) {
    // A folder with something in it occupies the marker's path, so the marker file cannot be put
    // there and both attempts fail.
    fs::create_directories(dir.path() / "telemetry-opted-out" / "in-the-way");
    EXPECT_EQ(ok("telemetry_set_share", R"({"share":false})"),
              nlohmann::json::parse(R"({"share":false})"));
    EXPECT_EQ(ok("telemetry_record", R"({"metric":"ask_clipped","bucket":"hit"})"), false);
}

TEST_F(CounterCommands, first_use_counts_ask_and_voice_once_each) {
    // Unknown names are ignored without an error, and the match is case-sensitive: "Ask" does not
    // count.
    ok("telemetry_first_use", R"({"feature":"watch"})");
    ok("telemetry_first_use", R"({"feature":"Ask"})");
    EXPECT_TRUE(counters->snapshot().days.empty());
    ok("telemetry_first_use", R"({"feature":"ask"})");
    ok("telemetry_first_use", R"({"feature":"ask"})");
    const auto state = counters->snapshot();
    ASSERT_TRUE(state.installed_at_ms);
    EXPECT_EQ(state.first_used, (std::set<std::string>{"ask"}));
    // The second "ask" added nothing. The bucket is d0 because this first use also set the install
    // time.
    EXPECT_EQ(state.days.begin()->second.at("first_use").at("ask_d0"), 1u);
}

TEST(Counters, first_use_days_are_whole_days_since_the_first_first_use) {
    struct Case {
        std::uint64_t later;
        const char* bucket;
    };
    // The third case is 7 days and 23 hours, which rounds down to 7 and stays in d1_7; one hour
    // more makes 8 whole days and moves to d8_plus.
    for (const Case c :
         {Case{0, "voice_d0"}, Case{kDay, "voice_d1_7"}, Case{8 * kDay - 3'600'000, "voice_d1_7"},
          Case{8 * kDay, "voice_d8_plus"}}) {
        // Each case needs fresh counters, since a feature is counted only once per state.
        TempFolder dir;
        auto t = Telemetry::open(dir.path(), "1.0.2", "linux", std::nullopt);
        t.record_first_use_at(Feature::Ask, kMarch1);
        t.record_first_use_at(Feature::Voice, kMarch1 + c.later);
        const auto day = t.snapshot().days.at(day_key(kMarch1 + c.later));
        EXPECT_EQ(day.at("first_use").count(c.bucket), 1u) << c.bucket;
    }
}

TEST(Counters, days_are_utc_calendar_days) {
    EXPECT_EQ(day_key(kMarch1 - 1), "2025-02-28");
    EXPECT_EQ(day_key(kMarch1), "2025-03-01");
    EXPECT_EQ(day_key(0), "1970-01-01");
    // A time too large for a calendar date falls back to the epoch day instead of failing.
    EXPECT_EQ(day_key(~0ULL), "1970-01-01");
}

TEST(Counters, the_allow_list_holds_its_metrics_and_coverage_buckets) {
    // Exact sizes, so adding or removing a metric must be matched here.
    EXPECT_EQ(allowlist().size(), 45u);
    EXPECT_EQ(allowlist().at("ask_coverage_corpus").size(), 42u);
    EXPECT_TRUE(allowed("ask_coverage_pool", "empty_notebook_gt2000"));
    EXPECT_TRUE(allowed("readall_latency", "gt15s"));
    EXPECT_FALSE(allowed("readall_outcome", "insufficient"));
}

TEST(Counters, a_count_saturates_and_a_bad_file_starts_empty) {
    Days days;
    // The largest 32-bit value; one more would wrap to 0 without the saturation in bump.
    days["2025-03-01"]["ask_clipped"]["hit"] = 4'294'967'295u;
    bump(days, Cell::of("ask_clipped", "hit"), kMarch1);
    EXPECT_EQ(days["2025-03-01"]["ask_clipped"]["hit"], 4'294'967'295u);

    // The first count is one above the 32-bit maximum. Reading refuses it, whereas bump stops at
    // the limit.
    const char* bad[] = {
        R"({"days":{"2025-03-01":{"ask_clipped":{"hit":4294967296}}}})",
        R"({"days":{"2025-03-01":{"ask_clipped":{"hit":-1}}}})",
        R"({"days":{},"days":{}})",
        "not json",
        R"({"firstUsed":"ask"})",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_persisted(text)) << text;
    const auto kept = parse_persisted(R"({"lastFlushMs":5,"other":true})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->last_flush_ms, 5u);
    EXPECT_FALSE(kept->installed_at_ms);
}

TEST(Counters, opening_with_the_marker_drops_stored_days_at_once) {
    TempFolder dir;
    write_file(
        dir.path() / "telemetry.json",
        R"({"days":{"2025-03-01":{"ask_clipped":{"hit":3}}},"lastFlushMs":7,"installedAtMs":9,"firstUsed":["ask"]})");
    write_file(dir.path() / "telemetry-opted-out", "turned off by the user\n");
    // Uses the default two-second delay, yet the file is read at once: the rewrite has to happen
    // inside open. Only the days go; the upload time, install time and first uses stay.
    auto t = Telemetry::open(dir.path(), "1.0.2", "linux");
    EXPECT_FALSE(t.sharing());
    EXPECT_EQ(read_file(dir.path() / "telemetry.json"),
              R"({"days":{},"lastFlushMs":7,"installedAtMs":9,"firstUsed":["ask"]})");
}
