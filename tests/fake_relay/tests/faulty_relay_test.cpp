// Each fault of the misbehaving relay does what it says, on the in-memory
// relay's account, so that campaigns built on it test what they claim.
#include "faulty_relay.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvane::testing {
namespace {

using relay::RelayError;
using Kind = RelayError::Kind;

// The direct client and the faulty one both open this account, so what one does can be checked
// through the other.
constexpr const char* kFaultyAccount = "0F1E2D3C-4B5A-4968-8776-655443322110";

// The op's 24 body bytes all hold n, and only the last byte of idem does. A served op can
// therefore be recognised by its first body byte, and calling this twice with the same n gives two
// identical ops.
relay::SealedOp numbered(std::uint8_t n) {
    relay::SealedOp op;
    op.body.assign(24, n);
    op.idem.fill(0);
    op.idem[15] = n;
    return op;
}

// Setup and checks go through `account` and `fake`, which inject nothing, while calls under test
// go through `faulty`. Member order matters: `fake` takes its time from `clock`, and the clients
// and devices below need `fake` to exist.
class FaultyRelayFaults : public ::testing::Test {
protected:
    ManualClock clock;
    FakeRelay fake{clock.source()};
    FakeAccountRelay account = fake.account(kFaultyAccount);
    FaultyRelay faulty{fake, kFaultyAccount, 11};
    // Both devices register directly, so `faulty` has counted no calls when a test begins and its
    // scripts can start at index 0.
    relay::RelayDeviceId writer = *account.register_device(relay::Bytes{1});
    relay::RelayDeviceId lagging = *account.register_device(relay::Bytes{2});

    // Five ops in the log; the writer has merged them all, the lagging device
    // only the first.
    void five_ops() {
        // A failed ASSERT leaves only this helper, which must return void for the macro to
        // compile.
        std::vector<relay::SealedOp> ops;
        for (std::uint8_t n = 1; n <= 5; ++n) ops.push_back(numbered(n));
        ASSERT_TRUE(account.push(relay::PushRequest{writer, ops, relay::Cursor{0, 5}}));
        // This pull is made for the cursor it carries: it leaves the lagging device at position 1,
        // which the truncation test depends on.
        ASSERT_TRUE(account.pull(relay::PullRequest{lagging, std::nullopt, relay::Cursor{0, 1}, 0}));
    }
    relay::PullRequest pull_after(std::uint64_t position) const {
        return relay::PullRequest{writer, std::nullopt, relay::Cursor{0, position}, 10};
    }
    // False also when nothing was injected, so a script that never met its call fails the
    // expectation too.
    bool last_applied() const {
        const auto injected = faulty.injected();
        return !injected.empty() && injected.back().applied;
    }
};

TEST_F(FaultyRelayFaults, failing_before_the_call_answers_each_error_and_reaches_nothing) {
    five_ops();
    const auto errors = every_relay_error();
    ASSERT_EQ(errors.size(), 19u) << "one per case of the relay error";
    // A script names a call by its zero-based index among calls of the same operation, so the i-th
    // push answers with the i-th error.
    for (std::size_t i = 0; i < errors.size(); ++i) ASSERT_TRUE(faulty.script(RelayOp::Push, i, Fault::fail_before(errors[i])));
    // Taken after the setup, whose push and pull went straight to the fake and are part of this
    // count.
    const auto calls_before = fake.calls(kFaultyAccount);
    for (const auto& error : errors) {
        const auto answer = faulty.push(relay::PushRequest{writer, {numbered(9)}, relay::Cursor{0, 5}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
    }
    // The fake saw none of the pushes, yet `faulty` counted them all: a call that fails before
    // delivery still uses up its index.
    EXPECT_EQ(fake.calls(kFaultyAccount), calls_before);
    EXPECT_EQ(fake.head(kFaultyAccount), 5u);
    EXPECT_EQ(faulty.calls(RelayOp::Push), errors.size());
}

TEST_F(FaultyRelayFaults, a_lost_answer_was_applied_and_a_twice_delivered_push_appends_once) {
    five_ops();
    ASSERT_TRUE(faulty.script(RelayOp::Push, 0, Fault::lose_answer()));
    ASSERT_TRUE(faulty.script(RelayOp::Push, 1, Fault::of(FaultKind::DeliverTwice)));
    ASSERT_TRUE(faulty.script(RelayOp::RegisterDevice, 0, Fault::of(FaultKind::DeliverTwice)));

    // The caller sees a transport error although the head moved from 5 to 6, which is the case a
    // client's retry has to survive.
    const auto lost = faulty.push(relay::PushRequest{writer, {numbered(6)}, relay::Cursor{0, 5}});
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, Kind::Transport);
    EXPECT_EQ(fake.head(kFaultyAccount), 6u) << "applied all the same";

    // The cursor says 6 because the push with the lost answer did land. Both deliveries carry the
    // same op, so the log grows from 6 to 7 and not to 8.
    const auto twice = faulty.push(relay::PushRequest{writer, {numbered(7)}, relay::Cursor{0, 6}});
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, 7u);
    EXPECT_EQ(fake.journal(kFaultyAccount).size(), 7u);
    EXPECT_EQ(fake.second_bodies(), 0u);

    // A registration carries only a label, and its second delivery adds another row: two from the
    // fixture and two from here make 4.
    ASSERT_TRUE(faulty.register_device(relay::Bytes{3}));
    EXPECT_EQ(fake.device_rows(kFaultyAccount).size(), 4u) << "a registration that arrived twice made two rows";
}

TEST_F(FaultyRelayFaults, pull_faults_break_the_pages_promises) {
    five_ops();
    ASSERT_TRUE(faulty.script(RelayOp::Pull, 0, Fault::of(FaultKind::CursorBelow)));
    ASSERT_TRUE(faulty.script(RelayOp::Pull, 1, Fault::of(FaultKind::HasMoreWithoutProgress)));
    ASSERT_TRUE(faulty.script(RelayOp::Pull, 2, Fault::of(FaultKind::ServeOlder)));

    // The pulls in this test all ask from position 3, where an honest page holds ops 4 and 5, so
    // any difference between the answers comes from the fault.
    const auto below = faulty.pull(pull_after(3));
    ASSERT_TRUE(below);
    EXPECT_LT(below->cursor.position, 3u);
    EXPECT_TRUE(last_applied());

    // An empty page that claims more and returns the asked cursor would keep a client looping
    // forever if it trusted has_more alone.
    const auto stuck = faulty.pull(pull_after(3));
    ASSERT_TRUE(stuck);
    EXPECT_TRUE(stuck->ops.empty());
    EXPECT_TRUE(stuck->has_more);
    EXPECT_EQ(stuck->cursor, (relay::Cursor{0, 3}));

    const auto older = faulty.pull(pull_after(3));
    ASSERT_TRUE(older);
    ASSERT_FALSE(older->ops.empty());
    // Op n was pushed n-th, so its first body byte is also its position in the log.
    EXPECT_LE(older->ops.front().body.front(), 3u) << "an op at or below the asked position came again";
    EXPECT_TRUE(last_applied());

    // Index 3 has no script, so this answer shows that the earlier faults left the log itself
    // alone.
    const auto plain = faulty.pull(pull_after(3));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ops.size(), 2u) << "unscripted calls pass untouched";
}

