/*
 * Runs clean-up requests on llama.cpp while keeping one evaluated prompt prefix for reuse. warm()
 * and clean() both compare the wanted instructions with the saved text and rebuild the prefix when
 * they differ. clean() then checks size and time, starts a Session over this engine and lets
 * generate() pull the pieces. The model state behind the handle, the saved instructions and the
 * prefix count belong together, so calls must not overlap.
 */
#include "quorvane_llm/llama_engine.hpp"

#include <cstdint>

#include "llama_shim.h"
#include "model_path.hpp"
#include "quorvane_llm/prompt.hpp"
#include "tokenize.hpp"

namespace quorvane_llm {

using quorvane_support::fail;

namespace {

// The most pieces an answer to a transcript of `transcript` tokens may take.
std::int64_t answer_allowance(std::size_t transcript) {
    // 100 transcript tokens allow 216 pieces, and an empty transcript still gets 16.
    return 2 * static_cast<std::int64_t>(transcript) + 16;
}

}  // namespace

void LlamaEngine::Close::operator()(qv_llama* handle) const noexcept {
    qv_llama_close(handle);
}

void LlamaEngine::silence_logs() {
    qv_llama_silence_logs();
}

CleanupResult<LlamaEngine> LlamaEngine::open(const std::filesystem::path& path,
                                             std::int32_t threads, bool gpu) {
    QV_TRY_VOID(check_model_path(path));
    qv_llama* handle = qv_llama_open(path.c_str(), gpu ? -1 : 0, threads);
    if (handle == nullptr) {
        return fail(CleanupError::load_failed("llama.cpp could not load " + path.string()));
    }
    return LlamaEngine(handle);
}

void LlamaEngine::forget_prefix() noexcept {
    saved_.reset();
    prefix_count_ = 0;
}

CleanupResult<void> LlamaEngine::build_prefix(std::span<const std::int32_t> prefix) {
    forget_prefix();
    if (static_cast<std::int64_t>(prefix.size()) > token_count_limit) {
        return fail(CleanupError::too_long());
    }
    const int r = qv_llama_prefix(handle_.get(), prefix.data(), static_cast<int>(prefix.size()),
                                  context_length);
    if (r != 0) {
        return fail(CleanupError::engine_error("llama.cpp could not evaluate the prompt prefix (" +
                                               std::to_string(r) + ")"));
    }
    return {};
}

CleanupResult<void> LlamaEngine::warm(std::optional<std::string_view> instructions) {
    const std::string_view system = system_or_default(instructions);
    if (saved_ && *saved_ == system) return {};
    const Tokens prefix = QV_TRY(tokenize(handle_.get(), chat_prefix(system), true, true));
    QV_TRY_VOID(build_prefix(prefix));
    // Recorded only once the prefix is built. Recorded earlier, a failed build would make the next
    // call skip the work and rely on a prefix that is not there.
    saved_ = std::string(system);
    prefix_count_ = prefix.size();
    return {};
}

CleanupResult<std::string> LlamaEngine::clean(std::string_view transcript,
                                              std::optional<std::string_view> instructions,
                                              Deadline deadline) {
    const std::string_view system = system_or_default(instructions);
    const RequestTokens request = QV_TRY(tokenize_request(handle_.get(), transcript));

    std::optional<Tokens> new_prefix;
    std::size_t prefix_count = prefix_count_;
    // New instructions are just tokenized here, so a request refused before the build below leaves
    // the old prefix usable.
    if (!saved_ || *saved_ != system) {
        new_prefix = QV_TRY(tokenize(handle_.get(), chat_prefix(system), true, true));
        prefix_count = new_prefix->size();
    }

    const std::int64_t most = answer_allowance(request.transcript);
    const std::int64_t budget = most + static_cast<std::int64_t>(request.suffix.size()) +
                                static_cast<std::int64_t>(prefix_count);
    // With a prefix of 900, a suffix of 130 and 100 transcript tokens the budget is 216 + 130 +
    // 900 = 1,246, which fits; exactly 2,048 is refused.
    if (budget >= context_length) return fail(CleanupError::too_long());
    if (std::chrono::steady_clock::now() >= deadline) return fail(CleanupError::timeout());

    if (new_prefix) {
        QV_TRY_VOID(build_prefix(*new_prefix));
        saved_ = std::string(system);
        prefix_count_ = prefix_count;
        // Building the prefix can use up the time left. It stays saved, so a later request with
        // the same instructions skips that work.
        if (std::chrono::steady_clock::now() >= deadline) return fail(CleanupError::timeout());
    }

    Session session = QV_TRY(Session::begin(*this, request.suffix));
    return generate(session, static_cast<std::size_t>(most), deadline,
                    [] { return std::chrono::steady_clock::now(); });
}

}  // namespace quorvane_llm
