// The hand-over at stop and the finishing of a take. Takes finish strictly
// in the order they started: each finishing task waits for the one spawned
// just before it before it touches the speech engine, so at most one take
// is transcribed, cleaned or delivered at a time.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/audio_gone.hpp"
#include "dictation/pipeline/dictation_state.hpp"
#include "dictation/pipeline/steps.hpp"
#include "voice/dictation_hooks.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::dictation::pipeline {

// The steps against this machine: the speech worker, the clean-up, the
// focused application.
StepsFor on_device();

// What "dictation_stop" (and a capture that failed on its own) hands over.
// An error is said as the take's "error" and returned.
quorvane_support::Result<void, error::BridgeError> listening_ended(
    shell::AppHandle& app, std::uint64_t take, const std::string& spool_id,
    const voice::HeardResult& heard, const StepsFor& steps = on_device());

// The finishing task's body: waits for `previous`, then finishes the take.
void finish_in_order(shell::AppHandle& app, Started record, double seconds, bool mic_disconnected,
                     std::optional<std::shared_future<void>> previous, const StepsFor& steps);

// One take's work after its predecessors ended, with `gone` armed over its
// audio.
void finish(Steps& steps, DictationState& state, HistoryStore* history, const Started& record,
            double seconds, bool mic_disconnected, AudioGone& gone);

}  // namespace quorvane::dictation::pipeline
