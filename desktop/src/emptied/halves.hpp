// The host's share of an emptying: what surrounds the notebook and must go
// with it. None of these fail: a step that cannot finish is logged, or is
// left owed in its own store's marker.
#pragma once

#include "emptied/host.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::emptied {

// After the notebook was emptied: compaction marks, the question
// pipeline's snapshot and sweep, handled reminders and the notices they left
// on the desktop, settings-sync state, the voice spool; then
// "notebook:emptied".
void host_half(Host& host);
// After an account move replaced the notebook's contents: the same but the
// voice spool, then "notebook:replaced".
void replaced_host_half(Host& host);
// Removes the AI provider set-up; `clear_key_now` also deletes its key.
void provider_half(Host& host, bool clear_key_now);
// Stops dictation, clears its spool and wipes its history; the history's
// failure is the answer.
quorvane_support::Result<void, error::BridgeError> dictation_half(Host& host);
// A failed history wipe is logged; it finishes when the history next opens.
void quietly(const quorvane_support::Result<void, error::BridgeError>& wiped);

// What the launch repair and a move settled at launch need: the first
// steps of the host half, forgetting the settings-sync state without
// announcing it. `with_voice` also clears the voice spool, unlogged.
void host_half_at_launch(Host& host, bool with_voice);

}  // namespace quorvane::emptied
