/*
 * Turns a stopped capture into a delivered, recorded take. listening_ended either says the take's
 * last stage at once or queues a finishing task through spawn, which links tasks by futures so
 * that one waits for the one before. The task runs finish_in_order, which builds the steps and
 * calls finish: transcribe, clean, deliver, keep in the history, then say Done. Helpers answer
 * none when the take must stop there, and finish then returns without a further stage.
 * Cancellation is polled between the steps, and the Timings object gathers measurements along the
 * way.
 */
#include "dictation/pipeline/finish.hpp"

#include <chrono>

#include "diag/log.hpp"
#include "dictation/pipeline/records.hpp"
#include "dictation/rules/clean.hpp"
#include "dictation/rules/unicode.hpp"
#include "offload/runtime.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::dictation::pipeline {

namespace {

using Clock = std::chrono::steady_clock;
using deliver::Delivery;
using deliver::FailReason;
using error::BridgeError;

// Reads the steady clock, so a change of the system time cannot distort a duration. Fractions are
// dropped: 12.9 ms becomes 12.
std::uint32_t since(Clock::time_point start) {
    return saturated_ms(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

// Text of nothing but white space counts as blank, just like empty text.
bool blank(std::string_view text) {
    return rules::unicode::trim_white_space(text).empty();
}

Stage mic_lost() {
    return Stage::done({}, false, Delivery::failed(FailReason::MicLost));
}

history::Timestamp timestamp_of(std::int64_t ms) {
    return history::Timestamp(std::chrono::milliseconds(ms));
}

// Spawns the finishing task after the one before it. The caller holds the
// finisher lock, so the chain of handles has no gap.
void spawn(shell::AppHandle& app, DictationState& state, Started record, double seconds,
           bool mic_disconnected, const StepsFor& steps) {
    // Takes the previous task's future out and puts this task's own in its place before
    // submitting, so the next caller under the lock waits for this one even if it has not begun.
    auto previous = std::exchange(state.last_finisher(), std::nullopt);
    auto done = std::make_shared<std::promise<void>>();
    state.last_finisher() = done->get_future().share();
    // Held through a shared pointer because both the task and the refusal branch after submit need
    // the record; the task moves it out only when it really runs.
    auto carried = std::make_shared<Started>(std::move(record));
    // Keeps the state alive for as long as the queued task exists. The steps are copied for the
    // same reason: the caller's may be a temporary, as the default argument of listening_ended is.
    auto keep = state.shared_from_this();
    const bool queued = offload::runtime().async_pool().submit(
        [&app, keep, carried, seconds, mic_disconnected, previous, steps, done](bool run) mutable {
            // With run false the take is not finished, just tidied: its audio is removed and its
            // finishing entry dropped.
            if (run) {
                try {
                    finish_in_order(app, std::move(*carried), seconds, mic_disconnected,
                                    std::move(previous), steps);
                } catch (...) {
                    offload::report_current_panic();
                }
            } else {
                (void)keep->spool().remove(carried->spool_id);
                keep->forget_finishing(carried->take);
            }
            // Reached on each branch, also after a caught exception. A promise left unfulfilled
            // would hold up the takes queued behind this one.
            done->set_value();
        });
    // The pool refused the task, so its tidying is done here and the promise is fulfilled at once;
    // the chain already points at this take's future.
    if (!queued) {
        (void)state.spool().remove(carried->spool_id);
        state.forget_finishing(carried->take);
        done->set_value();
    }
}

}  // namespace

quorvane_support::Result<void, BridgeError> listening_ended(shell::AppHandle& app,
                                                            std::uint64_t take,
                                                            const std::string& spool_id,
                                                            const voice::HeardResult& heard,
                                                            const StepsFor& steps) {
    auto state = app.states().get<DictationState>();
    if (!state) return {};
    // A capture error goes two ways: said as the take's last stage, and returned to the caller.
    if (!heard) {
        state->say_last(app.events(), take, Stage::error(heard.error()));
        return quorvane_support::fail(heard.error());
    }
    // The microphone went away with nothing heard, so no task is queued and the take ends here as
    // Done with a failed delivery.
    if (heard->kind == voice::Heard::Kind::MicLostEmpty) {
        state->say_last(app.events(), take, mic_lost());
        return {};
    }
    // None here means the state has no record to finish for this take. The audio is then removed,
    // since no finishing task will do it.
    auto record = state->to_finish(take);
    if (!record) {
        (void)state->spool().remove(spool_id);
        state->say_last(app.events(), take, mic_lost());
        return {};
    }
    // Held across the whole of spawn: two takes stopping together could otherwise both take the
    // same predecessor, or miss each other.
    std::lock_guard lock(state->finisher_lock());
    spawn(app, *state, std::move(*record), heard->seconds,
          heard->kind == voice::Heard::Kind::MicLost, steps);
    return {};
}

void finish_in_order(shell::AppHandle& app, Started record, double seconds, bool mic_disconnected,
                     std::optional<std::shared_future<void>> previous, const StepsFor& steps) {
    // Whatever became of the take before, this one starts after it ended.
    if (previous && previous->valid()) previous->wait();
    auto state = app.states().get<DictationState>();
    if (!state) return;
    auto history = app.states().get<HistoryStore>();
    // Set up before the cancellation check, so a take cancelled while it waited has its audio
    // dealt with too.
    AudioGone gone(state->spool(), record.spool_id);
    if (!state->cancelled(record.take)) {
        // The steps may hold references to record, so they live in this inner scope and are
        // destroyed before it.
        auto made = steps(app, *state, record);
        finish(*made, *state, history.get(), record, seconds, mic_disconnected, gone);
    }
    // Runs for cancelled and finished takes alike. The take is forgotten last, after its audio has
    // been handled.
    gone.now();
    state->forget_finishing(record.take);
}

namespace {

// The take's audio read and transcribed; none when either failed, said as
// the take's error.
std::optional<Transcribed> transcribed_take(Steps& steps, DictationState& state,
                                            const Started& record, AudioGone& gone,
                                            Timings& timings) {
    auto samples = state.spool().read_samples(record.spool_id);
    if (!samples) {
        steps.say(Stage::error(BridgeError::audio("the dictation's audio could not be read")));
        return std::nullopt;
    }
    const auto transcribing = Clock::now();
    // The samples are moved, not copied, as nothing here needs them afterwards.
    auto transcription = steps.transcribe(std::move(*samples));
    // Dictation audio is never kept for a later attempt.
    gone.now();
    // Set before the result is looked at, so a failed transcription still gets a timings record,
    // without a model.
    timings.transcribe_ms = since(transcribing);
    if (!transcription) {
        steps.say(Stage::error(transcription.error()));
        return std::nullopt;
    }
    timings.model = transcription->model;
    return std::move(transcription).value();
}

// The transcript after the rules and, unless the text would go into a
// secure field, the chosen clean-up.
struct CleanedTake {
    std::string rules_text;
    bool secure = false;  // toward a secure field when the clean-up was weighed
    cleanup::Outcome outcome;
};

// None when the take was cancelled meanwhile.
std::optional<CleanedTake> cleaned_take(Steps& steps, DictationState& state,
                                        const Started& record, const std::string& transcript,
                                        const std::optional<std::string>& language,
                                        Timings& timings) {
    const auto cleaning = Clock::now();
    std::optional<std::string_view> rules_language;
    // A view into the caller's string, which has to outlive the rules call below.
    if (language) rules_language = *language;
    CleanedTake cleaned;
    cleaned.rules_text = rules::clean(transcript, rules_language).text;
    // The secure check is made only when a clean-up was chosen. False can therefore also mean that
    // nobody asked, which is why delivered_take asks again.
    cleaned.secure = record.cleanup ? steps.toward_secure() : false;
    // Checked after the rules and the secure check, so a take cancelled during them starts no
    // clean-up.
    if (state.cancelled(record.take)) return std::nullopt;

    if (record.cleanup && !cleaned.secure && !blank(cleaned.rules_text)) {
        steps.say(Stage::of(Stage::Kind::Cleaning));
        auto ran = steps.clean_named(*record.cleanup, cleaned.rules_text, language);
        // Cancelled during the clean-up: the result is discarded, and cleanup_ms, words and
        // cleaner stay out of the timings record.
        if (state.cancelled(record.take)) return std::nullopt;
        cleaned.outcome = cleanup::settle(cleaned.rules_text,
                                          cleanup::Ran::cleaner_for(ran.cleaner, *record.cleanup),
                                          ran.result, language);
    } else {
        // No clean-up chosen, a secure target or blank text: the rules' text stands as the
        // outcome.
        cleaned.outcome = cleanup::Outcome::rules(cleaned.rules_text);
    }
    timings.cleanup_ms = since(cleaning);
    timings.words = count_words(cleaned.outcome.text);
    timings.cleaner = cleaned.outcome.cleaner;
    return cleaned;
}

// How the text reached the focused application; none when an Escape after
// the clean-up stopped the typing.
std::optional<Delivery> delivered_take(Steps& steps, DictationState& state, std::uint64_t take,
                                       const CleanedTake& cleaned, bool mic_disconnected,
                                       Timings& timings) {
    if (mic_disconnected) {
        // The user may have moved on while the device went away: nothing is typed.
        timings.deliver_ms = 0;
        // The earlier answer is enough when it was secure; otherwise the target is checked now.
        // The distinction matters to finish, which withholds a refused take's text but keeps one
        // that failed with MicDisconnected.
        return cleaned.secure || steps.toward_secure()
                   ? Delivery::of(Delivery::Kind::RefusedSecure)
                   : Delivery::failed(FailReason::MicDisconnected);
    }
    // The last point at which a cancellation stops the typing; past it the delivery runs to its
    // end.
    if (state.cancelled(take)) return std::nullopt;
    steps.say(Stage::of(Stage::Kind::Delivering));
    const auto delivering = Clock::now();
    Delivery delivery = steps.deliver(cleaned.outcome.text);
    timings.deliver_ms = since(delivering);
    return delivery;
}

// Gathers the three texts of a take: raw from the transcriber, after the rules, and after the
// clean-up. A step that was not timed is stored as 0 ms, and the application fields are left unset
// when the target has no application.
history::NewTake history_entry(const Started& record, const Transcribed& transcribed,
                               const CleanedTake& cleaned,
                               const std::optional<std::string>& language, const Timings& timings,
                               const Delivery& delivery) {
    history::NewTake entry;
    entry.created_at = timestamp_of(record.started_at_ms);
    entry.raw_text = transcribed.text;
    entry.cleaned_text = cleaned.outcome.text;
    entry.delivered_text = cleaned.outcome.text;
    if (record.target.app) {
        entry.app_bundle_id = record.target.app->bundle_id;
        entry.app_name = record.target.app->name;
    }
    entry.language = language;
    entry.stt_model = transcribed.model;
    entry.record_ms = timings.record_ms;
    entry.transcribe_ms = timings.transcribe_ms.value_or(0);
    entry.cleanup_ms = timings.cleanup_ms.value_or(0);
    entry.deliver_ms = timings.deliver_ms.value_or(0);
    entry.delivery = pipeline::record(delivery);
    entry.rules_text = cleaned.rules_text;
    entry.cleanup_provider = cleaned.outcome.cleaner;
    entry.cleanup_error = cleaned.outcome.error;
    entry.guard_reason = cleaned.outcome.guard;
    return entry;
}

// Whether the history kept the take. A store that failed is warned about;
// when the take was not delivered either, that failure is the take's error
// and the answer is none.
std::optional<bool> kept_in_history(Steps& steps, HistoryStore& history, const Started& record,
                                    const history::NewTake& entry, const Delivery& delivery) {
    auto stored = history.insert_since(record.history_generation, entry);
    // A successful insert may still hold no value, which means the take was not kept: the answer
    // is false, not an error.
    if (stored) return stored->has_value();
    diag::warn("dictation", "take_wasnt_kept_in_history",
               {{"error", diag::Value::error(stored.error().display())}});
    if (delivery.kind == Delivery::Kind::Failed) {
        steps.say(Stage::error(stored.error()));
        return std::nullopt;
    }
    return false;
}

}  // namespace

// Each early return ends the take here, and the Timings destructor then writes the record if a
// transcription was timed. When a helper answers none, it has said the error itself or the take
// was cancelled.
void finish(Steps& steps, DictationState& state, HistoryStore* history, const Started& record,
            double seconds, bool mic_disconnected, AudioGone& gone) {
    const std::uint64_t take = record.take;
    Timings timings(take, record_ms_of(seconds));
    steps.say(Stage::of(Stage::Kind::Transcribing));

    const auto transcribed = transcribed_take(steps, state, record, gone, timings);
    if (!transcribed) return;
    // The language reported by the transcription wins over the one the take was started with.
    const std::optional<std::string> language =
        transcribed->language ? transcribed->language : record.language;
    const auto cleaned = cleaned_take(steps, state, record, transcribed->text, language, timings);
    if (!cleaned) return;

    // Nothing left to type, for instance when the rules removed all of it. No history entry is
    // made, and the reason depends on whether the microphone was lost.
    if (blank(cleaned->outcome.text)) {
        steps.say(Stage::done({}, false,
                              Delivery::failed(mic_disconnected ? FailReason::MicLost
                                                                : FailReason::NothingToDeliver)));
        return;
    }

    const auto delivery = delivered_take(steps, state, take, *cleaned, mic_disconnected, timings);
    if (!delivery) return;
    // Ends before the history and with an empty text in the stage, so words meant for a secure
    // field are neither stored nor shown.
    if (delivery->kind == Delivery::Kind::RefusedSecure) {
        steps.say(Stage::done({}, false, *delivery));
        return;
    }

    // Stays false without a history store; the take is still reported as Done.
    bool kept = false;
    if (history) {
        const auto stored = kept_in_history(
            steps, *history, record,
            history_entry(record, *transcribed, *cleaned, language, timings, *delivery), *delivery);
        if (!stored) return;
        kept = *stored;
    }
    // Puts the timings record in the log before Done is said; the destructor's later call then
    // does nothing.
    timings.write();
    steps.say(Stage::done(cleaned->outcome.text, kept, *delivery));
}

}  // namespace quorvane::dictation::pipeline
