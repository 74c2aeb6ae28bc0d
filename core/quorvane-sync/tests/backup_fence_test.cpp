// The fence over the in-memory relay: the relay service cannot be made to
// switch the host's session in the middle of a work, so the fake stands in
// for it and counts the calls that reach it.
#include "backup/fence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "fake_relay.hpp"
#include "quorvane_sync/wire/drive_error.hpp"

namespace quorvane_sync::testing {
namespace {

using backup::BackupRefusal;
using backup::Session;
using backup::SessionCell;
using backup::fence::FencedRelay;
using relay::DriveError;
using relay::RelayError;
using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;

constexpr const char* kA = "0A0A0A0A-0000-4000-8000-00000000000A";
constexpr const char* kB = "0B0B0B0B-0000-4000-8000-00000000000B";

Session signed_in(const char* account, const char* provider = "apple") {
    return Session::signed_in(*AccountId::parse(account), provider, std::string("a•••@example.com"));
}

Session not_said() { return Session{}; }

std::optional<BackupRefusal> refusal_of(const DriveError& error) {
    const auto* local = error.get_if<DriveError::Local>();
    if (!local) return std::nullopt;
    const auto* refused = local->error.get_if<SyncError::NotBackupAccount>();
    if (!refused) return std::nullopt;
    return refused->refusal;
}

struct FenceCase {
    const char* what;
    Session admitted;
    // The cell's holder set just before the call of that index; index 3 is
    // after the last call.
    std::map<int, Session> cell_before;
    const char* calls;  // per call: 'p' passed to the relay, 'r' refused
    std::optional<BackupRefusal> refusal;  // none: the work's own result
};

TEST(Fence, a_session_change_refuses_every_later_call_and_replaces_the_works_result) {
    const FenceCase cases[] = {
        {"another account before the first call", signed_in(kA), {{0, signed_in(kB)}}, "rrr",
         BackupRefusal::OtherAccount},
        {"the host has not said throughout", not_said(), {}, "ppp", std::nullopt},
        {"signed out after the last call", signed_in(kA), {{3, Session::signed_out()}}, "ppp", std::nullopt},
        {"another account and back between calls", signed_in(kA), {{1, signed_in(kB)}, {2, signed_in(kA)}}, "prr",
         BackupRefusal::OtherAccount},
        {"signed out between calls", signed_in(kA), {{1, Session::signed_out()}}, "prr", BackupRefusal::SignedOut},
        {"the host forgot who is signed in", signed_in(kA), {{2, not_said()}}, "ppr", BackupRefusal::SessionUnknown},
        {"someone signed in while signed out", Session::signed_out(), {{0, signed_in(kA)}}, "rrr",
         BackupRefusal::OtherAccount},
        {"the same account with other facts", signed_in(kA), {{0, signed_in(kA, "google")}}, "ppp", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        FakeRelay fake(clock.source());
        const auto account = fake.account(kA);
        auto cell = std::make_shared<SessionCell>();
        cell->set(c.admitted);

        std::string seen;
        std::optional<RelayError> first_failure;
        const auto outcome = backup::fence::fenced(
            account, cell, c.admitted, [&](const relay::SyncRelay& fence) -> quorvane_support::Result<int, DriveError> {
                for (int call = 0; call < 3; ++call) {
                    if (const auto next = c.cell_before.find(call); next != c.cell_before.end()) cell->set(next->second);
                    const auto answer = fence.state();
                    seen += answer ? 'p' : 'r';
                    if (!answer && !first_failure) first_failure = answer.error();
                }
                if (const auto after = c.cell_before.find(3); after != c.cell_before.end()) cell->set(after->second);
                if (first_failure) return quorvane_support::fail(DriveError(*first_failure));
                return 42;
            });

        EXPECT_EQ(seen, c.calls);
        EXPECT_EQ(fake.calls(kA), static_cast<std::uint64_t>(std::count(seen.begin(), seen.end(), 'p')))
            << "a refused call never reaches the relay";
        if (c.refusal) {
            ASSERT_TRUE(first_failure);
            EXPECT_EQ(first_failure->kind, RelayError::Kind::Unauthorized) << "what the work itself saw";
            ASSERT_FALSE(outcome);
            EXPECT_EQ(refusal_of(outcome.error()), c.refusal) << outcome.error().debug();
        } else {
            ASSERT_TRUE(outcome) << outcome.error().debug();
            EXPECT_EQ(*outcome, 42);
        }
    }
}

TEST(Fence, the_inner_relays_failure_passes_unchanged_and_records_nothing) {
    ManualClock clock;
    FakeRelay fake(clock.source());
    const auto account = fake.account(kA);
    auto cell = std::make_shared<SessionCell>();
    cell->set(signed_in(kA));
    const auto outcome = backup::fence::fenced(
        account, cell, signed_in(kA), [&](const FencedRelay& fence) -> quorvane_support::Result<bool, DriveError> {
            const auto pushed = fence.push(relay::PushRequest{relay::RelayDeviceId{"nobody"}, {}, {}});
            EXPECT_FALSE(pushed);
            EXPECT_TRUE(fence.pass());
            EXPECT_FALSE(fence.refusal());
            if (!pushed) return quorvane_support::fail(DriveError(pushed.error()));
            return true;
        });
    ASSERT_FALSE(outcome);
    const auto* relay_error = outcome.error().get_if<DriveError::Relay>();
    ASSERT_TRUE(relay_error) << outcome.error().debug();
    EXPECT_EQ(relay_error->error.kind, RelayError::Kind::UnknownDevice);
}

// The cell switched by another thread while the work keeps calling: the calls
// that reach the relay are exactly those before the switch was seen, every one
// after is refused, and the work's success is replaced by the refusal.
TEST(Fence, a_switch_from_another_thread_mid_work_refuses_every_later_call) {
    ManualClock clock;
    FakeRelay fake(clock.source());
    const auto account = fake.account(kA);
    auto cell = std::make_shared<SessionCell>();
    cell->set(signed_in(kA));

    // The switcher waits for the first call, signs B in, waits until the work
    // has been refused, and signs A back in; the work calls on meanwhile, and
    // on after that. A work that has called long without seeing the switch
    // waits for it, so a slow switcher does not fail the test.
    std::mutex lock;
    std::condition_variable changed;
    bool first_call_done = false;
    bool switched = false;
    bool refused_once = false;
    bool back_to_a = false;
    std::thread switcher([&] {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return first_call_done; });
        hold.unlock();
        cell->set(signed_in(kB));
        hold.lock();
        switched = true;
        changed.notify_all();
        changed.wait(hold, [&] { return refused_once; });
        cell->set(signed_in(kA));
        back_to_a = true;
        changed.notify_all();
    });

