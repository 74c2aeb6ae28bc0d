#include "cleanup/run.hpp"

#include "cleanup/local_cleanup.hpp"
#include "cleanup/provider_cleanup.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::cleanup {

using quorvane_support::fail;

namespace {

CleanupError stopped() {
    return CleanupError::engine_error("the cleanup stopped");
}

std::optional<std::string_view> view(const std::optional<std::string>& prompt) {
    if (!prompt) return std::nullopt;
    return std::string_view(*prompt);
}

Ran unsupported() {
    return Ran{std::nullopt, fail(CleanupError{})};
}

Ran run_provider(std::shared_ptr<ProviderCleanup> provider, const CleanupChoice& choice,
                 const std::string& text) {
    auto ran = offload::off_thread(
        [provider, text, prompt = choice.prompt]()
            -> quorvane_support::Result<provider::ProviderRun, error::BridgeError> {
            return provider->clean(text, view(prompt));
        });
    if (!ran) return Ran{"byok", fail(stopped())};
    return Ran{std::move(ran->cleaner), std::move(ran->result)};
}

Ran run_local(std::shared_ptr<LocalCleanup> local, const CleanupChoice& choice,
              const std::string& text) {
    auto ran = offload::off_thread(
        [local, text,
         prompt = choice.prompt]() -> quorvane_support::Result<RunResult, error::BridgeError> {
            return local->clean_within(text, view(prompt), local->budget());
        });
    if (!ran) return Ran{std::nullopt, fail(stopped())};
    return Ran{std::nullopt, std::move(*ran)};
}

}  // namespace

Ran run_named(dispatch::StateRegistry& states, const CleanupChoice& choice, const std::string& text,
              const std::optional<std::string>&) {
    if (choice.kind == CleanupChoice::Kind::Byok) {
        auto provider = states.get<ProviderCleanup>();
        return provider ? run_provider(std::move(provider), choice, text) : unsupported();
    }
    auto local = states.get<LocalCleanup>();
    return local ? run_local(std::move(local), choice, text) : unsupported();
}

void warm(dispatch::StateRegistry& states, const CleanupChoice& choice) {
    if (choice.kind != CleanupChoice::Kind::Local) return;
    if (auto local = states.get<LocalCleanup>()) local->warm(view(choice.prompt));
}

}  // namespace quorvane::cleanup
