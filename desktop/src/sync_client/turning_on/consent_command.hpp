// "sync_set_consent": the consent screen's answer. A grant writes the
// consent marker; a withdrawal removes it, pauses sync on this device, stops
// a running move and tells the live stream to follow nothing. A grant sent
// while the settings bridge runs counts only when it carries the bridge's
// current session: a page that showed an older session is told the status
// again instead. The answer is the sync status.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/hub/states_fwd.hpp"
#include "sync_client/turning_on/sync_enable_dto.hpp"

namespace quorvane::sync_client::consent {

// Grants or withdraws consent beside the notebook; a withdrawal also pauses
// sync ("could not record the sync toggle: CAUSE"), then stops a running
// move and the live stream. The session's consent mark becomes the
// signed-in account on a grant and none otherwise; a failure leaves it.
quorvane_support::Result<void, error::BridgeError> record_consent(auth::AuthState& auth, SyncState& sync,
                                                                  const std::filesystem::path& notebook,
                                                                  bool granted);

// None when a path that sends notes may go on: the marker lies beside the
// notebook and no first backup's consent is owed. Otherwise the turn-on's
// answer "needsConsent" with the status read now.
std::optional<nlohmann::ordered_json> refuse_without_consent(state::NotebookState& notebook, SyncState& sync,
                                                             auth::AuthState& auth);
// The same refusal as a turning-on door answers it: outcome "needsConsent"
// with the fresh status.
std::optional<SyncEnableDto> needs_consent_answer(state::NotebookState& notebook, SyncState& sync,
                                                  auth::AuthState& auth);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::consent
