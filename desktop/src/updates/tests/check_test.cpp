/*
 * Runs the update check, the package download and the updater thread's schedule against a scripted
 * service, then looks at what each run leaves: the phase, the saved prefs, the stash folder, the
 * tray, the notices and the requests received. A test arranges the service's answers, calls
 * check_and_fetch (true for a background run, false for one the user asked for) and reads the
 * results. Phase, prefs and a stashed package carry over between runs on one harness, so the
 * tables build a fresh registry, sink and harness for each row. The schedule tests call
 * run_updater_loop instead, on a clock that moves only when the loop sleeps.
 */
#include <thread>

#include "test_support/eventually.hpp"
#include "updates/check.hpp"

#include <gtest/gtest.h>

#include "updates/tests/updater_harness.hpp"

namespace quorvane::updates {
namespace {

using quorvane::testing::DownloadAnswer;
namespace fs = std::filesystem;
using testing::package_of;
using testing::TestKey;
using testing::UpdaterHarness;

class UpdateCheck : public ::testing::Test {
protected:
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    // Built from references to the two members above, so it has to stay declared after them:
    // members are built in this order and destroyed in reverse.
    UpdaterHarness h{states, events};
};

TEST_F(UpdateCheck, no_update_gives_up_to_date_and_saves_last_checked) {
    // A fixed time lets the saved value be compared exactly.
    h.updates->use_clock([] { return std::int64_t{1'800'000'000'000}; });
    check_and_fetch(*h.app, false);
    EXPECT_EQ(h.updates->status().phase, Phase::up_to_date());
    EXPECT_EQ(h.updates->status().last_checked, 1'800'000'000'000);
    // A second Updates over the same data folder has none of the first one's memory, so a match
    // here proves the time reached the disk.
    Updates reread(h.folder.path() / "data", h.folder.path() / "elsewhere");
    EXPECT_EQ(reread.lock()->prefs.last_checked, 1'800'000'000'000);
    ASSERT_EQ(h.phases_of("checking").size(), 1u);
    const auto request = h.service.requests("/linux/latest.json").at(0);
    EXPECT_EQ(request.header("accept"), "application/json");
}

TEST_F(UpdateCheck, a_newer_version_is_downloaded_verified_stashed_and_offered) {
    // The notes carry leading blanks and a line break on purpose; the phase below must show them
    // trimmed.
    const std::string package = h.offer("1.0.3", std::nullopt, "  Faster search.\n");
    check_and_fetch(*h.app, true);
    EXPECT_EQ(h.updates->status().phase, Phase::ready("1.0.3", "Faster search."));
    EXPECT_EQ(h.updates->ready_version(), "1.0.3");
    const auto stashed = h.updates->lock()->ready->stashed;
    EXPECT_EQ(stashed.path, h.updates->stash_dir() / "1.0.3.bin");
    EXPECT_EQ(read_back(stashed).value(), package);
    EXPECT_TRUE(h.tray_offers_update());
    EXPECT_EQ(h.notices(), 1u);
    EXPECT_EQ(h.updates->lock()->prefs.told_about, "1.0.3");
    EXPECT_EQ(h.service.downloads().requests().size(), 1u);

    // Found again while it waits: no second download, no second notice.
    h.offer("1.0.3");
    check_and_fetch(*h.app, true);
    EXPECT_EQ(h.updates->status().phase.kind, Phase::Kind::Ready);
    EXPECT_EQ(h.service.downloads().requests().size(), 1u);
    EXPECT_EQ(h.notices(), 1u);
}

TEST_F(UpdateCheck, a_newer_release_replaces_the_waiting_one_and_deletes_its_file) {
    h.offer("1.0.3");
    check_and_fetch(*h.app, false);
    // The path is copied out now, because the second check replaces the ready entry it is read
    // from.
    const auto first = h.updates->lock()->ready->stashed.path;
    h.offer("1.1.0");
    check_and_fetch(*h.app, false);
    EXPECT_EQ(h.updates->ready_version(), "1.1.0") << h.updates->status().to_json().dump();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(h.updates->stash_dir() / "1.1.0.bin"));
    // A run the user asked for never posts the notice.
    EXPECT_EQ(h.notices(), 0u);
}

TEST_F(UpdateCheck,
       the_manifest_may_name_the_package_at_its_top_level_and_only_newer_versions_count) {
    // The harness runs as 1.0.2. An equal version is not newer, and a pre-release such as
    // 1.0.2-rc.1 sorts below 1.0.2 itself, so only the first row leads to a download.
    const struct {
        const char* version;
        Phase::Kind outcome;
    } cases[] = {{"1.0.3", Phase::Kind::Ready},
                 {"1.0.2", Phase::Kind::UpToDate},
                 {"0.9.9", Phase::Kind::UpToDate},
                 {"1.0.2-rc.1", Phase::Kind::UpToDate}};
    for (const auto& c : cases) {
        dispatch::StateRegistry s;
        dispatch::RecordingEventSink e;
        UpdaterHarness x(s, e);
        const std::string package = package_of(c.version);
        x.service.downloads().serve(UpdaterHarness::file_of(c.version), package);
        // A slow host: a pause before every piece.
        x.service.downloads().script(
            {DownloadAnswer::Kind::Honest, 0, 0, {}, std::chrono::milliseconds(20)});
        // Written by hand instead of by offer(), to put the address and the signature directly
        // beside the version.
        const nlohmann::json manifest = {
            {"version", c.version},
            {"url", x.service.base() + "/linux/packages/" + UpdaterHarness::file_of(c.version)},
            {"signature", x.key.manifest_signature(package, c.version)}};
        x.service.updates().script_manifest({200, manifest.dump()});
        check_and_fetch(*x.app, false);
        EXPECT_EQ(x.updates->status().phase.kind, c.outcome) << c.version;
        // Besides the phase, the request count shows that a version which is not newer is turned
        // down before its package is asked for.
        EXPECT_EQ(x.service.downloads().requests().size(),
                  c.outcome == Phase::Kind::Ready ? 1u : 0u)
            << c.version;
    }
}

TEST_F(UpdateCheck, progress_without_a_length_is_reported_per_mebibyte) {
    // 3u << 20 is 3,145,728 bytes, exactly three report steps of 1,048,576.
    h.offer("1.0.3", std::nullopt, std::nullopt, 3u << 20);
    h.service.downloads().script({DownloadAnswer::Kind::NoLength});
    check_and_fetch(*h.app, false);
    ASSERT_EQ(h.updates->status().phase.kind, Phase::Kind::Ready)
        << h.updates->status().to_json().dump();
    const auto downloading = h.phases_of("downloading");
    ASSERT_EQ(downloading.size(), 4u);  // the start, then 1, 2 and 3 MiB
    EXPECT_EQ(downloading[0]["received"], 0);
    for (const auto& p : downloading) EXPECT_TRUE(p["total"].is_null());
    // A piece can carry the count past a boundary before it is reported, so each entry is held to
    // a minimum: entry 2 must show at least 2 << 20 = 2,097,152 bytes.
    for (std::size_t i = 1; i < downloading.size(); ++i)
        EXPECT_GE(downloading[i]["received"].get<std::uint64_t>(), i << 20);
}

TEST_F(UpdateCheck, progress_with_a_length_is_reported_per_whole_percent) {
    h.offer("1.0.3", std::nullopt, std::nullopt, 2u << 20);
    check_and_fetch(*h.app, false);
    ASSERT_EQ(h.updates->status().phase.kind, Phase::Kind::Ready);
    const auto downloading = h.phases_of("downloading");
    ASSERT_GE(downloading.size(), 2u);
    // The start entry is taken off; whole percents run from 0 to 100, which leaves room for 101
    // more at most.
    EXPECT_LE(downloading.size() - 1, 101u);
    const auto& last = downloading.back();
    EXPECT_EQ(last["received"], last["total"]);
    // Entry 0 is the start and entry 1 may still be at zero percent, so the strict rise is asked
    // for from the pair (1, 2) on. With a total of 2,097,152 bytes, 16,384 received gives 0
    // percent and 32,768 gives 1, by integer division.
    for (std::size_t i = 2; i < downloading.size(); ++i)
        EXPECT_LT(downloading[i - 1]["received"].get<std::uint64_t>() * 100 /
                      last["total"].get<std::uint64_t>(),
                  downloading[i]["received"].get<std::uint64_t>() * 100 /
                      last["total"].get<std::uint64_t>());
}

TEST_F(UpdateCheck,
       every_bad_package_or_manifest_fails_the_command_and_leaves_a_background_run_quiet) {
    TestKey other;
    struct Case {
        const char* what;
        std::function<void(UpdaterHarness&)> arrange;
        // Only the beginning of the reason is compared, which lets a case leave out an ending that
        // may vary, as the truncated download does.
        std::string reason_start;
    };
    const std::vector<Case> cases = {
        {"a flipped byte",
         [](UpdaterHarness& x) {
             x.offer("1.0.3");
             x.service.downloads().script({DownloadAnswer::Kind::CorruptByte, 0, 100});
         },
         "the update's signature does not match it"},
        {"another key",
         [&other](UpdaterHarness& x) {
             // The bytes and the version are the right ones; only the key differs, so this reaches
             // the key test and no other can explain the refusal.
             x.offer("1.0.3", other.manifest_signature(package_of("1.0.3"), "1.0.3"));
         },
         "the update was signed with another key"},
        {"a signature of other bytes",
         [](UpdaterHarness& x) {
             // The right key and version over different bytes: the package itself has to be what
             // fails.
             x.offer("1.0.3", x.key.manifest_signature("other bytes", "1.0.3"));
         },
         "the update's signature does not match it"},
        {"a comment naming another version",
         [](UpdaterHarness& x) {
             // The right key over the right bytes, but signed as 1.0.1. Without the tie between
             // signature and version, a genuine signature made for one release could vouch for a
             // manifest that claims another.
             x.offer("1.0.3", x.key.manifest_signature(package_of("1.0.3"), "1.0.1"));
         },
         "the update's signature is for another version"},
        {"bad base64", [](UpdaterHarness& x) { x.offer("1.0.3", "not*base64"); },
         "the update's signature is malformed"},
        {"a 403",
         [](UpdaterHarness& x) {
             x.offer("1.0.3");
             x.service.downloads().script({DownloadAnswer::Kind::Status, 403});
         },
         "Download request failed with status: 403"},
        {"a truncated download",
         [](UpdaterHarness& x) {
             x.offer("1.0.3");
             x.service.downloads().script({DownloadAnswer::Kind::DropAfter, 0, 100});
         },
         "the update download"},
        {"a manifest that is not JSON",
         [](UpdaterHarness& x) {
             x.service.updates().script_manifest({200, "{"});
         },
         std::string(kNoValidManifest)},
        {"a manifest answered 500",
         [](UpdaterHarness& x) {
             x.service.updates().script_manifest({500, "{}"});
         },
         std::string(kNoValidManifest)},
    };
    for (const auto& c : cases) {
        // Each fault is run both ways because only the report differs: the user's run ends in a
        // failed phase with a reason, the background run goes back to idle. The checks after the
        // branch hold for both.
        for (bool background : {false, true}) {
            dispatch::StateRegistry s;
            dispatch::RecordingEventSink e;
            UpdaterHarness x(s, e);
            c.arrange(x);
            check_and_fetch(*x.app, background);
            const auto phase = x.updates->status().phase;
            if (background) {
                EXPECT_EQ(phase, Phase::idle()) << c.what;
            } else {
                EXPECT_EQ(phase.kind, Phase::Kind::Failed) << c.what;
                EXPECT_TRUE(phase.reason.starts_with(c.reason_start))
                    << c.what << ": " << phase.reason;
            }
            EXPECT_EQ(x.updates->ready_version(), std::nullopt) << c.what;
            EXPECT_FALSE(x.tray_offers_update()) << c.what;
            EXPECT_FALSE(fs::exists(x.updates->stash_dir() / "1.0.3.bin")) << c.what;
            // The flag has to be released on the failure paths as well; left set, it would make
            // every later background run return at once.
            EXPECT_FALSE(x.updates->checking.load());
        }
    }
}

TEST_F(UpdateCheck, a_failed_background_check_changes_neither_phase_nor_last_checked) {
    h.service.updates().script_manifest({503, "{}"});
    check_and_fetch(*h.app, true);
    EXPECT_EQ(h.updates->status().phase, Phase::idle());
    // A failed check does not count as a check, so the time stays unset.
    EXPECT_EQ(h.updates->status().last_checked, std::nullopt);
    // Not even "checking" is announced, so a page that is open sees nothing of a background run
    // that fails.
    EXPECT_TRUE(h.statuses().empty());
}

TEST_F(UpdateCheck, a_failed_background_download_falls_back_to_the_update_still_waiting) {
    h.offer("1.0.3");
    check_and_fetch(*h.app, false);
    h.offer("1.1.0");
    // The manifest for 1.1.0 is good and only its package fails, so the run has already decided to
    // replace 1.0.3 when it goes wrong.
    h.service.downloads().script({DownloadAnswer::Kind::Status, 500});
    check_and_fetch(*h.app, true);
    EXPECT_EQ(h.updates->status().phase, Phase::ready("1.0.3", std::nullopt));
    // The waiting file may be deleted only after the newer package is stashed; dropping it earlier
    // would leave the ready phase pointing at nothing.
    EXPECT_TRUE(fs::exists(h.updates->stash_dir() / "1.0.3.bin"));
}

TEST_F(UpdateCheck, the_notice_follows_popups_and_the_version_already_told) {
    // The version told about silences that version alone: with 1.0.3 on offer, "1.0.3" gives no
    // notice while "1.0.2" gives one.
    const struct {
        bool popups;
        std::optional<std::string> told;
        std::size_t notices;
    } cases[] = {
        {true, std::nullopt, 1}, {false, std::nullopt, 0}, {true, "1.0.3", 0}, {true, "1.0.2", 1}};
    for (const auto& c : cases) {
        dispatch::StateRegistry s;
        dispatch::RecordingEventSink e;
        UpdaterHarness x(s, e);
        {
            // The inner block ends the life of what lock() returned before check_and_fetch needs
            // the same state.
            auto inner = x.updates->lock();
            inner->prefs.popups = c.popups;
            inner->prefs.told_about = c.told;
        }
        x.offer("1.0.3");
        check_and_fetch(*x.app, true);
        EXPECT_EQ(x.updates->status().phase.kind, Phase::Kind::Ready);
        // The tray offers the update in every row; popups and the version told govern the notice
        // only.
        EXPECT_TRUE(x.tray_offers_update());
        EXPECT_EQ(x.notices(), c.notices) << c.popups << " " << c.told.value_or("-");
    }
    // Versions are compared as exact text: the trailing blank makes "1.0.3 " a different version
    // from the "1.0.3" already told, so it is announced.
    EXPECT_TRUE(should_tell({true, true, std::nullopt, "1.0.3"}, "1.0.3 "));
    EXPECT_FALSE(should_tell({true, true, std::nullopt, "1.0.3"}, "1.0.3"));
}

TEST_F(UpdateCheck, a_background_run_while_another_holds_the_flag_returns_at_once) {
    // Setting the flag by hand stands for a run in progress on another thread.
    h.updates->checking = true;
    check_and_fetch(*h.app, true);
    EXPECT_EQ(h.manifest_requests(), 0u);
    // The run that gave up must leave the flag alone, since it belongs to the other run; clearing
    // it would let a third run start beside that one.
    EXPECT_TRUE(h.updates->checking.load());
    h.updates->checking = false;
}

TEST_F(UpdateCheck, the_command_waits_for_a_background_download_then_finds_it_stashed) {
    h.offer("1.0.3", std::nullopt, std::nullopt, 1u << 20);
    h.offer("1.0.3", std::nullopt, std::nullopt, 1u << 20);  // the command's manifest
    // The pause before each piece stretches the download, so that the command below starts while
    // it is still going.
    h.service.downloads().script({DownloadAnswer::Kind::Honest, 0, 0, {}, std::chrono::milliseconds(20)});
    std::thread background([&] { check_and_fetch(*h.app, true); });
    // Once "downloading" has been announced, the background run holds the flag and the command has
    // something to wait for.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return !h.phases_of("downloading").empty(); }));
    check_and_fetch(*h.app, false);
    background.join();
    EXPECT_EQ(h.updates->status().phase.kind, Phase::Kind::Ready);
    // Two manifests but one package: the command asks the service again after its wait, then finds
    // that version already stashed.
    EXPECT_EQ(h.service.downloads().requests().size(), 1u);
    EXPECT_EQ(h.manifest_requests(), 2u);
    // The command showed "checking" only once the background run was over.
    const auto statuses = h.statuses();
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[statuses.size() - 3]["phase"]["kind"], "ready");
    EXPECT_EQ(statuses[statuses.size() - 2]["phase"]["kind"], "checking");
    EXPECT_EQ(statuses.back()["phase"]["kind"], "ready");
}

