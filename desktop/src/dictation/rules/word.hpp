// The working list of the dictation rules: whitespace-separated words split
// around their letters and digits, and the line breaks between them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::dictation::rules {

// One piece of the transcript: `lead` is what comes before its first letter
// or digit, `core` runs from that to its last one, `trail` is the rest. A
// piece with no letter or digit is all lead. The folded core is kept beside
// the core, so every comparison with a word list reads it without folding
// again; the core is changed only through set_core to keep the two together.
class Word {
public:
    Word() = default;
    Word(std::string lead, std::string core, std::string trail);

    static Word parse(std::string_view piece);

    std::string lead;
    std::string trail;

    const std::string& core() const noexcept { return core_; }
    const std::string& folded() const noexcept { return folded_; }
    void set_core(std::string core);

    // lead + core + trail.
    std::string text() const;

    bool operator==(const Word& other) const noexcept {
        return lead == other.lead && core_ == other.core_ && trail == other.trail;
    }

private:
    std::string core_;
    std::string folded_;
};

// `n` line breaks between two words (n >= 1).
struct Break {
    int n = 1;
    bool operator==(const Break&) const = default;
};

using Tok = std::variant<Word, Break>;
using Toks = std::vector<Tok>;

inline const Word* word_in(const Tok& tok) noexcept { return std::get_if<Word>(&tok); }
inline Word* word_in(Tok& tok) noexcept { return std::get_if<Word>(&tok); }

// Token i when it exists and is a word.
inline const Word* word_at(const Toks& toks, std::size_t i) noexcept {
    return i < toks.size() ? word_in(toks[i]) : nullptr;
}

}  // namespace quorvane::dictation::rules
