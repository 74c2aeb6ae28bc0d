// Neighbours that keep the name of every call made of them, in order, and
// then answer as `Base` does: what a test reads to see which neighbour a pass
// reached.
//
//   auto neighbours = std::make_shared<RecordingNeighbours<DeviceNeighbours>>(notebook);
//   sync->adopt_neighbours(neighbours);
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client::testing {

// Each override writes its own name to the list and then calls the same method of Base with the
// same arguments, so what a pass sees is Base's behaviour. The constructors are Base's too, so it
// is built from whatever Base takes. A test keeps its shared pointer after handing the object over
// and reads calls() once the pass is done.
template <class Base = Neighbours>
class RecordingNeighbours final : public Base {
public:
    using Base::Base;

    // A copy taken under the lock, so the caller's list does not change if another call comes in.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    quorvane_support::Result<std::optional<quorvane_sync::AccountKey>, error::BridgeError>
    read_slot_key(auth::AuthState& auth, const quorvane_sync::AccountId& account) override {
        // Recorded before Base answers, so a read that fails is still in the list. Should Base
        // call another of these overridden methods on itself, that name follows this one.
        record("read_slot_key");
        return Base::read_slot_key(auth, account);
    }
    bool has_consent(const std::filesystem::path& notebook) override {
        // Names are kept without arguments or answers: asking about two different notebooks leaves
        // has_consent twice, with nothing to tell them apart.
        record("has_consent");
        return Base::has_consent(notebook);
    }
    std::optional<std::string> candidate_device(const std::filesystem::path& notebook,
                                                const std::string& account) override {
        record("candidate_device");
        return Base::candidate_device(notebook, account);
    }
    void forget_this_sessions_turn_on(const std::filesystem::path& notebook,
                                      const std::string& account) override {
        record("forget_this_sessions_turn_on");
        Base::forget_this_sessions_turn_on(notebook, account);
    }
    std::string device_label() override {
        record("device_label");
        return Base::device_label();
    }
    bool join_stash_waits(const std::filesystem::path& notebook) override {
        record("join_stash_waits");
        return Base::join_stash_waits(notebook);
    }
    void remove_left_rows(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                          const quorvane_sync::AccountId& account,
                          const std::optional<std::string>& device) override {
        record("remove_left_rows");
        Base::remove_left_rows(relay, auth, account, device);
    }
    void prove_old_names(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                         const quorvane_sync::AccountId& account) override {
        record("prove_old_names");
        Base::prove_old_names(relay, auth, account);
    }
    void compaction_step(const States& three) override {
        record("compaction_step");
        Base::compaction_step(three);
    }
    quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> enable_with(const States& three,
                                                                                  std::uint64_t epoch) override {
        record("enable_with");
        return Base::enable_with(three, epoch);
    }

private:
    void record(std::string call) {
        // The lock is released when record returns, before Base runs. Holding it through the Base
        // call would deadlock if Base came back into another recorded method, since the mutex is
        // not recursive.
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace quorvane::sync_client::testing
