/*
 * Turns an error code into its word by indexing a table kept in the order of `Code`, so index 4
 * gives "timeout"; a word out of place would mislabel errors.
 */
#include "quorvane_llm/cleanup_error.hpp"

namespace quorvane_llm {

std::string_view CleanupError::code_word() const noexcept {
    static constexpr std::string_view kWords[code_count] = {
        "unsupported",  "model_missing", "load_failed",    "too_long",
        "timeout",      "output_cap",    "engine_error",   "cpu_unsupported",
        "not_set_up",   "no_key",        "keychain",       "unauthorized",
        "rate_limited", "unreachable",   "provider_error", "bad_reply",
    };
    return kWords[index()];
}

}  // namespace quorvane_llm
