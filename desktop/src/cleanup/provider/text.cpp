/*
 * Hands UTF-8 text to the shared white-space trimmer and returns its result unchanged.
 */
#include "cleanup/provider/text.hpp"

#include "quorvane_support/white_space.hpp"

namespace quorvane::cleanup::provider {

std::string_view trim_white(std::string_view text) noexcept {
    return quorvane_support::white_space::trim(text);
}

}  // namespace quorvane::cleanup::provider