TEST_F(FaultyRelayFaults, damaged_bodies_differ_from_what_the_relay_holds) {
    five_ops();
    // Without a stored keyset the fetch below would have no body to damage.
    ASSERT_TRUE(account.put_keyset(relay::SealedKeyset{1, relay::Bytes(40, 0x5C)}, 0));
    struct Case {
        const char* what;
        FaultKind kind;
    };
    for (const Case c : {Case{"truncated", FaultKind::TruncateBody}, Case{"bit-flipped", FaultKind::FlipBit}}) {
        SCOPED_TRACE(c.what);
        faulty.clear();
        // The number of calls so far is the index of the next one, so each round scripts the pull
        // it is about to make, whatever earlier rounds used up.
        const auto call = faulty.calls(RelayOp::Pull);
        ASSERT_TRUE(faulty.script(RelayOp::Pull, call, Fault::of(c.kind)));
        ASSERT_TRUE(faulty.script(RelayOp::FetchKeyset, faulty.calls(RelayOp::FetchKeyset), Fault::of(c.kind)));

        // Asking from 0 returns all five ops, so the page lines up index by index with the fake's
        // log.
        const auto page = faulty.pull(pull_after(0));
        ASSERT_TRUE(page);
        const auto held = fake.log(kFaultyAccount);
        ASSERT_EQ(page->ops.size(), held.size());
        std::size_t damaged = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            const auto& got = page->ops[i].body;
            const auto& kept = held[i].op.body;
            if (got == kept) continue;
            ++damaged;
            if (c.kind == FaultKind::TruncateBody) {
                EXPECT_LT(got.size(), kept.size());
                // What is left of a truncated body has to be a strict prefix of the kept one, not
                // other bytes of a shorter length.
                EXPECT_TRUE(std::equal(got.begin(), got.end(), kept.begin()));
            } else {
                // Fatal, because the loop below indexes both bodies by one length.
                ASSERT_EQ(got.size(), kept.size());
                int bits = 0;
                // XOR leaves a 1 where the two bytes differ: 0x03 against 0x07 gives 0x04, which
                // counts as one bit.
                for (std::size_t b = 0; b < got.size(); ++b) bits += __builtin_popcount(got[b] ^ kept[b]);
                EXPECT_EQ(bits, 1);
            }
        }
        // One op is damaged and the other four arrive intact, so a client must find the bad one
        // within an otherwise good page.
        EXPECT_EQ(damaged, 1u);
        const auto keyset = faulty.fetch_keyset();
        ASSERT_TRUE(keyset && *keyset);
        EXPECT_NE((*keyset)->body, fake.keyset(kFaultyAccount)->body);
    }
}

