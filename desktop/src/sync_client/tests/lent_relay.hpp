// Relays for the roster, removal and left-row tests: a lender of an
// in-process relay, a lender that cannot build its client, and a relay
// that refuses the removal of chosen rows (a real relay cannot be made to
// fail for one row while answering the others), counting every removal
// asked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_relay.hpp"
#include "sync_client/devices/roster.hpp"

namespace quorvane::sync_client::testing {

namespace wire = quorvane_sync::relay;

// Runs the work at once on the caller's thread and then reports success: the work returns nothing,
// so a relay error inside it does not show in the result of lend. The relay is held by bare
// pointer and must outlive the lender.
struct LendRelay final : RelayLender {
    const wire::SyncRelay* relay;
    explicit LendRelay(const wire::SyncRelay& r) : relay(&r) {}
    quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const wire::SyncRelay&)>& work) const override {
        work(*relay);
        return {};
    }
};

// The work is never run. Each lend answers with a failure made from `why`, which stays in place,
// so one lender can be asked many times.
struct NoClient final : RelayLender {
    error::BridgeError why;
    explicit NoClient(error::BridgeError e) : why(std::move(e)) {}
    quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const wire::SyncRelay&)>&) const override {
        return quorvane_support::fail(why);
    }
};

// remove_device is the one relay call with behaviour of its own; the others go straight to the
// inner relay, so rows, snapshots and keysets are the inner relay's. That relay is held by bare
// pointer and must outlive this one.
class RefusingRemoval final : public wire::SyncRelay {
public:
    explicit RefusingRemoval(const wire::SyncRelay& inner) : inner_(&inner) {}
    // A second refusal for the same handle replaces the first. Set refusals before the relay is
    // put to use: the mutex covers the list of asked handles, not this map.
    void refuse(const std::string& handle, wire::RelayError error) { refused_.insert_or_assign(handle, error); }
    // Returns a copy made under the lock, so a test can compare it while later removals are still
    // being added.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    wire::RelayResult<wire::Removed> remove_device(const wire::RelayDeviceId& device) const override {
        {
            std::lock_guard lock(mutex_);
            // Noted before the refusal is looked up, so a refused row counts as asked: with row-b
            // refused, a walk that tries row-a and then row-b leaves both here. The lock ends with
            // this block and is not held during the inner call.
            asked_.push_back(device.value);
        }
        // A refused handle never reaches the inner relay. The refusal is not used up, so the same
        // handle fails again each time it is asked.
        if (auto found = refused_.find(device.value); found != refused_.end())
            return quorvane_support::fail(found->second);
        return inner_->remove_device(device);
    }
    wire::RelayResult<std::uint64_t> push(const wire::PushRequest& r) const override { return inner_->push(r); }
    wire::RelayResult<wire::PullResponse> pull(const wire::PullRequest& r) const override { return inner_->pull(r); }
    wire::RelayResult<std::vector<wire::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        return inner_->staged_snapshot_chunks(g);
    }
    wire::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const wire::SealedSnapshotChunk& c) const override {
        return inner_->put_snapshot_chunk(g, c);
    }
    wire::RelayResult<std::uint64_t> commit_snapshot(const wire::CommitSnapshotRequest& r) const override {
        return inner_->commit_snapshot(r);
    }
    wire::RelayResult<std::optional<wire::RelayManifest>> fetch_snapshot_manifest() const override {
        return inner_->fetch_snapshot_manifest();
    }
    wire::RelayResult<wire::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return inner_->fetch_snapshot_chunk(g, i);
    }
    wire::RelayResult<std::optional<wire::SealedKeyset>> fetch_keyset() const override {
        return inner_->fetch_keyset();
    }
    wire::RelayResult<std::uint64_t> put_keyset(const wire::SealedKeyset& k, std::uint64_t g) const override {
        return inner_->put_keyset(k, g);
    }
    wire::RelayResult<wire::RelayDeviceId> register_device(std::span<const std::uint8_t> l) const override {
        return inner_->register_device(l);
    }
    wire::RelayResult<std::vector<wire::RelayDevice>> devices() const override { return inner_->devices(); }
    wire::RelayResult<wire::RelayState> state() const override { return inner_->state(); }
    wire::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override {
        return inner_->post_event(e);
    }
    wire::RelayResult<std::vector<wire::Bytes>> events() const override { return inner_->events(); }

private:
    const wire::SyncRelay* inner_;
    std::map<std::string, wire::RelayError> refused_;
    // Mutable, like the list below it, because the relay interface makes remove_device const and
    // the removal still has to be recorded.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> asked_;
};

}  // namespace quorvane::sync_client::testing
