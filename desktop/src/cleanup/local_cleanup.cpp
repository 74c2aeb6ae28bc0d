/*
 * Answers a blank text with an empty string and refuses other text as unsupported, whatever the
 * instructions and the budget.
 */
#include "cleanup/local_cleanup.hpp"

#include <algorithm>

namespace quorvane::cleanup {

quorvane_support::Result<std::string, CleanupError> LocalCleanup::clean_within(
    std::string_view text, std::optional<std::string_view>, std::chrono::milliseconds) {
    // An empty text is blank too, since `all_of` holds over no characters.
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    if (blank) return std::string();
    return quorvane_support::fail(CleanupError{CleanupError::Code::Unsupported, {}});
}

}  // namespace quorvane::cleanup
