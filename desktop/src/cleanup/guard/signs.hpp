// Currency and percent signs, written ("$5", "20 €") or spoken ("5
// dollars", "5 per cent"), so that a rewrite may turn one form into the
// other but never change the sign.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/guard/cover.hpp"
#include "cleanup/guard/tokens.hpp"

namespace quorvane::cleanup::guard {

using Sign = std::optional<char32_t>;

// When the word at `i` is numeric (the empty word counts), the sign the
// words after it spell and how many words spell it.
std::optional<std::pair<char32_t, std::size_t>> spoken_sign(std::span<const std::string> words,
                                                            std::size_t i);

// The words a spoken sign consumes.
Flags sign_words(std::span<const std::string> words);

// Each token's own sign, else the sign spoken after it.
std::vector<Sign> signs(const std::vector<Token>& tokens, std::span<const std::string> words);

}  // namespace quorvane::cleanup::guard
