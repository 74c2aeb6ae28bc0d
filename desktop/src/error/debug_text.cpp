/*
 * Forwards both overloads unchanged to the support library's writer, so the one-argument form
 * takes its limit from there.
 */
#include "error/debug_text.hpp"

#include "quorvane_support/debug_quoted.hpp"

namespace quorvane::error {

std::string debug_quoted(std::string_view text) { return quorvane_support::debug_quoted(text); }

std::string debug_quoted(std::string_view text, std::size_t max_characters) {
    return quorvane_support::debug_quoted(text, max_characters);
}

}  // namespace quorvane::error
