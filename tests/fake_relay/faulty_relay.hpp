// A relay that misbehaves on purpose: it forwards every call to another
// SyncRelay and lets a test (or a seeded campaign) script, per operation, what
// goes wrong with a given call:
//
//   FaultyRelay faulty(fake, kAccount, /*seed*/ 7);
//   faulty.script(RelayOp::Push, 0, Fault::lose_answer());   // applied, answer lost
//   faulty.randomly(RelayOp::Pull, 0.2, {Fault::of(FaultKind::FlipBit)});
//
// Faults that change the account itself (a generation bumped behind the
// client, the log truncated below a lagging device, the account restored to
// a saved point) need the in-memory relay's model; a FaultyRelay made over
// any other relay refuses to script them.
//
// The seed decides everything left open: which body is damaged and where,
// how far back ops are served again, and the random scripts' draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fake_relay.hpp"

namespace quorvane::testing {

// The fifteen operations, in the interface's order.
enum class RelayOp : std::uint8_t {
    Push,
    Pull,
    StagedSnapshotChunks,
    PutSnapshotChunk,
    CommitSnapshot,
    FetchSnapshotManifest,
    FetchSnapshotChunk,
    FetchKeyset,
    PutKeyset,
    RegisterDevice,
    Devices,
    RemoveDevice,
    State,
    PostEvent,
    Events,
};
inline constexpr std::size_t kRelayOpCount = 15;

enum class FaultKind : std::uint8_t {
    FailBefore,              // the error, and the call never reaches the relay
    LoseAnswer,              // the call is applied, then the error (the answer lost)
    DeliverTwice,            // the call reaches the relay twice; the second answer
    CursorBelow,             // pull: the answer's cursor lies below the asked one
    HasMoreWithoutProgress,  // pull: no ops, the asked cursor, has_more
    TruncateBody,            // one body of the answer loses its last bytes
    FlipBit,                 // one bit of one body of the answer is flipped
    ServeOlder,              // pull: ops served again from an older position
    BumpGeneration,          // another device's snapshot commit, unseen by the caller
    TruncateBelowLagging,    // the log dropped past the lowest device cursor
    RestoreSaved,            // the account put back to the last remembered point
    // Lies that no page check catches by itself, and so never drawn by
    // randomly_everywhere(); both need the model.
    ForgetPush,              // push: applied and answered, then the account put back to before it
    SubstituteOp,            // pull: one op replaced by one at or below the asked position (above the
                             // snapshot), the count and the cursor kept
};

struct Fault {
    FaultKind kind = FaultKind::FailBefore;
    relay::RelayError error = relay::RelayError::of(relay::RelayError::Kind::Unavailable);

    static Fault of(FaultKind kind) { return Fault{kind, relay::RelayError::of(relay::RelayError::Kind::Unavailable)}; }
    static Fault fail_before(relay::RelayError error) { return Fault{FaultKind::FailBefore, std::move(error)}; }
    static Fault lose_answer(relay::RelayError error = relay::RelayError::transport("the answer was lost")) {
        return Fault{FaultKind::LoseAnswer, std::move(error)};
    }
};

// What a FaultyRelay did, one row per fault it met.
struct InjectedFault {
    RelayOp op = RelayOp::Push;
    std::size_t call = 0;  // the operation's call index, from 0
    FaultKind kind = FaultKind::FailBefore;
    // False when the answer gave the fault nothing to act on (no body to
    // damage, no older position to serve from): the answer went unchanged.
    bool applied = true;
};

// Whether the fault can be scripted on the operation at all.
bool fault_fits(RelayOp op, FaultKind kind);
// One error of each RelayError case, for campaigns of FailBefore faults.
std::vector<relay::RelayError> every_relay_error();

class FaultyRelay final : public relay::SyncRelay {
public:
    // Over any relay: model faults cannot be scripted.
    FaultyRelay(const relay::SyncRelay& inner, std::uint64_t seed);
    // Over one account of the in-memory relay: every fault.
    FaultyRelay(FakeRelay& model, std::string account, std::uint64_t seed);

    // The `call`-th call (from 0) of `op` meets `fault`. False, and nothing
    // scripted, when the fault does not fit the operation or needs the model.
    bool script(RelayOp op, std::size_t call, Fault fault);
    // Every later call of `op` meets one of `faults` with that probability,
    // drawn from the seed; calls scripted one by one go first.
    bool randomly(RelayOp op, double probability, std::vector<Fault> faults);
    // Every operation meets, with that probability, any fault that fits it:
    // each relay error before the call, a lost answer (Transport or
    // Unavailable), a second delivery, the damaging and pull faults where they
    // fit, and the account faults when over the model.
    void randomly_everywhere(double probability);
    // Forgets every script.
    void clear();
    // Remembers the account as it is now, for RestoreSaved.
    void remember();

    std::vector<InjectedFault> injected() const;
    std::size_t calls(RelayOp op) const;
    // Called with every operation as it is called, before it meets its
    // fault, on the caller's thread; none by default.
    void watch(std::function<void(RelayOp)> watcher);

    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& request) const override;
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& request) const override;
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(
        std::uint64_t expect_generation) const override;
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t expect_generation,
                                                const relay::SealedSnapshotChunk& chunk) const override;
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& request) const override;
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override;
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                        std::uint32_t index) const override;
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override;
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& keyset,
                                                 std::uint64_t expect_generation) const override;
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> sealed_label) const override;
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override;
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& device) const override;
    relay::RelayResult<relay::RelayState> state() const override;
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const override;
    relay::RelayResult<std::vector<relay::Bytes>> events() const override;

private:
    struct Random {
        double probability = 0;
        std::vector<Fault> faults;
    };
    struct Met {
        std::optional<Fault> fault;
        std::size_t call = 0;
    };

    // Counts the call and picks its fault, if any.
    Met next(RelayOp op) const;
    void note(RelayOp op, const Met& met, bool applied) const;
    // Runs a fault on the account itself; false when it found nothing to do.
    bool upset_model(FaultKind kind) const;
    // SubstituteOp on an answer to `request`; false when nothing fit.
    bool substitute(const relay::PullRequest& request, relay::PullResponse& answer) const;
    std::uint64_t draw(std::uint64_t below) const;

    // Answers the call as its fault says.
    template <class T, class Call>
    relay::RelayResult<T> apply(RelayOp op, const Met& met, Call&& call) const;

    std::optional<FakeAccountRelay> own_;  // over the model
    const relay::SyncRelay* inner_;
    FakeRelay* model_ = nullptr;
    std::string account_;

    mutable std::mutex lock_;
    mutable std::mt19937_64 random_;
    std::function<void(RelayOp)> watcher_;
    std::array<std::map<std::size_t, Fault>, kRelayOpCount> scripted_;
    std::array<std::optional<Random>, kRelayOpCount> random_scripts_;
    mutable std::array<std::size_t, kRelayOpCount> calls_{};
    mutable std::vector<InjectedFault> injected_;
    std::optional<FakeSavedPoint> remembered_;
};

}  // namespace quorvane::testing
