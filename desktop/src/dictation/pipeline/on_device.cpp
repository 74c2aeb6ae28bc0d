/*
 * Binds the pipeline's abstract steps to the real machine for one take. on_device returns a
 * factory that finish_in_order calls once per take, and the object it makes forwards each step to
 * the speech, clean-up or delivery code with the settings from the take's record. The secure check
 * and the delivery go through off_thread, and a failure to run them is turned into a cautious
 * ordinary answer, so callers see no error from either.
 */
#include "cleanup/run.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "dictation/device_stt/device_stt.hpp"
#include "dictation/pipeline/finish.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::dictation::pipeline {

namespace {

using error::BridgeError;

// The take's steps against the speech worker, the chosen cleaner and the
// focused application; the secure check and delivery run on the blocking
// pool.
class OnDevice final : public Steps {
public:
    // Keeps references only, so the application, the state and the record must all outlive this
    // object.
    OnDevice(shell::AppHandle& app, DictationState& state, const Started& record)
        : app_(app), state_(state), record_(record) {}

    bool say(const Stage& stage) override { return state_.say(app_.events(), record_.take, stage); }

    bool toward_secure() override {
        auto& platform = app_.platform();
        // The target is copied into the task, and the platform is passed by reference.
        auto checked = offload::off_thread(
            [&platform, target = record_.target]() -> quorvane_support::Result<bool, BridgeError> {
                return deliver::not_secure(target, platform).secure;
            });
        // A check that could not run counts as secure: nothing is typed blind.
        return !checked || *checked;
    }

    Transcription transcribe(std::vector<float> samples) override {
        return device_stt::transcribe_on_device(
            app_.states(), std::move(samples), record_.vocabulary, record_.language, record_.model);
    }

    // The language is the caller's, which may be the transcriber's finding, whereas transcribe
    // uses the record's own.
    cleanup::Ran clean_named(const cleanup::CleanupChoice& choice, const std::string& text,
                             const std::optional<std::string>& language) override {
        return cleanup::run_named(app_.states(), choice, text, language);
    }

    deliver::Delivery deliver(const std::string& text) override {
        auto& platform = app_.platform();
        auto delivered =
            offload::off_thread([&platform, text, target = record_.target]()
                                    -> quorvane_support::Result<deliver::Delivery, BridgeError> {
                return deliver::deliver(text, target, platform);
            });
        // A delivery that could not be run is reported with the same reason as a clipboard
        // failure.
        if (!delivered) return deliver::Delivery::failed(deliver::FailReason::Clipboard);
        return *delivered;
    }

private:
    shell::AppHandle& app_;
    DictationState& state_;
    const Started& record_;
};

}  // namespace

StepsFor on_device() {
    return [](shell::AppHandle& app, DictationState& state,
              const Started& record) -> std::unique_ptr<Steps> {
        return std::make_unique<OnDevice>(app, state, record);
    };
}

}  // namespace quorvane::dictation::pipeline
