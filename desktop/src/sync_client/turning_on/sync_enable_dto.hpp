// The answer of turning sync on (and of the flows that end like it): the
// status at the moment of the answer, the outcome word, the account's
// recovery code when this device created the account, and why the turn-on
// stopped or did not finish.
//
// The recovery code stays in its own wiping form until the answer is
// serialised, and is serialised once: the answer gives it up then, and the
// text made for the page is wiped after it was copied into the JSON. No log
// line, crash note or error text ever carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <quorvane_sync/crypto.hpp>

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client {

struct SyncEnableDto {
    nlohmann::ordered_json status;
    std::string outcome;
    std::optional<quorvane_sync::crypto::recovery::RecoveryCode> recovery_code;
    std::optional<std::string> detail;   // a sentence for the person
    std::optional<std::string> failure;  // a health word or "unexpected"
    bool changed = false;
    std::optional<std::uint32_t> device_limit;  // with "deviceLimit" only
};

// Keys always present, in order: "status", "outcome", "recoveryCode",
// "detail", "failure", "changed", "deviceLimit". Takes the
// code out of `dto`.
nlohmann::ordered_json to_json(SyncEnableDto&& dto);

// The answer `outcome` with the status read now.
SyncEnableDto answer_of(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth, std::string outcome);

}  // namespace quorvane::sync_client
