/*
 * Gives each clean-up error code its word by using the code as an index, so kWords must keep the
 * order of the code's enumerators.
 */
#include "cleanup/cleanup_error.hpp"

namespace quorvane::cleanup {

std::string_view CleanupError::code_word() const noexcept {
    static constexpr std::string_view kWords[] = {
        "unsupported",  "model_missing", "load_failed",    "too_long",
        "timeout",      "output_cap",    "engine_error",   "cpu_unsupported",
        "not_set_up",   "no_key",        "keychain",       "unauthorized",
        "rate_limited", "unreachable",   "provider_error", "bad_reply",
    };
    return kWords[static_cast<int>(code)];
}

}  // namespace quorvane::cleanup
