// Every relay call a move's commit and landing make sees the run's stop
// flag: once it is up the call answers Transport "stopped" and never
// reaches the relay; before, it reaches the relay unchanged.
#include "sync_client/moves/stoppable_relay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace quorvane::sync_client::moves {
namespace {

namespace wire = quorvane_sync::relay;
using quorvane_support::fail;

// Counts the calls that reach it and answers each with Unavailable.
class CountingRelay final : public wire::SyncRelay {
public:
    // Mutable because the relay's methods are const, and counting has to happen inside them.
    mutable std::atomic<int> reached{0};
    // Unavailable is deliberately not Transport, the kind used for a stopped call, so the test can
    // tell an answer from this relay from one the wrapper made itself.
    wire::RelayError hit() const {
        ++reached;
        return wire::RelayError::of(wire::RelayError::Kind::Unavailable);
    }
    // Each override ignores its arguments and goes through hit(), so one forwarded call raises the
    // count by exactly one, and no success value has to be built for the many result types.
    wire::RelayResult<std::uint64_t> push(const wire::PushRequest&) const override { return fail(hit()); }
    wire::RelayResult<wire::PullResponse> pull(const wire::PullRequest&) const override { return fail(hit()); }
    wire::RelayResult<std::vector<wire::StagedChunk>> staged_snapshot_chunks(std::uint64_t) const override {
        return fail(hit());
    }
    wire::RelayResult<void> put_snapshot_chunk(std::uint64_t, const wire::SealedSnapshotChunk&) const override {
        return fail(hit());
    }
    wire::RelayResult<std::uint64_t> commit_snapshot(const wire::CommitSnapshotRequest&) const override {
        return fail(hit());
    }
    wire::RelayResult<std::optional<wire::RelayManifest>> fetch_snapshot_manifest() const override {
        return fail(hit());
    }
    wire::RelayResult<wire::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t, std::uint32_t) const override {
        return fail(hit());
    }
    wire::RelayResult<std::optional<wire::SealedKeyset>> fetch_keyset() const override { return fail(hit()); }
    wire::RelayResult<std::uint64_t> put_keyset(const wire::SealedKeyset&, std::uint64_t) const override {
        return fail(hit());
    }
    wire::RelayResult<wire::RelayDeviceId> register_device(std::span<const std::uint8_t>) const override {
        return fail(hit());
    }
    wire::RelayResult<std::vector<wire::RelayDevice>> devices() const override { return fail(hit()); }
    wire::RelayResult<wire::Removed> remove_device(const wire::RelayDeviceId&) const override { return fail(hit()); }
    wire::RelayResult<wire::RelayState> state() const override { return fail(hit()); }
    wire::RelayResult<void> post_event(std::span<const std::uint8_t>) const override { return fail(hit()); }
    wire::RelayResult<std::vector<wire::Bytes>> events() const override { return fail(hit()); }
};

// One call's error, whatever it answers on success.
template <class T>
wire::RelayError error_of(const wire::RelayResult<T>& answer) {
    // An EXPECT, because GoogleTest's ASSERT macros return without a value and so can't be used in
    // a function that returns one. The next line therefore still has to cope with a success.
    EXPECT_FALSE(answer);
    // Asks for the error only when there is one; an unexpected success yields a default error
    // after the failure is recorded.
    return answer ? wire::RelayError{} : answer.error();
}

using Call = std::function<wire::RelayError(const wire::SyncRelay&)>;

// The methods return different result types, so each row wraps its call in a function that gives
// back just the error, and one loop can then run them all. The name is there for the trace of a
// failing row. The list is built on the first call and shared by reference afterwards.
const std::vector<std::pair<const char*, Call>>& every_call() {
    static const std::vector<std::pair<const char*, Call>> calls = {
        {"push", [](const wire::SyncRelay& r) { return error_of(r.push({})); }},
        {"pull", [](const wire::SyncRelay& r) { return error_of(r.pull({})); }},
        {"staged_snapshot_chunks", [](const wire::SyncRelay& r) { return error_of(r.staged_snapshot_chunks(1)); }},
        {"put_snapshot_chunk", [](const wire::SyncRelay& r) { return error_of(r.put_snapshot_chunk(1, {})); }},
        {"commit_snapshot", [](const wire::SyncRelay& r) { return error_of(r.commit_snapshot({})); }},
        {"fetch_snapshot_manifest", [](const wire::SyncRelay& r) { return error_of(r.fetch_snapshot_manifest()); }},
        {"fetch_snapshot_chunk", [](const wire::SyncRelay& r) { return error_of(r.fetch_snapshot_chunk(1, 0)); }},
        {"fetch_keyset", [](const wire::SyncRelay& r) { return error_of(r.fetch_keyset()); }},
        {"put_keyset", [](const wire::SyncRelay& r) { return error_of(r.put_keyset({}, 0)); }},
        {"register_device", [](const wire::SyncRelay& r) { return error_of(r.register_device({})); }},
        {"devices", [](const wire::SyncRelay& r) { return error_of(r.devices()); }},
        {"remove_device", [](const wire::SyncRelay& r) { return error_of(r.remove_device({"row"})); }},
        {"state", [](const wire::SyncRelay& r) { return error_of(r.state()); }},
        {"post_event", [](const wire::SyncRelay& r) { return error_of(r.post_event({})); }},
        {"events", [](const wire::SyncRelay& r) { return error_of(r.events()); }},
    };
    return calls;
}

// Both passes use the same StoppableRelay, so the flag has to be looked at on every call; a value
// copied at construction would fail the second pass.
TEST(StoppableRelay, EveryCallReachesTheRelayUntilTheFlagIsUpAndNoneAfter) {
    CountingRelay inner;
    // The relay is given this flag and the test raises it later through its own handle, which
    // works because both refer to one shared value.
    Flag stop = fresh_flag();
    const StoppableRelay relay(inner, stop);
    // The final count rests on this size: 15 rows reach the relay once each in the first pass and
    // add nothing in the second.
    ASSERT_EQ(every_call().size(), 15u);
    for (const auto& [name, call] : every_call()) {
        SCOPED_TRACE(name);
        const int before = inner.reached.load();
        EXPECT_EQ(call(relay).kind, wire::RelayError::Kind::Unavailable) << "the relay's own answer";
        // Exactly one more: the wrapper neither swallows the call nor repeats it after the
        // Unavailable answer.
        EXPECT_EQ(inner.reached.load(), before + 1);
    }
    stop->store(true);
    for (const auto& [name, call] : every_call()) {
        SCOPED_TRACE(name);
        const wire::RelayError said = call(relay);
        EXPECT_EQ(said.kind, wire::RelayError::Kind::Transport);
        // The kind alone would not tell a stop from another transport error, so the text is pinned
        // too.
        EXPECT_EQ(said.text, "stopped");
    }
    EXPECT_EQ(inner.reached.load(), 15) << "no call reached the relay once stopped";
}

}  // namespace
}  // namespace quorvane::sync_client::moves
