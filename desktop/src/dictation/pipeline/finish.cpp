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

std::uint32_t since(Clock::time_point start) {
    return saturated_ms(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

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
    auto previous = std::exchange(state.last_finisher(), std::nullopt);
    auto done = std::make_shared<std::promise<void>>();
    state.last_finisher() = done->get_future().share();
    auto carried = std::make_shared<Started>(std::move(record));
    auto keep = state.shared_from_this();
    const bool queued = offload::runtime().async_pool().submit(
        [&app, keep, carried, seconds, mic_disconnected, previous, steps, done](bool run) mutable {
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
            done->set_value();
        });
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
    if (!heard) {
        state->say_last(app.events(), take, Stage::error(heard.error()));
        return quorvane_support::fail(heard.error());
    }
    if (heard->kind == voice::Heard::Kind::MicLostEmpty) {
        state->say_last(app.events(), take, mic_lost());
        return {};
    }
    auto record = state->to_finish(take);
    if (!record) {
        (void)state->spool().remove(spool_id);
        state->say_last(app.events(), take, mic_lost());
        return {};
    }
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
    AudioGone gone(state->spool(), record.spool_id);
    if (!state->cancelled(record.take)) {
        auto made = steps(app, *state, record);
        finish(*made, *state, history.get(), record, seconds, mic_disconnected, gone);
    }
    gone.now();
    state->forget_finishing(record.take);
}

void finish(Steps& steps, DictationState& state, HistoryStore* history, const Started& record,
            double seconds, bool mic_disconnected, AudioGone& gone) {
    const std::uint64_t take = record.take;
    Timings timings(take, record_ms_of(seconds));
    steps.say(Stage::of(Stage::Kind::Transcribing));

    auto samples = state.spool().read_samples(record.spool_id);
    if (!samples) {
        steps.say(Stage::error(BridgeError::audio("the dictation's audio could not be read")));
        return;
    }
    const auto transcribing = Clock::now();
    auto transcription = steps.transcribe(std::move(*samples));
    // Dictation audio is never kept for a later attempt.
    gone.now();
    timings.transcribe_ms = since(transcribing);
    if (!transcription) {
        steps.say(Stage::error(transcription.error()));
        return;
    }

    timings.model = transcription->model;
    const std::optional<std::string> language =
        transcription->language ? transcription->language : record.language;
    const auto cleaning = Clock::now();
    std::optional<std::string_view> rules_language;
    if (language) rules_language = *language;
    const std::string rules_text = rules::clean(transcription->text, rules_language).text;
    const bool secure = record.cleanup ? steps.toward_secure() : false;
    if (state.cancelled(take)) return;

    cleanup::Outcome outcome;
    if (record.cleanup && !secure && !blank(rules_text)) {
        steps.say(Stage::of(Stage::Kind::Cleaning));
        auto ran = steps.clean_named(*record.cleanup, rules_text, language);
        if (state.cancelled(take)) return;
        outcome =
            cleanup::settle(rules_text, cleanup::Ran::cleaner_for(ran.cleaner, *record.cleanup),
                            ran.result, language);
    } else {
        outcome = cleanup::Outcome::rules(rules_text);
    }
    timings.cleanup_ms = since(cleaning);
    timings.words = count_words(outcome.text);
    timings.cleaner = outcome.cleaner;

    if (blank(outcome.text)) {
        steps.say(Stage::done({}, false,
                              Delivery::failed(mic_disconnected ? FailReason::MicLost
                                                                : FailReason::NothingToDeliver)));
        return;
    }

    Delivery delivery;
    if (mic_disconnected) {
        // The user may have moved on while the device went away: nothing is typed.
        delivery = secure || steps.toward_secure() ? Delivery::of(Delivery::Kind::RefusedSecure)
                                                   : Delivery::failed(FailReason::MicDisconnected);
        timings.deliver_ms = 0;
    } else {
        // An Escape after the clean-up still stops the typing.
        if (state.cancelled(take)) return;
        steps.say(Stage::of(Stage::Kind::Delivering));
        const auto delivering = Clock::now();
        delivery = steps.deliver(outcome.text);
        timings.deliver_ms = since(delivering);
    }
    if (delivery.kind == Delivery::Kind::RefusedSecure) {
        steps.say(Stage::done({}, false, delivery));
        return;
    }

    bool kept = false;
    if (history) {
        history::NewTake entry;
        entry.created_at = timestamp_of(record.started_at_ms);
        entry.raw_text = transcription->text;
        entry.cleaned_text = outcome.text;
        entry.delivered_text = outcome.text;
        if (record.target.app) {
            entry.app_bundle_id = record.target.app->bundle_id;
            entry.app_name = record.target.app->name;
        }
        entry.language = language;
        entry.stt_model = transcription->model;
        entry.record_ms = timings.record_ms;
        entry.transcribe_ms = timings.transcribe_ms.value_or(0);
        entry.cleanup_ms = timings.cleanup_ms.value_or(0);
        entry.deliver_ms = timings.deliver_ms.value_or(0);
        entry.delivery = pipeline::record(delivery);
        entry.rules_text = rules_text;
        entry.cleanup_provider = outcome.cleaner;
        entry.cleanup_error = outcome.error;
        entry.guard_reason = outcome.guard;
        auto stored = history->insert_since(record.history_generation, entry);
        if (stored) {
            kept = stored->has_value();
        } else {
            diag::warn("dictation", "take_wasnt_kept_in_history",
                       {{"error", diag::Value::error(stored.error().display())}});
            if (delivery.kind == Delivery::Kind::Failed) {
                steps.say(Stage::error(stored.error()));
                return;
            }
        }
    }
    timings.write();
    steps.say(Stage::done(outcome.text, kept, delivery));
}

}  // namespace quorvane::dictation::pipeline
