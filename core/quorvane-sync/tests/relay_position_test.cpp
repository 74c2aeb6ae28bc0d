/*
 * Exercises the checks that tell whether a relay still holds what this device read up to its
 * cursor, plus the helpers that read the stored cursor, the pending delete and the hold after a
 * merge back. The fixture creates a fresh store and a fake relay account whose log holds twelve
 * ops, then routes pulls through a wrapper that can replace the relay's answer. Tests put a cursor
 * op or token in the store, script the pull if needed, run the check, and look at the verdict, the
 * requests recorded and what the store holds afterwards. Position 10 is the usual probe, so the
 * read under test starts from 9 with a limit of one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_relay.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

using relay::CursorCheck;

constexpr const char* kPositionAccount = "0F1E2D3C-4B5A-4968-8776-655443322110";
constexpr std::uint64_t kDayMs = 86'400'000;

// The relay with one pull answered by the test instead.
class PullScripted : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // While this is empty, pulls go through to the wrapped relay, so a test can switch between
    // scripted and real answers by assigning or clearing it.
    std::function<relay::RelayResult<relay::PullResponse>(const relay::PullRequest&)> on_pull;
    // Mutable because pull is const. A request is recorded before it is answered, so refused pulls
    // are listed too, and an empty list proves the check never asked.
    mutable std::vector<relay::PullRequest> asked;
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& r) const override {
        asked.push_back(r);
        return on_pull ? on_pull(r) : inner().pull(r);
    }
};

// Gives each n from 0 to 255 its own id: the cast to one byte makes larger values wrap, so 256
// would collide with 0. The same n always yields the same id, which lets tests rebuild the id they
// expect.
crypto::envelope::Idem position_idem(int n) {
    crypto::envelope::Idem idem{};
    idem[0] = static_cast<std::uint8_t>(n);
    idem[15] = 0xA5;
    return idem;
}

relay::SealedOp position_sealed(int n) { return relay::SealedOp{std::vector<std::uint8_t>(48, static_cast<std::uint8_t>(n)), position_idem(n)}; }

class PositionChecks : public NotebookFile {
protected:
    // The steps build on each other: the connection is used once the base fixture is set up, and
    // the device must be registered before the push that names it.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        ok(engine::Engine::install_with(conn(), device(1).text(), std::make_shared<backup::SessionCell>()));
        // The log holds ops 1..12, pushed by another device.
        other_ = *account_.register_device(std::vector<std::uint8_t>{1, 2, 3});
        // Pushed in order as the log's first ops, op n lands at position n. Tests rely on this
        // when they expect position_idem(10) at position 10; another push placed before this one
        // would shift every expected id.
        std::vector<relay::SealedOp> ops;
        for (int n = 1; n <= 12; ++n) ops.push_back(position_sealed(n));
        ASSERT_TRUE(account_.push({other_, ops, {}}));
        scripted_.on_pull = nullptr;
    }
    void stored_cursor_op(std::uint64_t position, int idem) {
        ok(store::cursor::set_cursor_op(conn(), store::cursor::CursorOp{position, position_idem(idem)}));
    }
    // Generation is fixed at 2, so scripted replies carry generation 2 as well. Only the position
    // and the force flag vary between tests.
    quorvane_support::Result<CursorCheck, relay::DriveError> check(std::uint64_t position, bool force) {
        return relay::check_cursor_op(conn(), scripted_, other_, 2, position, force);
    }
    // Throws instead of asserting because gtest's ASSERT macros need a function that returns void.
    // The exception fails the test and carries the error's debug text.
    static CursorCheck ok_check(quorvane_support::Result<CursorCheck, relay::DriveError> outcome) {
        if (!outcome) throw std::runtime_error(outcome.error().debug());
        return std::move(outcome).value();
    }
    // A verdict other than Behind becomes a marker string, so a comparison with the expected text
    // fails with a readable message instead of dereferencing null.
    static std::string behind_text(const quorvane_support::Result<CursorCheck, relay::DriveError>& outcome) {
        EXPECT_TRUE(outcome) << outcome.error().debug();
        if (!outcome) return {};
        const auto* behind = outcome->get_if<CursorCheck::Behind>();
        return behind ? behind->text : std::string("(not behind)");
    }
    // The one-op read at the cursor is answered with `ids` ending at `end`;
    // a read below the cursor (the confirmation of a verdict) is answered by
    // a log that agrees with it: the pushed ops up to 9, more after them
    // unless the script serves nothing at all.
    void serve(std::vector<int> ids, std::uint64_t end, bool has_more = false) {
        scripted_.on_pull = [this, ids, end, has_more](const relay::PullRequest& r) -> relay::RelayResult<relay::PullResponse> {
            // For a check at 10, the one-op read has limit 1 and cursor 9, so it skips this branch
            // and gets the scripted page. A larger limit or a lower cursor marks a confirming
            // read.
            if (r.limit > 1 || r.cursor.position < 9) {
                const std::uint64_t upto = 9;
                if (r.cursor.position >= upto) return relay::PullResponse{{}, r.cursor, !ids.empty() || has_more, false};
                // The limit is clipped so that the page never passes 9: from 4 with a limit of
                // 100, it asks for 5 ops. The subtraction cannot wrap, since positions of 9 and
                // above have already returned.
                auto below = account_.pull(relay::PullRequest{
                    r.device, r.wait, relay::Cursor{0, r.cursor.position},
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(r.limit, upto - r.cursor.position))});
                if (!below) return below;
                // The account was asked with generation 0, so the reply is restamped to match the
                // generation the check works in.
                below->cursor.generation = 2;
                if (below->cursor.position >= upto) below->has_more = !ids.empty() || has_more;
                return below;
            }
            relay::PullResponse page;
            for (int id : ids) page.ops.push_back(position_sealed(id));
            page.cursor = relay::Cursor{2, end};
            page.has_more = has_more;
            return page;
        };
    }

    // Members are initialised in declaration order and each initialiser uses an earlier member, so
    // the clock, relay, account and wrapper must stay in this sequence.
    ManualClock clock_;
    FakeRelay fake_{clock_.source()};
    FakeAccountRelay account_ = fake_.account(kPositionAccount);
    PullScripted scripted_{account_};
    relay::RelayDeviceId other_;
};

TEST_F(PositionChecks, merged_to_reads_the_stored_token) {
    EXPECT_EQ(ok(relay::merged_to(conn())), (relay::Cursor{0, 0})) << "the empty token";
    ok(store::cursor::set_cursor(conn(), "3:1250"));
    EXPECT_EQ(ok(relay::merged_to(conn())), (relay::Cursor{3, 1250}));
    // One token has a generation but no numeric position, the other has no separator at all. Both
    // must give the same corruption error rather than fall back to position zero.
    for (const char* token : {"3:x", "abc"}) {
        ok(store::cursor::set_cursor(conn(), token));
        const auto parsed = relay::merged_to(conn());
        ASSERT_FALSE(parsed) << token;
        EXPECT_EQ(parsed.error().message(), SyncError::corrupt("sync_state.cursor is not a relay cursor").message());
    }
    // With the row gone the error is NotInstalled, distinct from the corrupt token that was stored
    // just before.
    exec("DELETE FROM \"sync_state\"");
    ASSERT_FALSE(relay::merged_to(conn()));
    EXPECT_TRUE(relay::merged_to(conn()).error().is<SyncError::NotInstalled>());
}

TEST_F(PositionChecks, position_zero_and_an_unstored_unforced_position_ask_nothing) {
    EXPECT_TRUE(ok_check(check(0, true)).is<CursorCheck::Fine>());
    // The stored op is at 7, so there is nothing to compare at 10, and without force the check
    // ends before any pull.
    stored_cursor_op(7, 7);
    EXPECT_TRUE(ok_check(check(10, false)).is<CursorCheck::Fine>());
    EXPECT_TRUE(scripted_.asked.empty());
}

TEST_F(PositionChecks, a_forced_check_records_the_op_found_at_the_position) {
    EXPECT_TRUE(ok_check(check(10, true)).is<CursorCheck::Fine>());
    ASSERT_EQ(scripted_.asked.size(), 1u);
    // A pull returns what follows its cursor, so reading the op at 10 means starting from 9.
    EXPECT_EQ(scripted_.asked[0].cursor, (relay::Cursor{2, 9}));
    EXPECT_EQ(scripted_.asked[0].limit, 1u);
    EXPECT_FALSE(scripted_.asked[0].wait);
    EXPECT_EQ(ok(store::cursor::cursor_op(conn())), (store::cursor::CursorOp{10, position_idem(10)}));
    // The next check compares with it: the real relay still holds it.
    EXPECT_TRUE(ok_check(check(10, false)).is<CursorCheck::Fine>());
}

TEST_F(PositionChecks, a_relay_that_lost_the_op_read_at_the_cursor_is_behind) {
    struct Case {
        const char* what;
        std::vector<int> served;
        std::uint64_t end;
        const char* text;
    };
    // Each case answers the read from 9 differently: a foreign op at the same position, a gap that
    // jumps to 12, and an empty page that stays at 9 with nothing more promised.
    const Case cases[] = {
        {"another op at 10", {99}, 10, "the op it holds at 10 is not the one this device read there"},
        {"10 gone, 12 next", {12}, 12, "it no longer holds the op this device read at 10, and serves 12 next"},
        {"nothing from 9 on", {}, 9, "it no longer holds the op this device read at 10, nor any above it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stored_cursor_op(10, 10);
        serve(c.served, c.end);
        EXPECT_EQ(behind_text(check(10, true)), c.text);
        EXPECT_EQ(behind_text(check(10, false)), c.text) << "stored here, so checked unforced too";
        // Had the forced check stored op 99 in the first case, the unforced one would have found a
        // match and reported Fine.
        EXPECT_EQ(ok(store::cursor::cursor_op(conn())), (store::cursor::CursorOp{10, position_idem(10)}))
            << "a failed check keeps the stored op";
    }
}

TEST_F(PositionChecks, answers_that_say_nothing_or_cannot_be_right) {
    stored_cursor_op(10, 10);
    serve({1, 2}, 11);
    EXPECT_TRUE(ok_check(check(10, true)).is<CursorCheck::Fine>()) << "more than asked for proves nothing";

    struct Case {
        std::vector<int> served;
        std::uint64_t end;
        bool has_more;
        const char* text;
    };
    // These pages contradict themselves, so they must surface as a relay error and not as a Behind
    // verdict. The first returns an op without moving the cursor past 9; the second ends below
    // where the read began.
    const Case malformed[] = {
        {{10}, 9, false, "the relay's read of the op at 10, from 9, ends at 9 with 1 op(s)"},
        {{}, 8, false, "the relay's read of the op at 10, from 9, ends at 8 with 0 op(s)"},
        // Nothing served yet more promised: not a log that lost op 10.
        {{}, 9, true, "the relay's read of the op at 10, from 9, ends at 9 with 0 op(s)"},
        // Nothing served, the cursor moved on as if op 10 had been.
        {{}, 10, false, "the relay's read of the op at 10, from 9, ends at 10 with 0 op(s)"},
    };
    for (const auto& c : malformed) {
        serve(c.served, c.end, c.has_more);
        const auto outcome = check(10, true);
        ASSERT_FALSE(outcome) << c.text;
        const auto* failure = outcome.error().get_if<relay::DriveError::Relay>();
        ASSERT_NE(failure, nullptr) << outcome.error().debug();
        EXPECT_EQ(failure->error, RelayError::malformed(c.text));
    }
}

TEST_F(PositionChecks, refusals_of_the_one_op_read) {
    stored_cursor_op(10, 10);
    // The error is captured by value because the stored function runs after this lambda has
    // returned. Each call replaces the previous refusal.
    const auto refusing = [&](RelayError error) {
        scripted_.on_pull = [error](const relay::PullRequest&) -> relay::RelayResult<relay::PullResponse> {
            return quorvane_support::fail(error);
        };
    };
    // The kind of refusal decides the outcome: a gone cursor is no evidence against the relay, an
    // unknown device means Lost, and a rate limit is passed on as an error without a verdict.
    refusing(RelayError::of(RelayError::Kind::CursorGone));
    EXPECT_TRUE(ok_check(check(10, true)).is<CursorCheck::Fine>());
    refusing(RelayError::of(RelayError::Kind::UnknownDevice));
    EXPECT_TRUE(ok_check(check(10, true)).is<CursorCheck::Lost>());
    refusing(RelayError::of(RelayError::Kind::RateLimited));
    const auto failed = check(10, true);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().is<relay::DriveError::Relay>());
    EXPECT_EQ(failed.error().get_if<relay::DriveError::Relay>()->error.kind, RelayError::Kind::RateLimited);
    // The real relay, asked with a handle it never gave.
    scripted_.on_pull = nullptr;
    EXPECT_TRUE(ok_check(relay::check_cursor_op(conn(), scripted_, relay::RelayDeviceId{"nobody"}, 2, 10, true))
                    .is<CursorCheck::Lost>());
}

TEST_F(PositionChecks, a_delete_is_pulled_back_once_the_cursor_reaches_its_head) {
    struct Case {
        const char* cursor;
        std::uint64_t head;
        bool waiting;
    };
    // A delete waits while the cursor's position is below its head: 10 against 12 waits, 12
    // against 12 does not. The empty token counts as position 0, so it waits for head 1 but not
    // for head 0.
    const Case cases[] = {{"2:10", 12, true}, {"2:12", 12, false}, {"2:13", 12, false}, {"", 0, false}, {"", 1, true}};
    for (const auto& c : cases) {
        // Head 0 is never written below, so without this reset the fourth case would still see 12
        // from the one before and report a waiting delete.
        exec("UPDATE \"sync_state\" SET \"pushedDeleteHead\" = 0");
        ok(store::cursor::set_cursor(conn(), c.cursor));
        if (c.head > 0) ok(store::cursor::raise_pushed_delete_head(conn(), c.head));
        EXPECT_EQ(ok(relay::delete_not_pulled_back(conn())), c.waiting) << c.cursor << " against " << c.head;
    }
    // An unreadable cursor must be an error, not an answer either way.
    ok(store::cursor::set_cursor(conn(), "x"));
    EXPECT_FALSE(relay::delete_not_pulled_back(conn()));
}

TEST_F(PositionChecks, the_hold_after_a_merge_back_lasts_thirty_days_of_the_stored_clock) {
    EXPECT_FALSE(ok(relay::restore_held(conn()))) << "never merged back";
    const std::uint64_t now_ms = 1'800'000'000'000;
    ok(store::cursor::save_clock(conn(), at_ms(now_ms)));
    struct Case {
        std::uint64_t merged_back_at;
        bool held;
    };
    // The hold ends at exactly thirty days, 2,592,000,000 ms: a merge that long ago is free, one a
    // millisecond later is still held. The last case lies far ahead of the stored clock, where an
    // unsigned now minus merged_back_at would wrap to a huge age and wrongly release the hold.
    const Case cases[] = {
        {now_ms - 29 * kDayMs, true},
        {now_ms - 31 * kDayMs, false},
        {now_ms - 30 * kDayMs, false},
        {now_ms - 30 * kDayMs + 1, true},
        {(std::uint64_t{1} << 63) - 1, true},
    };
    for (const auto& c : cases) {
        ok(store::cursor::set_merged_back_at(conn(), c.merged_back_at));
        EXPECT_EQ(ok(relay::restore_held(conn())), c.held) << c.merged_back_at;
    }
}

}  // namespace
}  // namespace quorvane_sync::testing