    std::vector<bool> passed;
    constexpr std::size_t kRefusalsWanted = 20;
    constexpr std::size_t kSpinCalls = 100'000;
    const auto outcome = backup::fence::fenced(
        account, cell, signed_in(kA), [&](const FencedRelay& fence) -> quorvane_support::Result<int, DriveError> {
            std::size_t refused = 0;
            bool saw_switch = false;
            while (refused < kRefusalsWanted) {
                const auto answer = fence.state();
                passed.push_back(answer.has_value());
                if (passed.size() == 1) {
                    std::lock_guard hold(lock);
                    first_call_done = true;
                    changed.notify_all();
                }
                if (answer) {
                    if (saw_switch) {
                        ADD_FAILURE() << "a call passed after the switch";
                        break;
                    }
                    if (passed.size() >= kSpinCalls) {
                        std::unique_lock hold(lock);
                        changed.wait(hold, [&] { return switched; });
                        saw_switch = true;
                    }
                    continue;
                }
                EXPECT_EQ(answer.error().kind, RelayError::Kind::Unauthorized);
                if (++refused == 1) {
                    std::unique_lock hold(lock);
                    refused_once = true;
                    changed.notify_all();
                    changed.wait(hold, [&] { return back_to_a; });
                }
            }
            return 7;
        });
    switcher.join();

    const auto first_refused = std::find(passed.begin(), passed.end(), false);
    ASSERT_NE(first_refused, passed.begin()) << "the first call was made before the switch";
    EXPECT_TRUE(std::none_of(first_refused, passed.end(), [](bool ok) { return ok; }))
        << "a call passed after a refusal";
    EXPECT_EQ(fake.calls(kA), static_cast<std::uint64_t>(first_refused - passed.begin()));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(refusal_of(outcome.error()), BackupRefusal::OtherAccount) << outcome.error().debug();
}

}  // namespace
}  // namespace quorvane_sync::testing
