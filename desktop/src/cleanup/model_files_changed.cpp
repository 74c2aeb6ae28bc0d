/*
 * Ties the model store's hooks to the local cleaner, which lets go of its engine when the file
 * leaves and is tried on one sentence when a file arrives.
 */
#include "cleanup/model_files_changed.hpp"

#include <chrono>
#include <optional>

#include "cleanup/cleanup_error.hpp"
#include "cleanup/local_cleanup.hpp"
#include "diag/log.hpp"

namespace quorvane::cleanup {

namespace {

void smoke_test(dispatch::StateRegistry& states) {
    std::optional<CleanupError> failure;
    if (auto local = states.get<LocalCleanup>()) {
        // Without this the clean could be answered by an engine already loaded, and the new file
        // would go untested.
        local->unload();
        // The budget covers the opening of the model as well as the clean.
        auto cleaned = local->clean_within(kSmokeTestText, std::nullopt, std::chrono::seconds(120));
        if (!cleaned) failure = cleaned.error();
    } else {
        failure = CleanupError{CleanupError::Code::Unsupported, {}};
    }
    if (failure)
        diag::warn("cleanup", "prepare_failed",
                   {{"error", diag::Value::word(diag::Word::trusted(failure->code_word()))}});
}

}  // namespace

void listen_to_models(models::ModelHooks& hooks) {
    hooks.cleanup_leaving = [](dispatch::StateRegistry& states) {
        if (auto local = states.get<LocalCleanup>()) local->unload();
    };
    hooks.cleanup_installed = smoke_test;
}

}  // namespace quorvane::cleanup
