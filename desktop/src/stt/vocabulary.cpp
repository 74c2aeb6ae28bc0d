/*
 * Prepares the term list that goes into a whisper variant call and shrinks runaway repeats in the
 * text that comes out of it; both functions work on bytes and keep no state.
 */
#include "stt/vocabulary.hpp"

namespace quorvane::stt {

std::optional<std::string> vocabulary_prompt(std::string_view vocabulary) {
    std::string out;
    int terms = 0;
    std::size_t start = 0;
    const auto separator = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == ','; };
    // The index goes one past the end, so the last term is closed without a trailing separator.
    // Empty pieces are skipped: "a, b" gives "a b".
    for (std::size_t i = 0; i <= vocabulary.size() && terms < 30; ++i) {
        if (i < vocabulary.size() && !separator(vocabulary[i])) continue;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(vocabulary.substr(start, i - start));
            ++terms;
        }
        start = i + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string collapse_repetition(std::string_view text) {
    constexpr std::size_t kLongestUnit = 32;
    constexpr std::size_t kRepeats = 12;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        bool collapsed = false;
        for (std::size_t unit = 1; unit <= kLongestUnit && i + unit * kRepeats <= text.size();
             ++unit) {
            const auto piece = text.substr(i, unit);
            std::size_t count = 1;
            while (i + (count + 1) * unit <= text.size() &&
                   text.substr(i + count * unit, unit) == piece)
                ++count;
            // Short units win: 24 times "a" is caught at unit 1 and leaves one "a".
            if (count >= kRepeats) {
                out.append(piece);
                i += count * unit;
                collapsed = true;
                break;
            }
        }
        if (!collapsed) out += text[i++];
    }
    return out;
}

}  // namespace quorvane::stt
