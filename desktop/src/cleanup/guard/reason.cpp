/*
 * Looks a code up by position, so the table must follow the order of the enum's values; a code
 * past the end gives an empty view.
 */
#include "cleanup/guard/reason.hpp"

#include <array>

namespace quorvane::cleanup::guard {

std::string_view word(Reason reason) noexcept {
    static constexpr std::array<std::string_view, 11> kWords{
        "empty", "layout",     "longer",   "new_words", "numbers", "negation",
        "when",  "correction", "inserted", "changed",   "shorter"};
    const auto code = static_cast<std::size_t>(reason);
    return code < kWords.size() ? kWords[code] : std::string_view{};
}

}  // namespace quorvane::cleanup::guard
