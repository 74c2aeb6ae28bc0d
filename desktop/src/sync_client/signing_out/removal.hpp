// Signing out with removal of this device's notes, and removing a damaged
// sync without signing out. Both claim the account state's leaving slot,
// close the notebook's door, name nobody as the signed-in session while the
// notes go, hold the drive gate, and empty the notebook behind the door
// (empty_behind.hpp); then they take this device's row off the relay and,
// for a sign-out, end the session of the page's epoch.
//
// An answer drawn for an older session epoch never removes anything, and
// neither does a reading that counts more unbacked changes than the page
// showed: that answers "askAgain" with the new reading.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "sync_client/signing_out/empty_behind.hpp"
#include "sync_client/signing_out/question.hpp"
#include "sync_client/signing_out/waits.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::signing_out {

struct RemoveAnswer {
    enum class Outcome { Removed, AskAgain, NotRemoved };
    Outcome outcome = Outcome::NotRemoved;
    std::uint64_t entries = 0;
    std::uint64_t categories = 0;
    bool signed_out = false;
    std::optional<SignOutQuestion> question;  // AskAgain
};

// {"outcome": "removed", "entries", "categories", "signedOut"},
// {"outcome": "askAgain", "question"} or {"outcome": "notRemoved"}.
nlohmann::ordered_json remove_dto(const RemoveAnswer& answer);

// The question as the page asks it: read once and, when it offers removal
// from a notebook sync drives, read again after one cycle (awaited at most
// `limits.cycle`). The empty question when the status cannot be read.
SignOutQuestion asked(const States& three, const CycleRun& cycle, const Limits& limits = {});

// `api_base` is the relay's, for the pairing cancel and the row's removal.
RemoveAnswer remove_with(const States& three, const std::string& api_base, std::uint64_t epoch,
                         std::uint64_t shown_changes, const HostHalf& host_half, const CycleRun& cycle,
                         const Limits& limits = {});

// Only while the notebook's sync standing says damaged; the session stays.
RemoveAnswer damaged_remove_with(const States& three, const std::string& api_base, std::uint64_t epoch,
                                 const HostHalf& host_half, const Limits& limits = {});

// This device's row, as the journal's "retired" names it, taken off the
// relay within `limit`; once it is gone the journal forgets it.
void take_the_row(const std::shared_ptr<auth::AuthState>& auth, const std::string& api_base, Millis limit);

}  // namespace quorvane::sync_client::signing_out
