/*
 * Checks the upload side against a fake service on a real HTTP path, with a fixed noon as the
 * current time. The fixture records counts on past days, runs whole passes with flush_at and then
 * compares what the service received with what the counters still hold. Scripted answers steer a
 * pass into refusal, retry or verdicts by day. The UploadPieces tests call body, endpoint, payload
 * and reply_of_status directly, except for their last one, which belongs to the fixture and runs a
 * pass over an oversized file.
 */
#include "telemetry/upload.hpp"

#include <gtest/gtest.h>

#include <set>

#include "diag/log.hpp"
#include "service_fake.hpp"
#include "telemetry/telemetry.hpp"
#include "test_support/temp_folder.hpp"

using namespace quorvane::telemetry;
using quorvane::testing::ScriptedAnswer;
using quorvane::testing::ServiceFake;
using quorvane::testing::TempFolder;

namespace {

constexpr std::uint64_t kUploadDay = 86'400'000;
constexpr std::uint64_t kNow = 1'740'830'400'000ULL;  // 2025-03-01T12:00:00Z

// Counters holding one count on each of `days` finished days before kNow.
class UploadPass : public ::testing::Test {
protected:
    // Must stay ahead of counters, whose initializer uses the folder's path.
    TempFolder dir;
    // Without a delay each change is on disk when the call returns, and no writer thread outlives
    // a test.
    Telemetry counters = Telemetry::open(dir.path(), "1.0.2", "linux", std::nullopt);
    ServiceFake service;

    void count_days(int days, std::uint32_t times = 1) {
        for (int d = days; d >= 1; --d) {
            // Going d days back from noon lands on noon of that day, so d = 1 is 2025-02-28 and
            // today is never touched.
            for (std::uint32_t i = 0; i < times; ++i)
                counters.record_at(Cell::of("ask_clipped", "hit"),
                                   kNow - static_cast<std::uint64_t>(d) * kUploadDay);
        }
    }
    void pass(std::uint64_t now = kNow) {
        // The extra slashes make each pass also depend on endpoint trimming them.
        HttpUpload upload(endpoint(service.base() + "//"));
        counters.flush_at(now, upload);
    }
    std::size_t days_sent(std::size_t request) const {
        return service.requests("/telemetry").at(request).json()["days"].size();
    }
};

}  // namespace

TEST_F(UploadPass, twenty_days_go_out_as_fourteen_then_six_and_are_forgotten) {
    // Twenty days back from March 1 is 2025-02-09, the first day expected in the first request:
    // batches go oldest first.
    count_days(20);
    counters.record_at(Cell::of("ask_clipped", "hit"), kNow);  // today stays
    pass();
    const auto sent = service.requests("/telemetry");
    // Both requests belong to one pass. The 15-minute wait does not separate them, because it is
    // checked only when a pass starts.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(days_sent(0), 14u);
    EXPECT_EQ(days_sent(1), 6u);
    const auto first = sent[0].json();
    EXPECT_EQ(first["schema"], 2);
    EXPECT_EQ(first["platform"], "desktop");
    EXPECT_EQ(first["app_version"], "1.0.2");
    EXPECT_EQ(first["device_class"], "linux");
    EXPECT_EQ(first["days"][0]["day"], "2025-02-09");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // Only what the HTTP client adds by itself besides the content type.
    const std::set<std::string> client_own = {"host",         "accept",      "content-length",
                                              "content-type", "remote_addr", "remote_port",
                                              "local_addr",   "local_port"};
    // A header added to the upload fails here unless it is listed above.
    for (const auto& [name, value] : sent[0].headers)
        EXPECT_TRUE(client_own.contains(name)) << name << ": " << value;

    const auto left = counters.snapshot();
    ASSERT_EQ(left.days.size(), 1u);
    EXPECT_EQ(left.days.begin()->first, "2025-03-01");
    EXPECT_EQ(left.last_flush_ms, kNow);
    // The daily wait runs from the time given to the pass, and its end is inclusive: due one full
    // day later, not a millisecond sooner.
    EXPECT_FALSE(counters.due(kNow + kUploadDay - 1));
    EXPECT_TRUE(counters.due(kNow + kUploadDay));
}

