// The fake relay's own contract: what the sync tests rely on when they stand
// it in for the relay service.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fake_relay.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane::testing {
namespace {

using relay::RelayError;
using Kind = RelayError::Kind;

constexpr const char* kAccount = "0F1E2D3C-4B5A-4968-8776-655443322110";
// The second account is there to show that accounts are apart: its counters, keyset, sessions and
// devices must not follow what a test does to kAccount.
constexpr const char* kOther = "11111111-2222-4333-8444-555555555555";

// Builds an op whose id depends on `id` alone: fifteen zero bytes, then `id`. Two calls with the
// same id but another `fill` therefore give one op id with two bodies, which is how the refusal
// tests get their conflict. The default 48 bytes are counted on in the byte sums below, so
// changing that length breaks the quota, push limit and bytes_used checks.
relay::SealedOp sealed(std::uint8_t id, std::uint8_t fill = 0xAB, std::size_t length = 48) {
    relay::SealedOp op;
    op.body.assign(length, fill);
    op.idem.fill(0);
    op.idem[15] = id;
    return op;
}

// Unwraps an answer that must succeed. A refusal is recorded with its debug text, but the test
// goes on with a default-made value, so T must be default constructible and later checks in the
// same test may fail as a consequence.
template <class T>
T ok(relay::RelayResult<T> result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().debug());
    if (!result) return T{};
    return std::move(result).value();
}

// A result without a value has nothing to move out, so it gets this overload, which is preferred
// over the template.
void ok(relay::RelayResult<void> result) { EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().debug()); }

// Gives the kind of a refusal that must happen. A call that succeeded records a failure and
// answers Unavailable, a kind no test here expects, so the comparison around it fails as well
// instead of reading an error that is not there.
template <class T>
Kind refusal(const relay::RelayResult<T>& result) {
    EXPECT_FALSE(result.has_value());
    return result ? Kind::Unavailable : result.error().kind;
}

std::vector<std::uint64_t> positions(const std::vector<FakeLogEntry>& entries) {
    std::vector<std::uint64_t> out;
    for (const auto& entry : entries) out.push_back(entry.position);
    return out;
}

// Each test gets a fresh fixture, so generations and positions start over. The members are built
// in the order they are declared: the relay takes its time from the clock and the account is taken
// from the relay, so this order must stay.
class FakeRelayContract : public ::testing::Test {
protected:
    ManualClock clock;
    FakeRelay relay{clock.source()};
    FakeAccountRelay account = relay.account(kAccount);

    // Every call registers one more device under the same label; the order of calls decides a
    // device's row in device_rows() and devices().
    relay::RelayDeviceId device() { return ok(account.register_device(relay::Bytes{1, 2, 3})); }
    // `merged` is the position the device reports having read up to. It has to be at or above the
    // log's floor, so tests that truncate first pass it explicitly. The answer is the log's head
    // after the push.
    std::uint64_t push(const relay::RelayDeviceId& device, std::vector<relay::SealedOp> ops,
                       std::uint64_t merged = 0) {
        return ok(account.push(relay::PushRequest{device, std::move(ops), relay::Cursor{0, merged}}));
    }
    // Asks with the account's current generation, so it also works after a snapshot commit. It
    // expects success; tests of refused pulls call account.pull() themselves.
    relay::PullResponse pull(const relay::RelayDeviceId& device, std::uint64_t after, std::uint32_t limit) {
        return ok(account.pull(relay::PullRequest{device, std::nullopt, relay::Cursor{relay.generation(kAccount), after},
                                                  limit}));
    }
};

