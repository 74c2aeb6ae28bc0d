#include "dictation/pipeline/install.hpp"

#include "dictation/pipeline/finish.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::dictation::pipeline {

namespace {

// What a dictation capture that fails on its own calls: the voice state
// gives up the slot, and the pipeline reports the take.
class Hooks final : public voice::DictationHooks {
public:
    explicit Hooks(shell::AppHandle& app) : app_(app) {}
    bool dictation_failed(std::uint64_t take) override {
        auto voice = app_.states().get<voice::VoiceState>();
        return voice && voice->dictation_failed(take);
    }
    voice::HeardResult dictation_heard(const voice::Finished& finished) override {
        return voice::dictation_heard(finished);
    }
    void listening_ended(std::uint64_t take, const std::string& spool_id,
                         voice::HeardResult result) override {
        // The capture thread has nobody to answer: the take's "error" says it.
        (void)pipeline::listening_ended(app_, take, spool_id, result);
    }

private:
    shell::AppHandle& app_;
};

}  // namespace

void install(shell::AppHandle& app, const std::filesystem::path& data) {
    sweep_at_launch(data);
    auto state = std::make_shared<DictationState>(data);
    state->attach(app.states(), app.events());
    app.states().manage(state);
    app.states().manage<voice::DictationHooks>(std::make_shared<Hooks>(app));
}

}  // namespace quorvane::dictation::pipeline
