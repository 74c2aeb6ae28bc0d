/*
 * Supplies the engine opener and the token counter when QUORVANE_LLM_ENGINE is defined, and
 * otherwise versions with the same signatures that return nothing. Callers therefore build either
 * way and learn from an empty optional that there is no engine.
 */
#include "cleanup/local/engine_open.hpp"

#ifdef QUORVANE_LLM_ENGINE
#include "quorvane_llm/llama_engine.hpp"
#include "quorvane_llm/vocab.hpp"
#endif

namespace quorvane::cleanup::local::llama {

std::optional<Opener> opener() {
    return opener_with(4, /*gpu=*/true);
}

#ifdef QUORVANE_LLM_ENGINE

std::optional<Opener> opener_with(std::int32_t threads, bool gpu) {
    // No model is opened yet: the lambda copies both settings and does the work when called, so it
    // can run later and on another thread.
    return Opener([threads, gpu](const std::filesystem::path& model)
                      -> quorvane_support::Result<EngineBox, CleanupError> {
        quorvane_llm::LlamaEngine::silence_logs();
        auto engine = quorvane_llm::LlamaEngine::open(model, threads, gpu);
        if (!engine) return quorvane_support::fail(std::move(engine).error());
        return EngineBox(std::make_unique<quorvane_llm::LlamaEngine>(std::move(*engine)));
    });
}

std::optional<std::size_t> count_tokens(const std::filesystem::path& model, std::string_view text) {
    quorvane_llm::LlamaEngine::silence_logs();
    auto vocab = quorvane_llm::Vocab::open(model);
    // The error itself is dropped here and below; the caller only learns that there is no count.
    if (!vocab) return std::nullopt;
    auto count = vocab->count(text);
    if (!count) return std::nullopt;
    return *count;
}

#else

std::optional<Opener> opener_with(std::int32_t, bool) {
    return std::nullopt;
}

std::optional<std::size_t> count_tokens(const std::filesystem::path&, std::string_view) {
    return std::nullopt;
}

#endif

}  // namespace quorvane::cleanup::local::llama