TEST_F(FakeRelayContract, positions_are_never_given_twice_and_a_known_op_id_is_not_appended_again) {
    const auto a = device();
    // The push answers the head: two ops on an empty log take positions 1 and 2.
    EXPECT_EQ(push(a, {sealed(1), sealed(2)}), 2u);
    // The same ops again (an answer lost on the way back) change nothing.
    EXPECT_EQ(push(a, {sealed(2), sealed(1), sealed(3)}), 3u);
    EXPECT_EQ(positions(relay.log(kAccount)), (std::vector<std::uint64_t>{1, 2, 3}));

    // Drops positions 1 and 2 and leaves 3. The next op still gets 4, because positions go on from
    // the head and not from what is left in the log.
    relay.truncate_below(kAccount, 2);
    EXPECT_EQ(relay.floor(kAccount), 2u);
    EXPECT_EQ(push(a, {sealed(4)}, 2), 4u);
    // Op 1 was at position 1 and is no longer in the log, yet it is still recognised, so the head
    // stays at 4 instead of moving to 5.
    EXPECT_EQ(push(a, {sealed(1)}, 2), 4u) << "the idem index outlives truncation";
    EXPECT_EQ(positions(relay.log(kAccount)), (std::vector<std::uint64_t>{3, 4}));
    // The journal keeps the truncated entries too, so it shows 1 to 4 where the log shows only 3
    // and 4.
    EXPECT_EQ(positions([&] {
                  std::vector<FakeLogEntry> all;
                  for (const auto& kept : relay.journal(kAccount)) all.push_back(kept.entry);
                  return all;
              }()),
              (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(relay.second_bodies(), 0u);
}

TEST_F(FakeRelayContract, an_op_id_offered_with_another_body_refuses_the_whole_push_and_is_counted) {
    const auto a = device();
    push(a, {sealed(1)});
    struct Case {
        const char* what;
        std::vector<relay::SealedOp> ops;
    };
    // Both batches begin with an op the relay has not seen, so appending op by op until the
    // conflict would move the head to 2. The head staying at 1 shows that the batch is checked
    // before anything is stored.
    const Case cases[] = {
        {"against the log", {sealed(5), sealed(1, 0xCD)}},
        {"within the batch", {sealed(6), sealed(6, 0xCD)}},
    };
    // Runs on across the cases, as they share one account: the count is 1 after the first and 2
    // after the second.
    std::uint64_t counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refused = account.push(relay::PushRequest{a, c.ops, {}});
        ASSERT_EQ(refusal(refused), Kind::Malformed);
        EXPECT_EQ(relay.second_bodies(kAccount), ++counted);
        EXPECT_EQ(relay.head(kAccount), 1u) << "nothing of the batch is appended";
    }
    EXPECT_EQ(relay.second_bodies(kOther), 0u);
    EXPECT_EQ(relay.second_bodies(), 2u);
}

TEST_F(FakeRelayContract, pull_serves_pages_strictly_after_the_cursor_within_its_limits) {
    const auto a = device();
    const auto b = device();
    std::vector<relay::SealedOp> ops;
    // The fill equals the position the op will get, so each body is distinct and the op at
    // position p is ops[p - 1].
    for (std::uint8_t i = 1; i <= 5; ++i) ops.push_back(sealed(i, i, 100));
    push(a, ops);

    // After position 1 with a limit of 2 come positions 2 and 3. The cursor names the last one
    // served, and has_more is set because 4 and 5 remain.
    auto page = pull(b, 1, 2);
    ASSERT_EQ(page.ops.size(), 2u);
    EXPECT_EQ(page.ops[0], ops[1]);
    EXPECT_EQ(page.cursor, (relay::Cursor{0, 3}));
    EXPECT_TRUE(page.has_more);

    auto budget = relay.limits(kAccount);
    budget.pull_byte_budget = 150;  // one op of 100 bytes fits, two do not
    relay.set_limits(kAccount, budget);
    page = pull(b, 3, 10);
    ASSERT_EQ(page.ops.size(), 1u);
    EXPECT_EQ(page.cursor.position, 4u);
    budget.pull_byte_budget = 10;  // below one op: still one
    relay.set_limits(kAccount, budget);
    // Without this exception a device facing an op larger than the budget would get empty pages
    // and never move past it.
    EXPECT_EQ(pull(b, 4, 10).ops.size(), 1u);

    page = pull(b, 5, 10);
    EXPECT_TRUE(page.ops.empty());
    EXPECT_FALSE(page.has_more);
    EXPECT_EQ(page.cursor, (relay::Cursor{0, 5})) << "nothing served answers the asked cursor";
    // Row 1 is b, the second device registered; its last pull asked from 5.
    EXPECT_EQ(relay.device_rows(kAccount)[1].cursor, 5u) << "a pull records how far the device merged";
}

TEST_F(FakeRelayContract, refusals_of_the_log_routes) {
    const auto a = device();
    const auto b = device();
    push(a, {sealed(1), sealed(2), sealed(3)});
    // The floor is now 2 and only position 3 is left.
    relay.truncate_below(kAccount, 2);
    ASSERT_TRUE(relay.cut_off(kAccount, b));
    relay::RelayDeviceId removed = device();
    EXPECT_EQ(ok(account.remove_device(removed)), relay::Removed::Removed);
    EXPECT_EQ(ok(account.remove_device(removed)), relay::Removed::WasAbsent);

    const auto pull_from = [&](const relay::RelayDeviceId& who, std::uint64_t after) {
        return account.pull(relay::PullRequest{who, std::nullopt, relay::Cursor{0, after}, 10});
    };
    // A cursor of 1 would need position 2, which is gone. A cursor equal to the floor misses
    // nothing, so the pull from 2 just below is served position 3.
    EXPECT_EQ(refusal(pull_from(a, 1)), Kind::CursorGone);
    EXPECT_EQ(pull_from(a, 2)->ops.size(), 1u);
    EXPECT_EQ(refusal(pull_from(b, 2)), Kind::Unauthorized);
    EXPECT_EQ(refusal(pull_from(removed, 2)), Kind::UnknownDevice);
    // A push is held to the same floor as a pull: its cursor of 1 is refused although the op
    // itself is new.
    EXPECT_EQ(refusal(account.push(relay::PushRequest{a, {sealed(9)}, relay::Cursor{0, 1}})), Kind::CursorGone);

    auto small = relay.limits(kAccount);
    // One entry is left, so the quota is 48 + 47 = 95 bytes. A second 48-byte op would make 96,
    // one byte over. The error then carries the 48 bytes in use and the quota of 95.
    small.quota_bytes = relay.log(kAccount).size() * 48 + 47;
    relay.set_limits(kAccount, small);
    const auto over = account.push(relay::PushRequest{a, {sealed(9)}, relay::Cursor{0, 3}});
    ASSERT_EQ(refusal(over), Kind::QuotaExceeded);
    EXPECT_EQ(over.error(), RelayError::quota_exceeded(48, small.quota_bytes));

    // Closing comes last because it refuses the routes used above, even a pull from 2 that was
    // served before.
    relay.close_sync(kAccount, true);
    EXPECT_EQ(refusal(account.state()), Kind::SyncClosed);
    EXPECT_EQ(refusal(pull_from(a, 2)), Kind::SyncClosed);
}

TEST_F(FakeRelayContract, a_push_above_the_byte_limit_is_refused_whole) {
    const auto a = device();
    auto limited = relay.limits(kAccount);
    // The limit is 96 bytes: three ops make 144 and are refused, two make exactly 96 and pass, and
    // a single body of 97 is refused.
    limited.push_byte_limit = 2 * 48;
    relay.set_limits(kAccount, limited);
    const auto over = account.push(relay::PushRequest{a, {sealed(1), sealed(2), sealed(3)}, relay::Cursor{}});
    ASSERT_EQ(refusal(over), Kind::TooLarge);
    EXPECT_EQ(over.error(), RelayError::too_large(2 * 48));
    EXPECT_TRUE(relay.log(kAccount).empty()) << "nothing of a refused push is appended";
    EXPECT_EQ(push(a, {sealed(1), sealed(2)}), 2u) << "exactly at the limit";
    EXPECT_EQ(refusal(account.push(relay::PushRequest{a, {sealed(3, 0xAB, 97)}, relay::Cursor{}})), Kind::TooLarge)
        << "a single body above it";
}

TEST_F(FakeRelayContract, a_committed_snapshot_replaces_the_log_it_covers_but_not_what_a_device_still_needs) {
    const auto a = device();
    const auto lagging = device();
    std::vector<relay::SealedOp> ops;
    for (std::uint8_t i = 1; i <= 6; ++i) ops.push_back(sealed(i));
    push(a, ops, 6);
    // The limit of 0 serves no ops, but the asked cursor is still recorded, and it is this 2 that
    // holds back the collect floor below.
    pull(lagging, 2, 0);  // reports it merged to 2

    const relay::SealedSnapshotChunk chunk0{relay::Bytes(40, 7), 0};
    const relay::SealedSnapshotChunk chunk1{relay::Bytes(20, 8), 1};
    // The account is still at generation 0, so a chunk staged for generation 1 is refused.
    EXPECT_EQ(refusal(account.put_snapshot_chunk(1, chunk0)), Kind::GenerationConflict);
    ok(account.put_snapshot_chunk(0, chunk0));
    const auto staged = ok(account.staged_snapshot_chunks(0));
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].sha256, quorvane_sync::primitives::sha256(chunk0.bytes));
    ok(account.put_snapshot_chunk(0, chunk1));

    const auto described = [](const relay::SealedSnapshotChunk& chunk) {
        return relay::CommitChunk{chunk.index, static_cast<std::uint32_t>(chunk.bytes.size()),
                                  quorvane_sync::primitives::sha256(chunk.bytes)};
    };
    // The watermark is 5 and the collect floor 4. The lagging device has only merged to 2, so the
    // commit is refused and the error names 2 as the highest floor allowed.
    relay::CommitSnapshotRequest commit{relay::Bytes(30, 9), {described(chunk0), described(chunk1)}, 0, 5, 50, 4};
    const auto floor_refused = account.commit_snapshot(commit);
    ASSERT_EQ(refusal(floor_refused), Kind::CollectFloor);
    EXPECT_EQ(floor_refused.error(), RelayError::collect_floor(2));

    // The copy still carries the collect floor of 4 that was just refused, so the Malformed answer
    // also shows that chunk digests are checked before the floor.
    auto wrong = commit;
    wrong.chunks[1].sha256[0] ^= 1;
    EXPECT_EQ(refusal(account.commit_snapshot(wrong)), Kind::Malformed);

    commit.collect_floor = 2;
    EXPECT_EQ(ok(account.commit_snapshot(commit)), 1u);
    // The same request again still expects generation 0, while the first commit moved the account
    // to 1, so a repeated commit cannot apply twice.
    EXPECT_EQ(refusal(account.commit_snapshot(commit)), Kind::GenerationConflict);
    // The snapshot covers up to 5, but the log is cut only at 2, so positions 3 to 6 stay. These
    // are the four ops counted in the state below.
    EXPECT_EQ(relay.floor(kAccount), 2u) << "the lagging device's entries stay";
    EXPECT_TRUE(ok(account.staged_snapshot_chunks(1)).empty());

    const auto manifest = ok(account.fetch_snapshot_manifest());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, (relay::RelayManifest{commit.manifest, 1, 5, 50, 2}));
    EXPECT_EQ(ok(account.fetch_snapshot_chunk(1, 1)), chunk1);
    EXPECT_EQ(refusal(account.fetch_snapshot_chunk(0, 1)), Kind::GenerationConflict);

    const auto state = ok(account.state());
    EXPECT_EQ(state.generation, 1u);
    EXPECT_EQ(state.watermark, 5u);
    EXPECT_EQ(state.op_count, 4u);
    // Four ops of 48, the 30-byte manifest and chunks of 40 and 20 make 282 bytes: the snapshot
    // counts as used space along with the log.
    EXPECT_EQ(state.bytes_used, 4u * 48 + 30 + 40 + 20);
}

