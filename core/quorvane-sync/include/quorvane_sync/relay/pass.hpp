// The steps of a sync pass that register this device at the relay and push
// the outbox: what one pass borrows (engine, relay, account key, the
// admitted session and the pass's time) and the steps built on it.
//
// Registration and forgetting the relay row open their own transactions and
// refuse to run inside an open one; every other write here is its own short
// transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane_sync::relay {

template <class T>
using DriveResult = quorvane_support::Result<T, DriveError>;

struct PassOptions {
    std::optional<std::string> label;  // none: this pass never registers
    std::optional<std::chrono::milliseconds> wait;  // passed into every main pull
    std::uint64_t batch = 256;  // ops per push; below 1 acts as 1
    std::uint32_t page = 512;   // the limit of every pull
};

// What one pass works with; everything borrowed for the pass.
struct PassContext {
    engine::Engine& engine;
    const SyncRelay& relay;
    const AccountKey& key;
    backup::Session session;  // as admitted
    quorvane_storage::domain::Timestamp now;
};

// What a pass says beside its counts: nothing, the largest lead of a remote
// clock over this machine's (ms), or that the relay refused a push as over
// quota.
struct PassNote {
    enum class Kind { None, ClockAhead, OverQuota };
    Kind kind = Kind::None;
    std::uint64_t ahead_ms = 0;  // ClockAhead
    friend bool operator==(const PassNote&, const PassNote&) = default;
};

// The outcome of one pass.
struct SyncOutcome {
    std::optional<engine::Bootstrapped> adopted;  // a snapshot adopted in this pass
    PassNote note;
    std::optional<engine::Applied> applied;  // the page applied (after an adoption: the pull-back)
    std::uint64_t pushed = 0;   // ops pushed and acknowledged
    std::uint64_t waiting = 0;  // ops left in the outbox after the push
    bool over_quota = false;
    std::uint64_t pulled = 0;  // sealed ops in the page pulled (or pulled back)
    bool advanced = false;     // the stored cursor moved
    bool more = false;         // another pass has work to do now
    // The relay refused a push in a way that leaves the outbox as it was
    // (too large, too many, unavailable, no answer in time): the ops wait in
    // order and the pass read on all the same.
    std::optional<RelayError> push_refused;
};

// The outcome of passes repeated until caught up.
struct Driven {
    std::optional<engine::Bootstrapped> adopted;  // of the last pass that adopted
    SyncOutcome last;
    std::uint32_t passes = 0;
    bool caught_up = false;
};

// One pass: admission, then the pass's body behind the session fence; when
// signed in and nothing is left to push, the binding notes the backup.
DriveResult<SyncOutcome> sync_once(engine::Engine& engine, quorvane_storage::Connection& conn,
                                   const SyncRelay& relay, const AccountKey& key, const RelayDeviceId& device,
                                   quorvane_storage::domain::Timestamp now, const PassOptions& options);

// Passes until one leaves nothing to do, at most `max_passes`;
// `between_passes`, when given, runs before every pass but the first (a
// caller that holds the writer lends it there).
DriveResult<Driven> drive_until_caught_up(engine::Engine& engine, quorvane_storage::Connection& conn,
                                          const SyncRelay& relay, const AccountKey& key,
                                          quorvane_storage::domain::Timestamp now, const PassOptions& options,
                                          std::uint32_t max_passes,
                                          const std::function<void()>& between_passes = {});

// The body of a pass, on the fenced relay of `pass`; its steps run in a fixed
// order, each depending on what the earlier ones stored.
DriveResult<SyncOutcome> cycle(const PassContext& pass, quorvane_storage::Connection& conn,
                               const RelayDeviceId& device, const PassOptions& options);

// How a push of the outbox ended.
struct Drained {
    std::uint64_t pushed = 0;   // the running count of ops acknowledged
    std::uint64_t waiting = 0;  // ops left in the outbox
    bool over_quota = false;    // the relay refused a batch as over quota
    std::optional<RelayError> refused;  // the refusal the rest waits behind
};

// Whether a refused push leaves the outbox as it was, to be offered again
// later under the same op ids: a batch too large to take, too many requests,
// the relay unavailable (even when it applied the push before answering),
// or no whole answer in time.
bool push_waits_after(const RelayError& refusal);

// Pushes the outbox oldest first, `batch` ops at a time, sealed, and
// acknowledges each accepted batch in one write with the delete head and the
// held texts. Over quota ends it successfully with the rest waiting. A batch
// refused as too large is offered again in halves, down to one op. A refusal
// the rest can wait behind (push_waits_after) ends it successfully with the
// rest waiting and the refusal kept; any other refusal ends it.
DriveResult<Drained> drain(const PassContext& pass, quorvane_storage::Connection& conn, const RelayDeviceId& device,
                           std::uint64_t batch, std::uint64_t pushed_so_far);

// Registers this device under the sealed label and keeps the relay's handle;
// without `again` a handle already stored is answered instead. A row the
// relay already lists under this device's label (registered before, its
// handle never kept) is kept in place of a new one, so a registration can be
// repeated without listing the device twice. Refuses to run inside an open
// transaction (the misuse error).
DriveResult<RelayDeviceId> register_as(const PassContext& pass, quorvane_storage::Connection& conn,
                                       std::string_view label, bool again);

// Stores the handle, enrols the notebook with the signed-in account when it
// has no binding yet and announces this device in the account (its joined
// event owed once), in one write; after a first announcement the event is
// posted and the account's watch seeded.
DriveResult<void> keep_registration(const PassContext& pass, quorvane_storage::Connection& conn,
                                    const RelayDeviceId& device);

// `backup::admit`, then a registration that keeps a stored handle, straight
// on `relay` (no fence).
DriveResult<RelayDeviceId> register_this_device_at(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                   const SyncRelay& relay, const AccountKey& key,
                                                   std::string_view label, quorvane_storage::domain::Timestamp now);

// The stored relay handle; NotInstalled without a sync state row.
quorvane_support::Result<std::optional<RelayDeviceId>, SyncError> this_device(quorvane_storage::Connection& conn);

// Registers anew with a label; without one the relay row is forgotten and
// the answer is UnknownDevice.
DriveResult<RelayDeviceId> register_again(const PassContext& pass, quorvane_storage::Connection& conn,
                                          const std::optional<std::string>& label);

// Clears the stored relay handle in a write of its own; refuses to run inside
// an open transaction (the misuse error).
DriveResult<void> forget_relay_device(quorvane_storage::Connection& conn);

// Sets the relay-behind mark and answers RelayBehind with `text`, or the
// storage failure of the mark.
DriveError marked_relay_behind(quorvane_storage::Connection& conn, std::string text);

// Every sealed op opened in order; the first that fails is the Crypto error.
DriveResult<std::vector<Op>> open_ops(const AccountKey& key, std::span<const SealedOp> sealed);

}  // namespace quorvane_sync::relay
