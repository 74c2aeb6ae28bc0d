/*
 * Runs one speech worker: it takes jobs from a channel one at a time and keeps a single engine
 * loaded between them. A load job only brings the engine up ahead of time, since a decode job
 * loads it too when needed. A decode turns samples into an audio buffer, picks the engine call and
 * cleans the text before the reply is sent. Load failures are also put in the shared load_failed
 * flag, which the next successful load clears.
 */
#include "stt/worker_loop.hpp"

#include <limits>

#include "diag/log.hpp"
#include "offload/runtime.hpp"
#include "stt/entry_point.hpp"
#include "stt/tidy.hpp"
#include "stt/vocabulary.hpp"

namespace quorvane::stt {

namespace {

using error::BridgeError;

class Serving {
public:
    explicit Serving(WorkerSetup& setup)
        : setup_(setup),
          key_(diag::Word::trusted(setup.key)),
          engine_word_(setup.parakeet ? diag::Word("parakeet") : diag::Word("whisper")) {}

    // Loads the engine when none is; the error is what a decode answers.
    quorvane_support::Result<void, BridgeError> ensure_loaded() {
        // A failed load leaves engine_ empty, so the next job tries again from the start.
        if (engine_) return {};
        if (auto missing = setup_.cpu ? setup_.cpu() : std::nullopt) {
            failed("cpu");
            return quorvane_support::fail(BridgeError::cpu_unsupported({std::move(*missing)}));
        }
        std::error_code ec;
        // The error_code overload turns a file system error into "not a regular file" instead of
        // an exception, which would end the worker in run_worker.
        if (!setup_.no_file_needed && !std::filesystem::is_regular_file(setup_.path, ec)) {
            failed("missing");
            return quorvane_support::fail(BridgeError::stt(
                engine::describe({engine::SttError::Kind::ModelNotInstalled, ""})));
        }
        diag::info("speech", "load",
                   {{"key", diag::Value::word(key_)}, {"engine", diag::Value::word(engine_word_)}});
        const auto start = std::chrono::steady_clock::now();
        auto opened = setup_.opener(setup_.path, setup_.parakeet);
        if (!opened) {
            diag::warn("speech", "load_failed",
                       {{"key", diag::Value::word(key_)},
                        {"engine", diag::Value::word(engine_word_)},
                        {"why", diag::Value::word("open")},
                        {"error", diag::Value::error(opened.error().display())}});
            // Set here rather than through failed(), because this warning also carries the
            // opener's error.
            setup_.load_failed->store(true);
            return quorvane_support::fail(BridgeError::stt(engine::describe(opened.error())));
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        diag::info("speech", "loaded",
                   {{"key", diag::Value::word(key_)},
                    {"engine", diag::Value::word(engine_word_)},
                    {"ms", diag::Value::millis(ms < 0 ? 0 : static_cast<std::uint64_t>(ms))}});
        setup_.load_failed->store(false);
        engine_ = std::move(*opened);
        return {};
    }

    DecodeResult decode(const DecodeJob& job) {
        // False marks an error from before the engine was loaded; the failures further down pass
        // true.
        if (auto loaded = ensure_loaded(); !loaded)
            return quorvane_support::fail(DecodeFailure{loaded.error(), false});
        auto audio = engine::AudioBuffer::create(job.samples, 16'000, 1);
        if (!audio)
            return quorvane_support::fail(DecodeFailure{
                BridgeError::stt("the capture was not something the engine can hear: " +
                                 audio.error()),
                true});
        // A placeholder error, replaced in each branch below.
        engine::TranscriptResult heard = quorvane_support::fail(engine::SttError{});
        bool collapse = false;
        if (engine_->kind() == engine::Loaded::Kind::Whisper) {
            const auto call = entry_point(job.language, vocabulary_prompt(job.vocabulary),
                                          setup_.no_text_context);
            if (call.kind == WhisperCall::Kind::Plain) {
                heard = engine_->transcribe(*audio, call.language);
            } else {
                heard = engine_->transcribe_variant(*audio, call.language, call.prompt, call.detect,
                                                    call.no_text_context);
                collapse = true;
            }
        } else {
            heard = engine_->transcribe(*audio, job.language.value_or(""));
        }
        if (!heard)
            return quorvane_support::fail(
                DecodeFailure{BridgeError::stt(engine::describe(heard.error())), true});
        speech::TranscriptDto out;
        // Repeats go first because tidying can hide them: twelve times " la" collapses to " la"
        // and is tidied to "la", while the tidied text would lack the first space and hold "la "
        // only eleven times.
        out.text = tidy(collapse ? collapse_repetition(heard->text) : heard->text);
        out.language = heard->language;
        return out;
    }

private:
    void failed(diag::Word why) {
        diag::warn("speech", "load_failed",
                   {{"key", diag::Value::word(key_)},
                    {"engine", diag::Value::word(engine_word_)},
                    {"why", diag::Value::word(why)}});
        setup_.load_failed->store(true);
    }

    // Refers to the setup in run_worker, which has to outlive this object.
    WorkerSetup& setup_;
    diag::Word key_;
    diag::Word engine_word_;
    std::unique_ptr<engine::Loaded> engine_;
};

}  // namespace

void run_worker(WorkerSetup setup) {
    Serving serving(setup);
    try {
        // An empty result from recv ends the loop, and the engine is freed when serving goes out
        // of scope.
        while (auto job = setup.jobs.recv()) {
            if (auto* load = std::get_if<LoadJob>(&*job)) {
                (void)serving.ensure_loaded();
                // Dropped after a failed load too: it tells that the attempt is over, while
                // load_failed tells how it went.
                load->done.reset();
            } else if (auto* decode = std::get_if<DecodeJob>(&*job)) {
                auto result = serving.decode(*decode);
                (void)decode->reply.send(std::move(result));
                decode->reply.reset();
            }
        }
    } catch (...) {
        // An engine that throws ends this worker: the job in hand is dropped
        // unanswered, and later sends fail once the receiver is gone.
        offload::report_current_panic();
    }
}

}  // namespace quorvane::stt