TEST_F(FaultyRelayFaults, faults_on_the_account_itself) {
    five_ops();
    // Another device's snapshot, unseen: the caller's expected generation is stale.
    ASSERT_TRUE(faulty.script(RelayOp::State, 0, Fault::of(FaultKind::BumpGeneration)));
    ASSERT_TRUE(faulty.state());
    // This call has no fault of its own. It is refused because the generation went from 0 to 1
    // during the state call above.
    const auto stale = faulty.staged_snapshot_chunks(0);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), RelayError::generation_conflict(1));

    ASSERT_TRUE(faulty.script(RelayOp::Devices, 0, Fault::of(FaultKind::TruncateBelowLagging)));
    ASSERT_TRUE(faulty.devices());
    EXPECT_GT(fake.floor(kFaultyAccount), 1u);
    // The cursor starts with 1 from here on, in step with the bumped generation, so the refusal
    // comes from the position: 1 now lies below the floor.
    const auto gone = faulty.pull(relay::PullRequest{lagging, std::nullopt, relay::Cursor{1, 1}, 10});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, Kind::CursorGone);

    // The state must be saved before the push. Restoring it then takes the head from 7 back to 5,
    // while the journal keeps all seven ops.
    faulty.remember();
    ASSERT_TRUE(faulty.push(relay::PushRequest{writer, {numbered(6), numbered(7)}, relay::Cursor{1, 5}}));
    // Index 1, because the generation bump already used the first state call.
    ASSERT_TRUE(faulty.script(RelayOp::State, 1, Fault::of(FaultKind::RestoreSaved)));
    const auto restored = faulty.state();
    ASSERT_TRUE(restored);
    EXPECT_EQ(fake.head(kFaultyAccount), 5u) << "the relay lost what it had accepted since";
    EXPECT_EQ(fake.journal(kFaultyAccount).size(), 7u) << "the journal did not";
}

TEST_F(FaultyRelayFaults, lies_no_page_check_catches_alone) {
    five_ops();
    ASSERT_TRUE(faulty.script(RelayOp::Push, 0, Fault::of(FaultKind::ForgetPush)));
    // The answer is 7, five ops plus the two pushed, but the head stays at 5. Only a later look at
    // the relay can show the loss.
    const auto forgotten = faulty.push(relay::PushRequest{writer, {numbered(6), numbered(7)}, relay::Cursor{0, 5}});
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(*forgotten, 7u) << "answered as accepted";
    EXPECT_EQ(fake.head(kFaultyAccount), 5u) << "and gone";
    ASSERT_TRUE(account.push(relay::PushRequest{writer, {numbered(6)}, relay::Cursor{0, 5}}));
    EXPECT_EQ(fake.head(kFaultyAccount), 6u) << "sent again, it is taken as new";

    // The log now holds six ops, so an honest page after 3 has ops 4, 5 and 6. The substituted
    // page keeps that count and the end cursor, and only its contents give it away.
    ASSERT_TRUE(faulty.script(RelayOp::Pull, 0, Fault::of(FaultKind::SubstituteOp)));
    const auto substituted = faulty.pull(pull_after(3));
    ASSERT_TRUE(substituted);
    EXPECT_TRUE(last_applied());
    ASSERT_EQ(substituted->ops.size(), 3u) << "the count kept";
    EXPECT_EQ(substituted->cursor, (relay::Cursor{0, 6})) << "the cursor kept";
    std::set<std::uint8_t> served;
    for (const auto& op : substituted->ops) served.insert(op.body.front());
    EXPECT_EQ(served.size(), 3u);
    EXPECT_LE(*served.begin(), 3u) << "an op read before, in another's place";

    EXPECT_FALSE(faulty.script(RelayOp::Pull, 0, Fault::of(FaultKind::ForgetPush)));
    // The cast selects the constructor that takes any relay. Without the fake behind it,
    // ForgetPush is refused even for a push, where it otherwise fits.
    FaultyRelay over_any(static_cast<const relay::SyncRelay&>(account), 1);
    EXPECT_FALSE(over_any.script(RelayOp::Push, 0, Fault::of(FaultKind::ForgetPush)));
}

