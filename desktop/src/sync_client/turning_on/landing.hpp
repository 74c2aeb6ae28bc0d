// What every door that ends in a landing shares once its enrolment left
// this device holding the account key: the landing's own relay client, the
// count that keeps the drive loop idle while the flow runs, and the steps
// finishing leans on (consent still standing, the device id to land under,
// the move off a retired id, the first checked pass).
//
//   UnderWay under_way(sync);                  // the loop idles until it goes
//   auto done = land_with(three, ticket, account, api_base, std::move(hold));
//
// Turning sync on and recovery both land through `land_with`; neither holds
// the drive gate across it (finishing takes the gate for each landing and
// releases it before the checked pass).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <quorvane_sync/sync.hpp>

#include "sync_client/devices/roster.hpp"
#include "sync_client/hub/states_fwd.hpp"
#include "sync_client/turning_on/finish.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

// The landing's relay: renewed five minutes ahead so a long landing keeps
// its token, and without retries, since the landing's own steps decide what
// to try again.
class LandingRelay final : public RelayLender {
public:
    LandingRelay(auth::AuthState& auth, std::string api_base) : auth_(&auth), api_base_(std::move(api_base)) {}
    quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const quorvane_sync::relay::SyncRelay&)>& work) const override;

private:
    auth::AuthState* auth_;
    std::string api_base_;
};

// A flow's count in the drive loop's eyes, lowered on every way out, after
// which the loop is nudged.
class UnderWay {
public:
    explicit UnderWay(SyncState& sync);
    ~UnderWay();
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

private:
    SyncState& sync_;
};

// The steps a landing of `account` needs, over the notebook's candidate and
// the session's relay at `api_base`. The states must outlive the steps.
FinishSteps landing_steps(const States& three, const quorvane_sync::AccountId& account, const std::string& api_base);

// Finishes the enrolment of `account` with `landing_steps`, the session's
// relay and the landing's own. `mint_hold` is the mint hook's join hold:
// with it this device lands as the account's creator.
quorvane_support::Result<void, DriveFailure> land_with(const States& three, const EntryTicket& ticket,
                                                       const quorvane_sync::AccountId& account,
                                                       const std::string& api_base,
                                                       std::optional<state::JoinHold> mint_hold);

}  // namespace quorvane::sync_client
