// Starting over once the person confirmed what it drops: the counts the
// page showed come back with the epoch they were read under, and the
// backup is started over only while nothing more would be dropped than
// that. The epoch and the counts are checked again under the drive gate,
// and the relay is looked at once beforehand (no retries, within a minute).
//
//   auto answer = run_confirmed(three, api_base, epoch, {2, 3});
//   // {"status", "outcome": "startedOver"|"ask"|"failed"|"gone", "failure", "ask"}
//
// Whatever the answer, the running-move slot is given back and then the
// windows hear that the notebook changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/start_over/question.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::start_over {

struct StartOverRun {
    std::string outcome = "gone";  // "startedOver", "ask", "failed" or "gone"
    std::optional<std::string> failure;
    std::optional<StartOverAsk> ask;
    friend bool operator==(const StartOverRun&, const StartOverRun&) = default;
};

// Whether a fresh question still lies within what was confirmed: none goes
// on; otherwise the run's answer ("failed" with the question's failure,
// "ask" with the question, or "gone").
std::optional<StartOverRun> beyond_confirmed(const StartOverAsk& fresh, const StartOverWaiting& confirmed);

// The run's answer with the sync status read now.
nlohmann::ordered_json confirmed_with(const States& three, const StartOverRun& run);

// The whole confirmed start over, from the claim of the running-move slot
// to the notebook-changed announcement.
nlohmann::ordered_json run_confirmed(const States& three, const std::string& api_base, std::uint64_t epoch,
                                     const StartOverWaiting& confirmed);

}  // namespace quorvane::sync_client::start_over