TEST_F(UpdateCheck, a_package_address_that_is_not_https_is_refused_outside_tests) {
    h.offer("1.0.3");
    Source strict = h.source();
    // The harness's source permits plain http, which its local service needs; taking that away
    // leaves the rule that applies outside tests.
    strict.plain_http = false;
    // The signature is a dummy, as the address is refused before it matters.
    Release release{"1.0.3", std::nullopt, h.service.base() + "/linux/packages/x", "s"};
    auto downloaded = download_release(strict, release, {});
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "the update's package address is not https");
    EXPECT_FALSE(check_for_release(strict));
    // The manifest address is held to the same rule, and the refusal comes before any request goes
    // out.
    EXPECT_EQ(h.manifest_requests(), 0u);
}

// The updater thread's schedule, on a clock of the test's own.
class FakeLoopClock final : public LoopClock {
public:
    FakeLoopClock(std::int64_t start, int ticks, std::function<void()> after_tick)
        : now_(start), ticks_(ticks), after_tick_(std::move(after_tick)) {}
    std::int64_t now_ms() override { return now_; }
    // Time moves by exactly the length asked for, without waiting. The first call comes before any
    // tick, so it records nothing; each later call means that a tick has just finished. With 8
    // ticks, calls 1 to 8 advance the clock, and call 9 records the eighth tick and returns false,
    // which ends the loop.
    bool sleep(std::chrono::milliseconds length) override {
        if (slept_++ > 0) after_tick_();
        if (slept_ > ticks_) return false;
        now_ += length.count();
        return true;
    }
    // Public so that a test can hand the same time to Updates through use_clock.
    std::int64_t now_;

private:
    int ticks_;
    int slept_ = 0;
    std::function<void()> after_tick_;
};