TEST_F(FakeRelayContract, an_account_that_cuts_the_log_at_commit_leaves_a_lagging_device_behind_it) {
    auto limits = relay.limits(kAccount);
    // With this limit set, the commit cuts the log at the snapshot's watermark, whatever the
    // slowest device has read.
    limits.cut_log_at_commit = true;
    relay.set_limits(kAccount, limits);
    const auto a = device();
    const auto lagging = device();
    std::vector<relay::SealedOp> ops;
    for (std::uint8_t i = 1; i <= 6; ++i) ops.push_back(sealed(i));
    push(a, ops, 6);
    pull(lagging, 2, 0);

    const relay::SealedSnapshotChunk chunk{relay::Bytes(40, 7), 0};
    ok(account.put_snapshot_chunk(0, chunk));
    relay::CommitSnapshotRequest commit{
        relay::Bytes(30, 9),
        {relay::CommitChunk{0, 40, quorvane_sync::primitives::sha256(chunk.bytes)}},
        0,
        5,
        40,
        3};
    EXPECT_EQ(refusal(account.commit_snapshot(commit)), Kind::CollectFloor)
        << "tombstones still stay until every device read past them";
    commit.collect_floor = 2;
    EXPECT_EQ(ok(account.commit_snapshot(commit)), 1u);
    // The floor is the watermark 5 and not the lagging device's 2, which leaves position 6 alone
    // in the log.
    EXPECT_EQ(relay.floor(kAccount), 5u);
    EXPECT_EQ(positions(relay.log(kAccount)), (std::vector<std::uint64_t>{6}));
    EXPECT_EQ(ok(account.state()).bytes_used, 48u + 30 + 40);
    // The cursor names the new generation 1, so the refusal comes from position 2 lying below the
    // floor of 5 and not from an old generation.
    EXPECT_EQ(refusal(account.pull(relay::PullRequest{lagging, std::nullopt, relay::Cursor{1, 2}, 10})),
              Kind::CursorGone);
    EXPECT_EQ(pull(a, 5, 10).ops.size(), 1u);
}

