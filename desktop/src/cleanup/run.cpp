#include "cleanup/run.hpp"

#include "cleanup/local_cleanup.hpp"
#include "cleanup/provider_cleanup.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::cleanup {

using quorvane_support::fail;

namespace {

CleanupError stopped() {
    return CleanupError{CleanupError::Code::EngineError, "the cleanup stopped"};
}

}  // namespace

Ran run_named(dispatch::StateRegistry& states, const CleanupChoice& choice, const std::string& text,
              const std::optional<std::string>&) {
    if (choice.kind == CleanupChoice::Kind::Byok) {
        // The provider requests are not part of this build: a provider set
        // up or not, there is nobody to ask.
        if (!states.get<ProviderCleanup>()) return Ran{std::nullopt, fail(CleanupError{})};
        return Ran{std::nullopt, fail(CleanupError{CleanupError::Code::NotSetUp, {}})};
    }
    auto local = states.get<LocalCleanup>();
    if (!local) return Ran{std::nullopt, fail(CleanupError{})};
    auto ran = offload::off_thread(
        [local, text,
         prompt = choice.prompt]() -> quorvane_support::Result<RunResult, error::BridgeError> {
            std::optional<std::string_view> instructions;
            if (prompt) instructions = *prompt;
            return local->clean_within(text, instructions, kLocalBudget);
        });
    if (!ran) return Ran{std::nullopt, fail(stopped())};
    return Ran{std::nullopt, std::move(*ran)};
}

void warm(dispatch::StateRegistry&, const CleanupChoice&) {
    // The local cleaner keeps no engine yet, so there is nothing to load ahead.
}

}  // namespace quorvane::cleanup
