/*
 * Recognises signs spelled out after a number. spoken_sign does the matching; sign_words uses the
 * word count it returns to flag the words consumed, and signs uses the character, but prefers a
 * sign the token already carries. Tokens and words must run in parallel, since one index serves
 * both.
 */
#include "cleanup/guard/signs.hpp"

namespace quorvane::cleanup::guard {

namespace {

bool any_of(std::string_view w, std::initializer_list<std::string_view> options) {
    for (std::string_view o : options) {
        if (w == o) return true;
    }
    return false;
}

}  // namespace

std::optional<std::pair<char32_t, std::size_t>> spoken_sign(std::span<const std::string> words,
                                                            std::size_t i) {
    if (i + 1 >= words.size() || !is_numeric_word(words[i])) return std::nullopt;
    const std::string& next = words[i + 1];
    // The word lists hold folded forms, so "dólares" must arrive as "dolares". The prefix test
    // takes in inflected forms such as "процентов".
    if (any_of(next, {"퍼센트", "percento", "percent", "prozent"}) || next.starts_with("процент")) {
        return std::pair{U'%', std::size_t{1}};
    }
    if (any_of(next, {"евро", "euro", "euros"})) return std::pair{U'€', std::size_t{1}};
    if (any_of(next, {"dollars", "dolares", "dolar", "dollar"})) {
        return std::pair{U'$', std::size_t{1}};
    }
    if (i + 2 < words.size() && any_of(next, {"pour", "per", "por"}) &&
        any_of(words[i + 2], {"cent", "cento", "ciento"})) {
        return std::pair{U'%', std::size_t{2}};
    }
    return std::nullopt;
}

Flags sign_words(std::span<const std::string> words) {
    Flags out(words.size(), false);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const auto spoken = spoken_sign(words, i)) {
            // i + k stays in range because spoken_sign has already seen that many words after i.
            for (std::size_t k = 1; k <= spoken->second; ++k) out[i + k] = true;
        }
    }
    return out;
}

std::vector<Sign> signs(const std::vector<Token>& tokens, std::span<const std::string> words) {
    std::vector<Sign> out(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].sign) {
            out[i] = tokens[i].sign;
        } else if (const auto spoken = spoken_sign(words, i)) {
            out[i] = spoken->first;
        }
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
