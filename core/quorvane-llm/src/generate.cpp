/*
 * Joins a model's pieces into one checked, trimmed answer, and returns an error with no partial
 * text if time, cap, source or encoding fails.
 */
#include "quorvane_llm/generate.hpp"

#include "quorvane_llm/prompt.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_llm {

CleanupResult<std::string> generate(TokenSource& source, std::size_t most, Instant deadline,
                                    const Clock& clock) {
    std::string bytes;
    std::size_t allowance = most;
    for (;;) {
        if (clock() >= deadline) return quorvane_support::fail(CleanupError::timeout());
        auto piece = QV_TRY(source.next_piece());
        if (!piece) break;
        // With a cap of 2, two pieces and then the end succeed; a third piece fails here before it
        // is appended.
        if (allowance == 0) return quorvane_support::fail(CleanupError::output_cap());
        bytes.append(*piece);
        --allowance;
    }
    if (!quorvane_support::utf8::is_valid(bytes)) {
        return quorvane_support::fail(
            CleanupError::engine_error("the model produced bytes that are not text"));
    }
    return std::string(trim_white_space(bytes));
}

}  // namespace quorvane_llm
