// A line lower-cased once for the grammar readers, who look at it through
// windows instead of folding the characters after every position again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_parser::grammar {

struct Window;

// Folds one character as the readers compare text with their keys: full
// lower case, and the typed apostrophe U+0027 as U+2019, which the keys use.
void fold_scalar_into(char32_t scalar, std::string& out);
std::string folded_copy(std::string_view text);

class FoldedLine {
public:
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    static constexpr std::size_t kMaxText = (kNone - 1) / 4;

    // `origin` is the offset of `text` in the text the windows report offsets in.
    explicit FoldedLine(std::string_view text, std::size_t origin = 0);

    std::string_view text() const { return text_; }
    std::string_view folded() const { return folded_; }

    // The fold of text[start, end) when both ends are character boundaries.
    std::optional<std::string_view> folded_between(std::size_t start, std::size_t end) const;

    // Up to `max_chars` characters from `pos` of `source`, the text this line
    // folds (origin 0). An offset that is not a character start of the line
    // gets a window over a fold of its own, kept as long as the line.
    // Inline: the readers ask for a window a score of times at a position.
    Window window(std::string_view source, std::size_t pos, std::size_t max_chars) const;

private:
    struct At {
        std::uint32_t folded = kNone;   // where the character starting here folds to
        std::uint32_t ordinal = kNone;  // its index among the line's characters
    };

    std::string_view text_;
    std::size_t origin_ = 0;
    std::string folded_;
    bool plain_ = false;  // ASCII without U+0027: the fold has the text's offsets, and no tables
    // Well-formed, and each character folds to as many bytes as it takes
    // (CJK, most cased letters): the fold has the text's offsets, a character
    // starts at every byte that is no continuation byte, and no tables are
    // kept. Each window counts its characters in the text.
    bool aligned_ = false;
    // The last aligned window's start, end and characters, for the next
    // window at or after it: a scan asks at every character in turn.
    mutable std::size_t last_start_ = kNoWindow;
    mutable std::size_t last_end_ = 0;
    mutable std::size_t last_chars_ = 0;
    mutable std::size_t last_max_ = 0;
    std::vector<At> at_;                     // per byte of the text, and one past its end
    std::vector<std::uint32_t> text_at_;     // per folded byte: where in `text_` a character ends, or kNone
    std::vector<std::uint32_t> starts_;      // each character's text offset, then the text's end
    mutable std::vector<std::unique_ptr<FoldedLine>> spares_;

    static constexpr std::size_t kNoWindow = static_cast<std::size_t>(-1);

    Window spare_window(std::string_view source, std::size_t pos, std::size_t max_chars) const;
    Window aligned_window(std::string_view source, std::size_t pos, std::size_t local, std::size_t max_chars) const;
};

}  // namespace quorvane_parser::grammar