TEST_F(FakeRelayContract, the_keyset_moves_only_from_the_generation_the_writer_read) {
    EXPECT_FALSE(ok(account.fetch_keyset()));
    // An expected generation of 0 stands for an account that has no keyset yet.
    EXPECT_EQ(ok(account.put_keyset({1, {1}}, 0)), 1u);
    // This writer also read generation 0 but came second; the conflict tells it the current
    // generation, 1, from which the put further down succeeds.
    const auto raced = account.put_keyset({2, {2}}, 0);
    ASSERT_EQ(refusal(raced), Kind::GenerationConflict);
    EXPECT_EQ(raced.error(), RelayError::generation_conflict(1));
    EXPECT_EQ(refusal(account.put_keyset({1, {3}}, 1)), Kind::Malformed) << "a put that does not raise it";
    EXPECT_EQ(ok(account.put_keyset({2, {2}}, 1)), 2u);
    EXPECT_EQ(ok(account.fetch_keyset()), (relay::SealedKeyset{2, {2}}));
    EXPECT_FALSE(relay.keyset(kOther)) << "accounts are apart";
}

TEST_F(FakeRelayContract, devices_and_events_follow_the_accounts_limits) {
    auto limits = relay.limits(kAccount);
    limits.device_limit = 2;
    limits.events = false;
    relay.set_limits(kAccount, limits);
    const auto a = device();
    // Moves the clock between the two registrations, so that the second device's last_seen differs
    // from the first one's.
    clock.advance(10);
    device();
    const auto full = account.register_device(relay::Bytes{});
    ASSERT_EQ(refusal(full), Kind::DeviceLimit);
    EXPECT_EQ(full.error(), RelayError::device_limit(2));
    EXPECT_EQ(ok(account.state()).device_limit, 2u);
    const auto listed = ok(account.devices());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, a);
    EXPECT_EQ(listed[0].label, (relay::Bytes{1, 2, 3}));
    EXPECT_EQ(listed[1].last_seen, clock.now());
    EXPECT_EQ(refusal(account.post_event(relay::Bytes{1})), Kind::Unsupported);
    EXPECT_EQ(refusal(account.events()), Kind::Unsupported);

    // Limits belong to one account: events were switched off for kAccount only, so they work here.
    auto other = relay.account(kOther);
    ok(other.post_event(relay::Bytes{4, 5}));
    EXPECT_EQ(ok(other.events()), (std::vector<relay::Bytes>{{4, 5}}));
    EXPECT_TRUE(ok(other.devices()).empty());
    // The three are post_event, events and devices; taking the account handle is not counted.
    EXPECT_EQ(relay.calls(kOther), 3u) << "every route answered is counted, refusals too";
}