TEST_F(UploadPass, a_refused_batch_is_dropped_and_the_next_still_goes) {
    count_days(20);
    // Refusal counts as an answer: the first fourteen days are removed, and the loop goes on to
    // the remaining six.
    service.script("/telemetry", ScriptedAnswer{413, "{}"});
    pass();
    EXPECT_EQ(service.requests("/telemetry").size(), 2u);
    EXPECT_TRUE(counters.snapshot().days.empty());
}

TEST_F(UploadPass, a_server_failure_keeps_everything_and_waits_fifteen_minutes) {
    count_days(3);
    service.script("/telemetry", ScriptedAnswer{500, "{}"});
    pass();
    EXPECT_EQ(service.requests("/telemetry").size(), 1u);
    EXPECT_EQ(counters.snapshot().days.size(), 3u);
    // A 500 is no answer, so the daily wait does not start and only the shorter wait between
    // attempts applies.
    EXPECT_EQ(counters.snapshot().last_flush_ms, 0u);
    EXPECT_FALSE(counters.due(kNow + 10 * 60'000));
    // Not due yet, so the pass returns before it posts and the request count stays at 1.
    pass(kNow + 10 * 60'000);
    EXPECT_EQ(service.requests("/telemetry").size(), 1u);
    EXPECT_TRUE(counters.due(kNow + 15 * 60'000));
    pass(kNow + 15 * 60'000);
    EXPECT_EQ(service.requests("/telemetry").size(), 2u);
    EXPECT_TRUE(counters.snapshot().days.empty());
}

TEST_F(UploadPass, counts_are_capped_and_only_answered_days_are_removed) {
    quorvane::testing::write_file(
        dir.path() / "telemetry.json",
        R"({"days":{"2025-02-27":{"ask_clipped":{"hit":1},"ask_route":{"semantic":25000}},)"
        R"("2025-02-28":{"ask_clipped":{"hit":1}}}})");
    // The fixture's counters were opened before this file existed, so they are replaced by ones
    // that read it.
    counters = Telemetry::open(dir.path(), "1.0.2", "linux", std::nullopt);
    // The answer names only one of the two days sent. The unnamed 2025-02-28 must stay for a later
    // pass.
    service.script("/telemetry", ScriptedAnswer{200, R"({"accepted":["2025-02-27"]})"});
    pass();
    const auto body = service.requests("/telemetry").at(0).json();
    EXPECT_EQ(body["days"][0]["counters"][1]["metric"], "ask_route");
    // The stored 25000 is cut to the cap in the request; index 1 is ask_route because metrics go
    // out in byte order.
    EXPECT_EQ(body["days"][0]["counters"][1]["count"], 10'000);
    const auto left = counters.snapshot();
    ASSERT_EQ(left.days.size(), 1u);
    EXPECT_EQ(left.days.begin()->first, "2025-02-28");
}

TEST_F(UploadPass, old_and_unlisted_days_are_removed_unsent) {
    // Its day key sorts before the cutoff 2025-01-02, so it is erased before batches are formed.
    counters.record_at(Cell::of("ask_clipped", "hit"),
                       kNow - 59 * kUploadDay);  // 2025-01-01: past the cut-off
    counters.record_at(Cell::of("ask_clipped", "hit"),
                       kNow - 58 * kUploadDay);  // 2025-01-02: kept and sent
    // record_at does not consult the allow list, so this count is stored; payload leaves it out,
    // and its day disappears without being sent.
    counters.record_at(Cell::of("gone_metric", "hit"), kNow - 5 * kUploadDay);
    pass();
    ASSERT_EQ(service.requests("/telemetry").size(), 1u);
    const auto body = service.requests("/telemetry")[0].json();
    ASSERT_EQ(body["days"].size(), 1u);
    EXPECT_EQ(body["days"][0]["day"], "2025-01-02");
    EXPECT_TRUE(counters.snapshot().days.empty());
}

TEST_F(UploadPass, nothing_goes_out_while_sharing_is_off) {
    count_days(2);
    counters.set_share(false);
    // Thirty days on, no waiting time can be what holds the upload back.
    pass(kNow + 30 * kUploadDay);
    EXPECT_TRUE(service.requests("/telemetry").empty());
}

TEST(UploadPieces, versions_endpoints_and_the_cell_limit) {
    // A version that does not fit the accepted form is sent as "0" instead of failing the upload.
    // The cases include a suffix, a fourth part, an empty part and an empty string.
    for (const char* bad : {"1.0.2-beta", "1.2.3.4", "1..2", "12345678.1234.123", ""}) {
        EXPECT_EQ(nlohmann::json::parse(body(bad, "linux", {}))["app_version"], "0") << bad;
    }
    EXPECT_EQ(nlohmann::json::parse(body("10.20.30", "linux", {}))["app_version"], "10.20.30");
    EXPECT_EQ(endpoint("https://a.example///"), "https://a.example/telemetry");
    EXPECT_EQ(endpoint("https://a.example"), "https://a.example/telemetry");

    // Fills each listed cell, which is more than one day may carry, then adds a zero count and an
    // unlisted bucket that must both be skipped.
    Days snap;
    for (const auto& [metric, buckets] : allowlist())
        for (const auto& bucket : buckets) snap["2025-03-01"][metric][bucket] = 1;
    snap["2025-03-01"]["ask_clipped"]["hit"] = 0;
    snap["2025-03-01"]["ask_confidence"]["unlisted"] = 1;
    // The second day is not in the snapshot, so it yields no entry at all instead of an empty one.
    const auto days = payload({"2025-03-01", "2025-03-02"}, snap);
    ASSERT_EQ(days.size(), 1u);
    ASSERT_EQ(days[0].counters.size(), 160u);
    // In order of metric, then bucket, the first 160 of those with a count.
    EXPECT_EQ(days[0].counters.front().metric, "ask_confidence");
    for (std::size_t i = 1; i < days[0].counters.size(); ++i) {
        const auto& a = days[0].counters[i - 1];
        const auto& b = days[0].counters[i];
        // Strictly rising pairs prove both the order and that no cell appears twice.
        EXPECT_LT(std::tie(a.metric, a.bucket), std::tie(b.metric, b.bucket));
        EXPECT_NE(b.bucket, "unlisted");
    }
}

TEST(UploadPieces, replies_by_status_and_body) {
    using Kind = UploadReply::Kind;
    struct Case {
        long status;
        const char* body;
        Kind kind;
    };
    // A success whose body cannot be read as verdicts counts as Accepted, so flush_at forgets the
    // batch instead of sending it again. An empty object is still Verdicts, with no day named. A
    // redirect is treated like a server failure: the days are kept.
    const Case cases[] = {
        {200,
         R"({"accepted":["2025-03-01"],"rejected":[{"day":"2025-02-28","reason":"x"}],"dropped":[{}]})",
         Kind::Verdicts},
        {204, "{}", Kind::Verdicts},
        {200, "not json", Kind::Accepted},
        {200, R"({"accepted":"2025-03-01"})", Kind::Accepted},
        {400, "", Kind::Refused},
        {422, "", Kind::Refused},
        {301, "", Kind::RetryLater},
        {503, "", Kind::RetryLater},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reply_of_status(c.status, c.body).kind, c.kind) << c.status << c.body;
    const auto v = reply_of_status(200, cases[0].body).verdicts;
    EXPECT_EQ(v.rejected, std::vector<std::string>{"2025-02-28"});
    // dropped is the number of entries in the list, whatever they contain.
    EXPECT_EQ(v.dropped, 1u);
}

TEST_F(UploadPass, a_body_over_the_limit_sends_fewer_days_at_a_time) {
    // Fourteen days of 84 coverage cells each: far more than one body holds.
    nlohmann::json days = nlohmann::json::object();
    // With 84 cells a day stays under the limit of 160, so it is the body size and not the cell
    // limit that shrinks the batch.
    for (int d = 1; d <= 14; ++d) {
        nlohmann::json metrics;
        for (const char* metric : {"ask_coverage_corpus", "ask_coverage_pool"})
            for (const auto& bucket : allowlist().at(metric)) metrics[metric][bucket] = 1;
        days[day_key(kNow - static_cast<std::uint64_t>(d) * kUploadDay)] = metrics;
    }
    quorvane::testing::write_file(dir.path() / "telemetry.json",
                                  nlohmann::json{{"days", days}}.dump());
    // Reopened so that the file just written is the one loaded.
    counters = Telemetry::open(dir.path(), "1.0.2", "linux", std::nullopt);
    pass();
    const auto sent = service.requests("/telemetry");
    ASSERT_GT(sent.size(), 1u);
    std::set<std::string> seen;
    for (const auto& request : sent) {
        EXPECT_LE(request.body.size(), kBodyMax);
        const auto body = request.json();
        // A failed insert would mean a day went out twice. Together with the total of 14 below,
        // this shows that days cut from one batch are sent in a later one.
        for (const auto& day : body["days"])
            EXPECT_TRUE(seen.insert(day["day"].get<std::string>()).second);
    }
    EXPECT_EQ(seen.size(), 14u);
    EXPECT_TRUE(counters.snapshot().days.empty());
}

namespace {

// An upload that tries to start a second pass while the first one waits
// for its answer.
struct ReentrantUpload : Upload {
    Telemetry* counters;
    Upload* inner;
    int posts = 0;
    UploadReply post(const std::string& request) override {
        ++posts;
        // Runs on the first pass's own thread, so it would hang if that pass held state_lock while
        // posting. It returns without posting: the first pass has already set the attempt time to
        // kNow, so nothing is due.
        counters->flush_at(kNow, *inner);
        return inner->post(request);
    }
};

}  // namespace

TEST_F(UploadPass, a_second_pass_never_runs_beside_the_first) {
    count_days(2);
    HttpUpload http(endpoint(service.base()));
    ReentrantUpload reentrant;
    reentrant.counters = &counters;
    reentrant.inner = &http;
    counters.flush_at(kNow, reentrant);
    EXPECT_EQ(reentrant.posts, 1);
    // Both passes share the same service, so a post by the nested one would show up here as a
    // second request.
    EXPECT_EQ(service.requests("/telemetry").size(), 1u);
}

TEST_F(UploadPass, a_rejected_day_is_removed_and_logged_once) {
    // The process log is installed once per test program; this test installs
    // it when no other did first, in a folder that outlives the test.
    static TempFolder* logs = new TempFolder();
    if (!quorvane::diag::installed())
        quorvane::diag::install(quorvane::diag::Log::start(logs->path(), std::nullopt, {}));
    count_days(2);
    // Only 2025-02-27 is named. A rejected day is removed like an accepted one, while 2025-02-28
    // got no verdict and stays.
    service.script("/telemetry",
                   ScriptedAnswer{200, R"({"rejected":[{"day":"2025-02-27","reason":"old"}]})"});
    pass();
    const auto left = counters.snapshot();
    ASSERT_EQ(left.days.size(), 1u);
    EXPECT_EQ(left.days.begin()->first, "2025-02-28");
    const auto log_file = quorvane::diag::installed()->folder() / "diagnostic.log";
    // The removal checks above have already run by now; only the log text goes unchecked.
    if (!std::filesystem::exists(log_file)) GTEST_SKIP() << "another test's log is installed";
    const std::string log = quorvane::testing::read_file(log_file);
    EXPECT_NE(log.find("WARN telemetry.server_refused run="), std::string::npos);
    EXPECT_NE(log.find(" rejected_days=1 dropped_cells=0"), std::string::npos);
}
