/*
 * Runs one generation on the engine's handle: begin feeds the request after the saved prefix, and
 * next_piece then draws text until an empty optional marks the end. The handle has a single
 * context, so beginning another session on the same engine takes the memory away from the earlier
 * one.
 */
#include <cstdint>

#include "llama_shim.h"
#include "quorvane_llm/llama_engine.hpp"
#include "tokenize.hpp"

namespace quorvane_llm {

using quorvane_support::fail;

namespace {

constexpr int kPieceBuffer = 256;

}  // namespace

CleanupResult<Session> Session::begin(LlamaEngine& engine, std::span<const std::int32_t> tokens) {
    // Checked before the size is narrowed to int for the shim.
    if (static_cast<std::int64_t>(tokens.size()) > token_count_limit) {
        return fail(CleanupError::too_long());
    }
    const int r = qv_llama_begin(engine.handle(), tokens.data(), static_cast<int>(tokens.size()));
    if (r != 0) {
        // The shim may have dropped the saved state: the next call rebuilds it.
        engine.forget_prefix();
        return fail(CleanupError::engine_error("llama.cpp could not start the decode (" +
                                               std::to_string(r) + ")"));
    }
    return Session(engine);
}

CleanupResult<std::optional<std::string>> Session::next_piece() {
    char buffer[kPieceBuffer];
    int length = 0;
    const int r = qv_llama_next(engine_->handle(), buffer, kPieceBuffer, &length);
    if (r == 1) return std::optional<std::string>();
    if (r != 0) {
        return fail(
            CleanupError::engine_error("llama.cpp failed mid-decode (" + std::to_string(r) + ")"));
    }
    // The bytes may stop inside a UTF-8 character, so only the joined pieces can be checked as
    // text.
    return std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(length)));
}

}  // namespace quorvane_llm
