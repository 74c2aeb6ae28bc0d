// A quick relay client lent to a step that removes the relay rows of devices
// that left the account: 8 s a request, no retries, dropped when the step
// returns. Without a signed-in session (or when the session cannot be
// renewed) the step is skipped and nothing is reported: the rows are only
// tidied, and the next launch tries again.
#pragma once

#include <functional>
#include <string>

#include "quorvane_sync/relay.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client::relay {

using RelayStep = std::function<void(const quorvane_sync::relay::SyncRelay&)>;

class StepRelay {
public:
    virtual ~StepRelay() = default;
    virtual void removing_left_rows(auth::AuthState& auth, const RelayStep& step) const = 0;
};

// The relay of the service at the base the set-up chose.
class HttpStepRelay final : public StepRelay {
public:
    explicit HttpStepRelay(std::string api_base) : api_base_(std::move(api_base)) {}
    void removing_left_rows(auth::AuthState& auth, const RelayStep& step) const override;

private:
    std::string api_base_;
};

}  // namespace quorvane::sync_client::relay
