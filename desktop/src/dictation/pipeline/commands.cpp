/*
 * Starts, stops and cancels a dictation on behalf of the dispatcher. A start parses its arguments
 * into a Request, passes its checks under the state's gate, then mints a take id, claims the
 * microphone slot, opens a spool file and opens the capture; the take's record goes to
 * DictationState last. A stop closes the capture under the same gate and hands the ended take to
 * listening_ended. A cancel leaves the gate alone, so a start has to notice for itself that its
 * take was cancelled while opening.
 */
#include "dictation/pipeline/commands.hpp"

#include <future>

#include "cleanup/run.hpp"
#include "diag/log.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "dictation/device_stt/device_stt.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/finish.hpp"
#include "dispatch/invocation.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/app.hpp"
#include "stt/arguments.hpp"
#include "stt/preload.hpp"
#include "voice/mic_access.hpp"
#include "voice_spool/row.hpp"

namespace quorvane::dictation::pipeline {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;
template <class T>
using Bridged = quorvane_support::Result<T, BridgeError>;

struct Request {
    std::optional<std::string> language;
    std::optional<std::string> model;
    std::string vocabulary;
    std::optional<cleanup::CleanupChoice> cleanup;
};

// The states a take needs; any of them missing means the notebook is not open.
struct Needed {
    std::shared_ptr<shell::AppHandle> app;
    std::shared_ptr<DictationState> state;
    std::shared_ptr<voice::VoiceState> voice;
};

Bridged<Needed> needed(dispatch::StateRegistry& states) {
    Needed out{states.get<shell::AppHandle>(), states.get<DictationState>(),
               states.get<voice::VoiceState>()};
    if (!out.app || !out.state || !out.voice) return fail(unavailable());
    return out;
}

// The focus target on one blocking job while the capture opens on another.
std::future<deliver::FocusTarget> capture_target_soon(shell::Platform& platform) {
    auto promise = std::make_shared<std::promise<deliver::FocusTarget>>();
    auto future = promise->get_future();
    const bool queued = offload::runtime().blocking_pool().submit([&platform, promise](bool run) {
        deliver::FocusTarget target;
        // When the pool calls the job with run false, or the capture throws, the target stays
        // empty; a take without a focus target still goes ahead.
        if (run) {
            try {
                target = deliver::capture_target(platform);
            } catch (...) {
                offload::report_current_panic();
            }
        }
        promise->set_value(std::move(target));
    });
    // A refused job would leave the future unanswered and begin() blocked in get(), so an empty
    // target is set here.
    if (!queued) promise->set_value(deliver::FocusTarget{});
    return future;
}

// A launch sweep that failed may leave "take-1" behind while ids start at 1
// again: a stale take of the same id is removed and the take begun once more.
quorvane_support::Result<voice_spool::TakeFile, voice_spool::IoError> begin_take(
    voice_spool::VoiceSpool& spool, const voice_spool::Row& row) {
    auto file = spool.begin(row, false);
    if (file || file.error().code != std::errc::file_exists) return file;
    (void)spool.remove(row.id);
    return spool.begin(row, false);
}

Bridged<std::uint64_t> begin(Invocation& call, const Request& request) {
    auto need = QV_TRY(needed(call.states()));
    auto& app = need.app;
    auto& state = need.state;
    auto& voice = need.voice;
    std::shared_ptr<stt::Dictating> speech;
    if (auto speech_state = call.states().get<stt::SttState>())
        speech = std::make_shared<stt::Dictating>(speech_state->dictating());
    // Minting comes before the claim, so a refused claim uses up its number: if take 4 is refused,
    // the next start is take 5.
    const std::uint64_t take = state->mint();
    QV_TRY_VOID(voice->claim_dictation(take));
    // From here on, an early return with a live guard tells the observer the take was abandoned;
    // the guard has to stay in scope until listening() settles it.
    auto guard = state->opening(call.events(), *voice, take);
    if (!guard.live()) return take;

    (void)stt::preload(call.states(), request.language, request.model);
    const std::int64_t started_at = voice_spool::now_ms();
    auto history = call.states().get<HistoryStore>();
    // Read before the capture opens, so the record carries the history generation of the take's
    // start; 0 is used when there is no history store.
    const std::uint64_t generation = history ? history->generation() : 0;

    const std::string spool_id = spool_id_of(take);
    voice_spool::Row row;
    row.id = spool_id;
    row.started_at_ms = started_at;
    auto file = begin_take(state->spool(), row);
    if (!file) {
        (void)voice->release_dictation(take);
        return fail(BridgeError::voice_no_storage("could not open a file for the dictation: " +
                                                  file.error().text()));
    }

    auto target = capture_target_soon(app->platform());
    // The opener's own answer travels inside the job's, so a job that was
    // lost is told apart from a capture that failed.
    struct Opened {
        Bridged<bool> result;
    };
    // The job borrows locals by reference, so this call has to wait for it; the file is held
    // through a shared pointer, which keeps the closure copyable.
    auto opened = offload::off_thread(
        [&, file = std::make_shared<voice_spool::TakeFile>(std::move(*file))]() -> Bridged<Opened> {
            return Opened{voice->open_dictation(*app, call.states().get<voice::AudioSource>(),
                                                state->spool(), std::move(*file), spool_id, take)};
        });
    Started record;
    // Waits for the focus job before looking at the microphone's answer, so its use of the
    // platform is over on the failing paths too.
    record.target = target.get();
    if (!opened) {
        (void)voice->release_dictation(take);
        (void)state->spool().remove(spool_id);
        return fail(BridgeError::audio("the microphone didn't open: " + opened.error().display()));
    }
    // The opener's own error goes back unchanged. The value of a success is not read, because
    // listening() asks again whether the take still holds the slot.
    if (!opened->result) return fail(opened->result.error());
    if (request.cleanup) cleanup::warm(call.states(), *request.cleanup);

    record.cleanup = request.cleanup;
    record.spool_id = spool_id;
    record.vocabulary = request.vocabulary;
    record.language = request.language;
    record.model = request.model;
    record.take = take;
    record.history_generation = generation;
    record.speech = std::move(speech);
    record.started_at_ms = started_at;
    (void)state->listening(call.events(), *voice, guard, std::move(record));
    // The id is returned even when listening() refused the record because of a cancel; the guard,
    // still live, then reports the take abandoned.
    return take;
}

Bridged<std::uint64_t> start_checked(Invocation& call, const Request& request) {
    auto need = QV_TRY(needed(call.states()));
    auto& state = need.state;
    auto catalogue = call.states().get<models::ModelState>();
    auto speech = call.states().get<stt::SttState>();
    if (!catalogue || !speech) return fail(unavailable());
    // Held until begin() returns, so a stop sent while the microphone is opening waits for the
    // start to end. The checks below come before begin(), so a start they refuse mints no id.
    std::lock_guard gate(state->gate());
    if (auto missing = speech->missing_cpu_features())
        return fail(BridgeError::cpu_unsupported({*missing}));
    if (voice::mic_access::current() == voice::mic_access::MicAccess::Off)
        return fail(BridgeError::voice_mic_off());
    auto language = QV_TRY(stt::requested_language(request.language));
    QV_TRY_VOID(stt::known_model(request.model));
    QV_TRY_VOID(device_stt::check_model(*catalogue, *speech, language, request.model,
                                        device_stt::device_languages(call.states())));
    Request checked = request;
    checked.language = std::move(language);
    return begin(call, checked);
}

Answer dictation_start(Invocation& call) {
    Request request;
    request.language = QV_TRY(call.optional_arg<std::string>("language"));
    request.model = QV_TRY(call.optional_arg<std::string>("model"));
    request.vocabulary = QV_TRY(call.optional_arg<std::string>("vocabulary")).value_or("");
    request.cleanup =
        QV_TRY(call.optional_arg_with<cleanup::CleanupChoice>("cleanup", cleanup::read_choice));
    auto started = start_checked(call, request);
    if (!started) {
        // The log gets the error's kind alone; the full error goes to the caller.
        diag::warn("dictation", "start_failed",
                   {{"kind", diag::Value::word(diag::Word::trusted(started.error().kind()))}});
        return started.error();
    }
    return Answer::value(*started);
}

Answer dictation_stop(Invocation& call) {
    auto need = QV_TRY(needed(call.states()));
    auto& state = need.state;
    auto& voice = need.voice;
    std::lock_guard gate(state->gate());
    auto stopped = offload::off_thread([&]() -> Bridged<std::optional<voice::VoiceState::Stopped>> {
        auto spool = state->spool();
        return voice->stop_dictation(spool);
    });
    // An error from stop_dictation and a job that was lost both end up here, since the job's
    // answer isn't wrapped as it is in begin().
    if (!stopped)
        return BridgeError::audio("the microphone didn't close: " + stopped.error().display());
    // An empty optional means the job succeeded but found no capture to stop, which the caller
    // gets as an error.
    if (!*stopped) return BridgeError::audio("nothing is being dictated");
    auto& ended = **stopped;
    auto handed = listening_ended(*need.app, ended.take, ended.spool_id, ended.heard);
    if (!handed) return handed.error();
    return nullptr;
}

// Answers null whatever happened: missing states, a lost job and nothing to cancel all look the
// same to the caller.
Answer dictation_cancel(Invocation& call) {
    auto& states = call.states();
    auto& events = call.events();
    (void)offload::off_thread([&]() -> Bridged<bool> {
        auto state = states.get<DictationState>();
        auto voice = states.get<voice::VoiceState>();
        if (!state || !voice) return false;
        auto cancelled = voice->cancel_dictation(state->spool());
        // This path leaves cancelled_through() as it is; a start still opening the take finds out
        // through the slot check in listening().
        if (cancelled) state->say_cancelled(events, *cancelled);
        return cancelled.has_value();
    });
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("dictation_start", dictation_start));
    QV_TRY_VOID(dispatcher.register_command("dictation_stop", dictation_stop));
    return dispatcher.register_command("dictation_cancel", dictation_cancel);
}

}  // namespace quorvane::dictation::pipeline