TEST_F(UpdateCheck, the_thread_checks_thirty_seconds_after_start_and_a_failure_waits_an_hour) {
    const std::int64_t start = 1'800'000'000'000;
    for (int i = 0; i < 8; ++i) h.service.updates().script_manifest({500, "{}"});
    std::vector<std::size_t> seen;
    FakeLoopClock clock(start, 8, [&] { seen.push_back(h.manifest_requests()); });
    // Updates and the loop must read one clock, because the loop's decision to check weighs the
    // current time against times that Updates keeps.
    h.updates->use_clock([&clock] { return clock.now_; });
    run_updater_loop(*h.app, clock);
    // Ticks at 30 s, 630 s, ... 3630 s, 4230 s: the failed check at 30 s is
    // tried again only once an hour has passed.
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(h.updates->status().last_checked, std::nullopt);
    EXPECT_EQ(h.updates->status().phase, Phase::idle());
}

TEST_F(UpdateCheck, the_thread_follows_auto_check_and_last_checked) {
    const std::int64_t start = 1'800'000'000'000;
    // After a check a minute before the start, its age is 3,090 s on the sixth tick (at 3,030 s)
    // and 3,690 s on the seventh, so the hour passes between them. A last check 86,400,000 ms
    // ahead, a full day, counts as due at once; otherwise a clock set back would hold off checks
    // until it caught up.
    const struct {
        const char* what;
        bool auto_check;
        std::optional<std::int64_t> last_checked;
        std::vector<std::size_t> seen;
    } cases[] = {
        {"autoCheck off", false, std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"first launch", true, std::nullopt, {1, 1, 1, 1, 1, 1, 2, 2}},
        {"checked a minute ago", true, start - 60'000, {0, 0, 0, 0, 0, 0, 1, 1}},
        {"a clock set back", true, start + 86'400'000, {1, 1, 1, 1, 1, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        dispatch::StateRegistry s;
        dispatch::RecordingEventSink e;
        UpdaterHarness x(s, e);
        {
            auto inner = x.updates->lock();
            inner->prefs.auto_check = c.auto_check;
            inner->prefs.last_checked = c.last_checked;
        }
        std::vector<std::size_t> seen;
        FakeLoopClock clock(start, 8, [&] { seen.push_back(x.manifest_requests()); });
        x.updates->use_clock([&clock] { return clock.now_; });
        run_updater_loop(*x.app, clock);
        EXPECT_EQ(seen, c.seen) << c.what;
    }
}

}  // namespace
}  // namespace quorvane::updates
