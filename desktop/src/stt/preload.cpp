/*
 * Remembers the speech language and model that were asked for and starts a background pass that
 * brings the speech state in line with them. The request is stored first; a job on the blocking
 * pool then resolves it and hands the model, or null, to the state's keep. The returned future
 * becomes ready once that job has ended or was refused, whether or not a model was loaded. The job
 * uses the registry by reference, so the registry must outlive it.
 */
#include "stt/preload.hpp"

#include "diag/log.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "offload/runtime.hpp"
#include "quorvane_support/ascii.hpp"
#include "stt/arguments.hpp"
#include "stt/resolve.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::stt {

namespace {

using quorvane_stt::catalogue::SttModel;

const SttModel* pass_model(dispatch::StateRegistry& states, const SttState& speech,
                           const Wanted& wanted) {
    auto catalogue = states.get<models::ModelState>();
    const SttModel* model = nullptr;
    if (catalogue) {
        // Stays empty when no reader of the system's languages is registered.
        std::vector<std::string> device;
        if (auto languages = states.get<stt_models::DeviceLanguages>();
            languages && languages->read)
            device = languages->read();
        if (auto resolved =
                resolve_model(*catalogue, speech, wanted.language, wanted.model, device))
            model = resolved->model;
    }
    const SttModel* asked = nullptr;
    // Only the log line uses this: it shows the model asked for beside the one kept, which can
    // differ.
    if (wanted.model && !is_automatic(*wanted.model)) {
        asked = quorvane_stt::catalogue::model_for(quorvane_support::ascii::trim(*wanted.model));
    }
    diag::changed("speech", "kept", model ? diag::Word::trusted(model->key) : diag::Word("none"),
                  {{"setting", diag::Value::word(asked ? diag::Word::trusted(asked->key)
                                                       : diag::Word("automatic"))},
                   {"language", diag::Value::word(wanted.language ? diag::Word("fixed")
                                                                  : diag::Word("auto"))}});
    return model;
}

}  // namespace

std::optional<std::shared_future<void>> preload(dispatch::StateRegistry& states,
                                                std::optional<std::string> language,
                                                std::optional<std::string> model) {
    auto speech = states.get<SttState>();
    if (!speech) return std::nullopt;
    speech->set_wanted({std::move(language), std::move(model)});
    return keep_wanted(states);
}

std::optional<std::shared_future<void>> keep_wanted(dispatch::StateRegistry& states) {
    auto speech = states.get<SttState>();
    if (!speech) return std::nullopt;
    auto wanted = speech->wanted();
    if (!wanted) return std::nullopt;
    // Numbered on the calling thread, before queueing: with requests 4 and 5 both waiting, pass 4
    // finds the counter at 5 inside keep and does nothing, whatever order the pool runs them in.
    const auto generation = speech->next_generation();
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = finished->get_future().share();
    const bool queued = offload::runtime().blocking_pool().submit(
        [&states, speech, wanted = *wanted, generation, finished](bool run) {
            if (run) {
                // A failure to resolve is a pass without a model: the kept one unloads.
                const SttModel* model = nullptr;
                try {
                    model = pass_model(states, *speech, wanted);
                } catch (...) {
                    offload::report_current_panic();
                }
                if (states.get<SttState>()) speech->keep(model, generation);
            }
            finished->set_value();
        });
    // Without this a refused job would leave a broken promise, and get on the future would throw.
    if (!queued) finished->set_value();
    return done;
}

}  // namespace quorvane::stt
