// The start-over question: whether this notebook's backup is one that
// cannot be proven (it synced before, but to an account nobody recorded),
// and what starting over would drop from a join still waiting: category
// edits the backup never received and stashed rows not yet joined.
//
//   auto q = ask_with(auth, notebook);  // {"outcome", "failure", "waiting", "sessionEpoch"}
//
// "startNow" when nothing would be dropped, "confirm" when the person must
// agree to the counts first, "none" for any other backup, "failed"/"other"
// when the facts cannot be read. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"
#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::start_over {

struct StartOverWaiting {
    std::uint32_t categories = 0;
    std::uint32_t in_join = 0;
    friend bool operator==(const StartOverWaiting&, const StartOverWaiting&) = default;
};

struct StartOverAsk {
    std::string outcome = "none";  // "none", "startNow", "confirm" or "failed"
    std::optional<std::string> failure;
    StartOverWaiting waiting;
    std::uint64_t session_epoch = 0;
    friend bool operator==(const StartOverAsk&, const StartOverAsk&) = default;
};

nlohmann::ordered_json waiting_dto(const StartOverWaiting& waiting);
// The counts as the page sends them back: an object with both keys (others
// are ignored) or a two-element array in the same order, each a whole
// number of 32 bits unsigned. The error says what did not fit.
quorvane_support::Result<StartOverWaiting, std::string> waiting_from(const nlohmann::json& value);
nlohmann::ordered_json ask_dto(const StartOverAsk& ask);

StartOverAsk ask_with(auth::AuthState& auth, state::NotebookState& notebook);

}  // namespace quorvane::sync_client::start_over
