/*
 * Reduces a locale-like code to one of nine languages and back, with one table serving both
 * directions.
 */
#include "speech/lang.hpp"

#include <array>

namespace quorvane::speech {

namespace {

// Must keep the order of Lang::Id, since code() indexes by id and of() casts the index back:
// "pt_BR" gives "pt", index 2, Lang::pt.
constexpr std::array<std::string_view, Lang::count> kCodes{"en", "es", "pt", "fr", "de", "ru", "zh", "ja", "ko"};

}  // namespace

std::optional<Lang> Lang::of(std::optional<std::string_view> code) noexcept {
    if (!code) return std::nullopt;
    const std::string_view head = code->substr(0, code->find_first_of("_-"));
    // Also guards the two reads of head below.
    if (head.size() != 2) return std::nullopt;
    char lower[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const char c = head[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view folded(lower, 2);
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (kCodes[i] == folded) return Lang{static_cast<Id>(i)};
    }
    return std::nullopt;
}

std::string_view Lang::code() const noexcept { return kCodes[id]; }

}  // namespace quorvane::speech
