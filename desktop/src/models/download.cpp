/*
 * Runs one model download at a time, from claiming the store to the last event. Speech and
 * clean-up downloads share run_download, which claims the busy flag, writes the in-flight marker,
 * starts the transfer on the blocking pool and reports each phase to the windows. The store's
 * atomics are shared with the transfer, so cancelling and progress need no further channel. At
 * launch, resume_at_launch waits and then restarts, through the same path, whatever the marker
 * says was cut short.
 */
#include "models/download.hpp"

#include <thread>

#include "diag/log.hpp"
#include "models/model_files.hpp"
#include "models/model_hooks.hpp"
#include "offload/off_thread.hpp"
#include "offload/runtime.hpp"
#include "panics/panics.hpp"

namespace quorvane::models {

using error::BridgeError;
using quorvane_support::fail;

namespace {

// Gives back the store on the first release or at destruction.
class Release {
public:
    explicit Release(std::shared_ptr<ModelState> state) : state_(std::move(state)) {}
    ~Release() { release(); }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

    void release() {
        // Only the first call does anything. Without this, the second call in run_download could
        // free the store after another download had already claimed it.
        if (done_.exchange(true)) return;
        // The marker goes before busy is lowered: once busy is false another download may write
        // its own marker, and a later clear would delete that one.
        clear_in_flight(state_->dir);
        state_->busy->store(false);
        state_->in_flight->set(std::nullopt);
    }

private:
    std::shared_ptr<ModelState> state_;
    std::atomic<bool> done_{false};
};

// What the blocking work hands back, kept apart from a failure of the task.
struct Finished {
    FetchResult result;
};

// Returns the outcome and also tells it through events. A refusal as busy returns before any
// event, marker or log record, so it does not disturb the running download.
FetchResult run_download(dispatch::Services app, const std::shared_ptr<ModelState>& state,
                         const Pinned& pin, std::string_view event, bool cleanup,
                         diag::Word trigger) {
    bool idle = false;
    // Testing and claiming are one atomic step, so of two simultaneous starts just one goes on.
    if (!state->busy->compare_exchange_strong(idle, true))
        return fail(BridgeError::busy("a model download is already running"));
    // Created only after the claim succeeded; a refused call must not release a store it does not
    // hold.
    auto release = std::make_shared<Release>(state);
    // Lowered after the claim, so a cancel left over from earlier does not stop this download.
    state->cancel->store(false);
    state->received->store(0);
    state->in_flight->set(pin.key);
    mark_in_flight(state->dir, pin.key);
    // Bytes kept from an earlier attempt count from the start: with 300 of 1000 already there, the
    // first event says 300 of 1000.
    const std::uint64_t resume_from = partial_len(state->dir / pin.file);
    state->received->store(resume_from);
    log_start(pin, trigger, resume_from);
    emit_to(app.events, event, pin.key, "downloading", resume_from, pin.bytes);

    dispatch::EventSink& events = app.events;
    dispatch::StateRegistry& states = app.states;
    // The transfer gets the shared flag and counter themselves, so a cancel command reaches it
    // while it runs.
    Transfer transfer{url_for(pin.file),
                      state->dir,
                      pin,
                      state->cancel,
                      state->received,
                      [&events, event, key = pin.key](std::string_view phase, std::uint64_t got,
                                                      std::uint64_t total) {
                          emit_to(events, event, key, phase, got, total);
                      },
                      state->limits};
    auto received = state->received;
    auto finished = offload::off_thread([&]() -> quorvane_support::Result<Finished, BridgeError> {
        FetchResult result =
            cleanup ? fetch_and_prepare(transfer,
                                        [&] { announce(states, &ModelHooks::cleanup_installed); })
                    : fetch_verified(transfer);
        // Released before the final event, so a page that starts the next download on hearing
        // "done" or "failed" is not refused as busy.
        release->release();
        if (!result) {
            emit_to(events, event, pin.key, "failed", received->load(), pin.bytes,
                    result.error().display());
        } else if (*result == Fetched::Installed) {
            // For clean-up the event gives the pinned size as received, for speech the counter
            // itself.
            emit_to(events, event, pin.key, "done", cleanup ? pin.bytes : received->load(),
                    pin.bytes);
        } else {
            emit_to(events, event, pin.key, "cancelled", 0, pin.bytes);
        }
        return Finished{std::move(result)};
    });
    // Covers a task that threw or did not run; after a normal end it does nothing.
    release->release();
    // Failure at this level means the task itself broke down. A failed transfer travels inside
    // Finished and keeps its own error, without this wording.
    if (!finished)
        return fail(BridgeError::network("the download task did not finish: " +
                                         finished.error().display()));
    FetchResult result = std::move(finished).value().result;
    if (result && *result == Fetched::Installed) {
        state->memo->forget(state->dir / pin.file);  // the file was replaced
        // Clean-up announces its installation from within fetch_and_prepare; speech does so here,
        // after the memo has forgotten the old file.
        if (!cleanup) announce(states, &ModelHooks::speech_changed);
    }
    return result;
}

}  // namespace

void emit_to(dispatch::EventSink& events, std::string_view event, std::string_view key,
             std::string_view phase, std::uint64_t received, std::uint64_t total,
             std::optional<std::string> message) {
    nlohmann::ordered_json payload;
    payload["key"] = key;
    payload["phase"] = phase;
    payload["received"] = received;
    payload["total"] = total;
    // The key is present in every event, with an explicit null when there is no message.
    payload["message"] =
        message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
    events.emit(event, dispatch::EventTarget::all(), payload);
}

void log_start(const Pinned& model, diag::Word trigger, std::uint64_t resume_from) {
    diag::info("download", "start",
               {{"key", diag::Value::word(diag::Word::trusted(model.key))},
                {"trigger", diag::Value::word(trigger)},
                {"resume_from", diag::Value::count(resume_from)},
                {"bytes", diag::Value::count(model.bytes)}});
}

FetchResult download_speech(dispatch::Services app, const std::shared_ptr<ModelState>& state,
                            const SttModel& model, diag::Word trigger) {
    return run_download(app, state, state->pins.of(model), kSpeechEvent, false, trigger);
}

FetchResult download_cleanup(dispatch::Services app, const std::shared_ptr<ModelState>& state,
                             diag::Word trigger) {
    return run_download(app, state, state->pins.cleanup, kCleanupEvent, true, trigger);
}

// Does nothing without a model state or a marker to follow. Otherwise a speech model named by the
// marker is resumed, and in its absence the clean-up model.
void resume_cut_short(dispatch::Services app) {
    auto state = app.states.get<ModelState>();
    if (!state) return;
    const auto cut = cut_short_by_quit(state->dir, state->pins);
    if (!cut) return;
    if (cut->speech)
        (void)download_speech(app, state, *cut->speech, "launch_resume");
    else
        (void)download_cleanup(app, state, "launch_resume");
}

void resume_at_launch(std::weak_ptr<shell::AppHandle> app, std::chrono::milliseconds delay) {
    if (app.expired()) return;
    // The task holds a weak pointer, so the wait does not keep the application alive.
    offload::runtime().async_pool().submit([app = std::move(app), delay](bool run) {
        if (!run) return;
        panics::guard([&] {
            (void)offload::off_thread([&]() -> quorvane_support::Result<bool, BridgeError> {
                // The sleep takes place on the blocking pool, not on the async pool's own worker.
                std::this_thread::sleep_for(delay);
                return true;
            });
            // Locked only after the delay, as the application may have closed meanwhile. The
            // handle then lives until resume_cut_short returns, which keeps the states and events
            // it lends valid.
            if (auto handle = app.lock())
                resume_cut_short(dispatch::Services{handle->states(), handle->events()});
        });
    });
}

}  // namespace quorvane::models