TEST_F(FakeRelayContract, pairing_sessions_expire_and_are_answered_once) {
    relay::PairKey commitment{};
    commitment.fill(3);
    // A Sas session is opened with a commitment and no key, while the Qr session further down
    // brings its key and no commitment.
    const auto created = ok(account.create_session({"Laptop", relay::PairMode::Sas, std::nullopt, commitment}));
    EXPECT_EQ(created.expires_at, clock.now() + 300'000);
    EXPECT_EQ(ok(account.open_session()), created);
    EXPECT_FALSE(ok(relay.account(kOther).open_session())) << "another account sees no session";
    const auto id = created.session_id;

    relay::PairKey key{};
    key.fill(9);
    // The steps go in order: publish_key, reveal, confirm, respond. A response before the
    // confirmation is refused, and a second key or a second response is refused as already
    // answered.
    ok(account.publish_key(id, key));
    EXPECT_EQ(refusal(account.publish_key(id, key)), Kind::PairSessionAnswered);
    ok(account.reveal(id, key));
    EXPECT_EQ(refusal(account.respond(id, relay::Bytes{1})), Kind::PairNotConfirmed);
    ok(account.confirm(id));
    ok(account.respond(id, relay::Bytes{1}));
    EXPECT_EQ(refusal(account.respond(id, relay::Bytes{2})), Kind::PairSessionAnswered);
    const auto answered = ok(account.session(id));
    EXPECT_EQ(answered.pk_a, key);
    EXPECT_TRUE(answered.j_confirmed);
    EXPECT_EQ(answered.sealed, (relay::Bytes{1}));
    EXPECT_FALSE(ok(account.open_session())) << "an answered session is no longer open";

    const auto second = ok(account.create_session({"Phone", relay::PairMode::Qr, key, std::nullopt}));
    EXPECT_NE(second.session_id, id);
    // The expiry moment itself already counts as expired: one tick earlier the session is still
    // served, at expires_at it is gone.
    clock.set(second.expires_at - 1);
    EXPECT_TRUE(account.session(second.session_id).has_value());
    clock.set(second.expires_at);
    EXPECT_EQ(refusal(account.session(second.session_id)), Kind::PairSessionGone);
    EXPECT_EQ(refusal(account.confirm(second.session_id)), Kind::PairSessionGone);
    EXPECT_FALSE(ok(account.open_session()));
    EXPECT_EQ(ok(account.cancel(second.session_id)), relay::Cancelled::AlreadyEnded) << "already ended";
    // A cancel is counted even when the session had already ended.
    EXPECT_EQ(relay.pair_cancels(kAccount), 1u);
}

TEST_F(FakeRelayContract, a_cancelled_session_is_gone) {
    const auto created = ok(account.create_session({"Laptop", relay::PairMode::Qr, relay::PairKey{}, std::nullopt}));
    EXPECT_EQ(ok(account.cancel(created.session_id)), relay::Cancelled::Cancelled);
    EXPECT_EQ(refusal(account.session(created.session_id)), Kind::PairSessionGone);
    EXPECT_EQ(ok(account.cancel(created.session_id)), relay::Cancelled::AlreadyEnded);
    EXPECT_EQ(relay.pair_cancels(kAccount), 2u);
}

TEST_F(FakeRelayContract, a_restored_account_forgets_what_came_after_but_the_journal_does_not) {
    const auto a = device();
    push(a, {sealed(1)});
    // The point holds the device, op 1 and no keyset. The device has to be registered before it,
    // or the push after the restore would come from a device the relay no longer knows.
    const auto point = relay.save_point(kAccount);
    push(a, {sealed(2)});
    ok(account.put_keyset({1, {1}}, 0));

    auto limits = relay.limits(kAccount);
    limits.device_limit = 5;
    relay.set_limits(kAccount, limits);
    relay.restore(kAccount, point);
    EXPECT_EQ(relay.head(kAccount), 1u);
    EXPECT_EQ(relay.limits(kAccount).device_limit, 5u) << "the set-up is not rolled back";
    EXPECT_FALSE(relay.keyset(kAccount));
    // The restored relay no longer knows op 2: it takes it again, at the
    // position it had given before.
    EXPECT_EQ(push(a, {sealed(2)}), 2u);
    // Op 1, op 2 and op 2 again: the journal records both times position 2 was given.
    EXPECT_EQ(relay.journal(kAccount).size(), 3u);
}

TEST_F(FakeRelayContract, concurrent_pushes_get_distinct_positions) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<relay::RelayDeviceId> devices;
    // All devices are registered before a thread starts, so the threads only read this vector.
    for (int t = 0; t < kThreads; ++t) devices.push_back(device());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto op = sealed(static_cast<std::uint8_t>(i));
                // Every thread uses the same 50 values of `i`, so the thread's number must be part
                // of the op id. Otherwise ops of different threads would count as already known
                // and the log would end with 50 entries instead of 200.
                op.idem[0] = static_cast<std::uint8_t>(t + 1);
                const auto head = account.push(relay::PushRequest{devices[t], {op}, {}});
                // The exact head depends on how the threads interleave, so only success is checked
                // here and the positions are checked after the join.
                EXPECT_TRUE(head.has_value());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto log = relay.log(kAccount);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::uint64_t> seen;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // Stricter than distinct positions: the log must run from 1 to 200 in order, without a
        // gap.
        EXPECT_EQ(log[i].position, i + 1);
        seen.insert(log[i].position);
    }
    EXPECT_EQ(seen.size(), log.size());
}

}  // namespace
}  // namespace quorvane::testing
