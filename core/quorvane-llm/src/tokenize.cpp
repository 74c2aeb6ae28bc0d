/*
 * Turns text into token ids, first with a generous buffer and then, if the shim reports a larger
 * need, with exactly that size. A request is built from three such runs.
 */
#include "tokenize.hpp"

#include "quorvane_llm/prompt.hpp"

namespace quorvane_llm {

using quorvane_support::fail;

CleanupResult<Tokens> tokenize(qv_llama* handle, std::string_view text, bool add_special,
                               bool parse_special) {
    // Room for every byte as a token plus what add-special may put around it.
    const std::int64_t room = static_cast<std::int64_t>(text.size()) + 8;
    if (room > token_count_limit) return fail(CleanupError::too_long());
    const int length = static_cast<int>(text.size());
    Tokens tokens(static_cast<std::size_t>(room));
    int n = qv_llama_tokenize(handle, text.data(), length, add_special, parse_special,
                              tokens.data(), static_cast<int>(room));
    if (n < 0) {
        // Widened before negating, because the shim's INT32_MIN has no positive int: it becomes
        // 2147483648, one above the limit, and is reported as too long.
        const std::int64_t needed = -static_cast<std::int64_t>(n);
        if (needed > token_count_limit) return fail(CleanupError::too_long());
        tokens.resize(static_cast<std::size_t>(needed));
        n = qv_llama_tokenize(handle, text.data(), length, add_special, parse_special,
                              tokens.data(), static_cast<int>(needed));
        if (n < 0) {
            return fail(CleanupError::engine_error("the tokenizer would not settle on a length"));
        }
    }
    tokens.resize(static_cast<std::size_t>(n));
    return tokens;
}

// The three parts are tokenized apart so that tags are recognized in the frame but stay plain text
// in the transcript. Joining the strings first would lose that difference and the transcript's own
// count.
CleanupResult<RequestTokens> tokenize_request(qv_llama* handle, std::string_view transcript) {
    RequestTokens out;
    out.suffix = QV_TRY(tokenize(handle, user_turn_before_text, false, true));
    const Tokens text = QV_TRY(tokenize(handle, transcript, false, false));
    const Tokens after = QV_TRY(tokenize(handle, user_turn_after_text, false, true));
    out.transcript = text.size();
    out.suffix.insert(out.suffix.end(), text.begin(), text.end());
    out.suffix.insert(out.suffix.end(), after.begin(), after.end());
    return out;
}

}  // namespace quorvane_llm