TEST_F(FaultyRelayFaults, scripts_refuse_faults_that_cannot_happen_there) {
    // A push answers with no page whose cursor could be lowered, and a script that cannot take
    // effect is refused when it is set.
    EXPECT_FALSE(faulty.script(RelayOp::Push, 0, Fault::of(FaultKind::CursorBelow)));
    EXPECT_FALSE(faulty.script(RelayOp::State, 0, Fault::of(FaultKind::FlipBit)));
    // An empty list of faults is refused even at probability 1, as there would be nothing to
    // choose from.
    EXPECT_FALSE(faulty.randomly(RelayOp::Push, 1.0, {}));
    FaultyRelay over_any(static_cast<const relay::SyncRelay&>(account), 1);
    // Restoring a saved state needs the fake itself, while delivering a call twice works over any
    // relay.
    EXPECT_FALSE(over_any.script(RelayOp::State, 0, Fault::of(FaultKind::RestoreSaved)));
    EXPECT_TRUE(over_any.script(RelayOp::State, 0, Fault::of(FaultKind::DeliverTwice)));
}

TEST_F(FaultyRelayFaults, a_seed_replays_the_same_faults) {
    five_ops();
    // Each run builds a new FaultyRelay over the same log, and the three faults alter only
    // answers, so the seed alone decides what a run sees.
    const auto campaign = [&](std::uint64_t seed) {
        FaultyRelay relay(fake, kFaultyAccount, seed);
        EXPECT_TRUE(relay.randomly(RelayOp::Pull, 0.5,
                                   {Fault::of(FaultKind::FlipBit), Fault::of(FaultKind::CursorBelow),
                                    Fault::fail_before(RelayError::of(Kind::Unavailable))}));
        std::vector<std::string> seen;
        for (int i = 0; i < 40; ++i) {
            const auto page = relay.pull(pull_after(2));
            std::string row = page ? std::to_string(page->cursor.position) : page.error().debug();
            if (page) {
                // An intact body has equal bytes and gives 0. A flip in the first or last byte
                // shows as another number: in numbered(3), clearing bit 0 of byte 23 gives 3 ^ 2 =
                // 1.
                for (const auto& op : page->ops) row += ":" + std::to_string(op.body[0] ^ op.body[23]);
            }
            seen.push_back(row);
        }
        return std::make_pair(relay.injected().size(), seen);
    };
    const auto first = campaign(5);
    EXPECT_EQ(campaign(5), first);
    // About 20 of the 40 pulls should meet a fault at probability 0.5. The bounds are wide enough
    // to exclude only a relay that hardly ever or almost always injects.
    EXPECT_GT(first.first, 5u);
    EXPECT_LT(first.first, 35u);
}

TEST_F(FaultyRelayFaults, everywhere_reaches_every_operation_with_faults_that_fit_it) {
    five_ops();
    // Gives RestoreSaved a state to go back to when it is drawn.
    faulty.remember();
    faulty.randomly_everywhere(1.0);
    const relay::Bytes label{7};
    // One round calls each operation exactly once, and the total below relies on it. An operation
    // added to RelayOp needs its call here too.
    for (int round = 0; round < 30; ++round) {
        // Answers are discarded since many will be errors; only the list of injected faults
        // matters. The op numbers run from 10 to 39, so no round repeats an op.
        static_cast<void>(faulty.push(relay::PushRequest{writer, {numbered(static_cast<std::uint8_t>(10 + round))},
                                                         relay::Cursor{0, 0}}));
        static_cast<void>(faulty.pull(pull_after(2)));
        static_cast<void>(faulty.staged_snapshot_chunks(0));
        static_cast<void>(faulty.put_snapshot_chunk(0, relay::SealedSnapshotChunk{relay::Bytes(8, 1), 0}));
        static_cast<void>(faulty.commit_snapshot(relay::CommitSnapshotRequest{}));
        static_cast<void>(faulty.fetch_snapshot_manifest());
        static_cast<void>(faulty.fetch_snapshot_chunk(0, 0));
        static_cast<void>(faulty.fetch_keyset());
        static_cast<void>(faulty.put_keyset(relay::SealedKeyset{1, {1}}, 0));
        static_cast<void>(faulty.register_device(label));
        static_cast<void>(faulty.devices());
        static_cast<void>(faulty.remove_device(relay::RelayDeviceId{"nobody"}));
        static_cast<void>(faulty.state());
        static_cast<void>(faulty.post_event(label));
        static_cast<void>(faulty.events());
    }
    std::set<RelayOp> reached;
    for (const auto& met : faulty.injected()) {
        reached.insert(met.op);
        // Random choice has to obey the same fit between operation and fault that scripts are held
        // to.
        EXPECT_TRUE(fault_fits(met.op, met.kind));
    }
    EXPECT_EQ(reached.size(), kRelayOpCount);
    EXPECT_EQ(faulty.injected().size(), 30 * kRelayOpCount) << "probability 1: every call met a fault";
}

}  // namespace
}  // namespace quorvane::testing
