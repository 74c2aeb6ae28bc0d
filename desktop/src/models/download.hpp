// Starting one speech or clean-up download: admission through the store's
// `busy` flag, the in-flight marker, the "start" record, the events the
// page follows ("stt:download", "cleanup:download") and the transfer on the
// blocking pool; and the resumption at launch of a download cut short by
// quitting.
//
// `busy`, `in_flight` and the marker are released on every way out of the
// blocking work, an escaped exception and a task that never ran included;
// left set, every later download would be refused until the next launch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diag/value.hpp"
#include "dispatch/invocation.hpp"
#include "models/model_state.hpp"
#include "models/transfer.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::models {

inline constexpr std::string_view kSpeechEvent = "stt:download";
inline constexpr std::string_view kCleanupEvent = "cleanup:download";

// Emits {"key", "phase", "received", "total", "message"} to every window;
// "message" is null unless given.
void emit_to(dispatch::EventSink& events, std::string_view event, std::string_view key,
             std::string_view phase, std::uint64_t received, std::uint64_t total,
             std::optional<std::string> message = std::nullopt);

void log_start(const Pinned& model, diag::Word trigger, std::uint64_t resume_from);

// One whole download each: installed, cancelled, or the error (busy "a
// model download is already running" when one runs already). `trigger` is
// "button" or "launch_resume".
FetchResult download_speech(dispatch::Services app, const std::shared_ptr<ModelState>& state,
                            const SttModel& model, diag::Word trigger);
FetchResult download_cleanup(dispatch::Services app, const std::shared_ptr<ModelState>& state,
                             diag::Word trigger);

// Resumes what the marker names, with the trigger "launch_resume"; the
// outcome is left to the events and the log.
void resume_cut_short(dispatch::Services app);
// Starts resume_cut_short after `delay` and returns at once; nothing runs
// once the application handle is gone.
void resume_at_launch(std::weak_ptr<shell::AppHandle> app,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(2000));

}  // namespace quorvane::models
