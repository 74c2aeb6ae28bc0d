// ASCII letter case as every stage folds it: only A to Z change, by the case
// bit, so a lowered byte keeps its length and its place.
#pragma once

namespace quorvane_parser {

template <class C>
constexpr C ascii_lower(C c) noexcept {
    return c >= C('A') && c <= C('Z') ? static_cast<C>(c + 0x20) : c;
}

constexpr bool is_ascii_letter(char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace quorvane_parser
