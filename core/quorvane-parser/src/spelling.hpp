// Respelling a text into the canonical form the date stages read:
// precomposed accented letters, kana and Hangul syllables, ASCII in place of
// fullwidth forms, plain hyphens. Anchors map every position back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_parser::spelling {

// Marks the end of a character whose respelled form has another byte length
// than the source characters it replaced.
struct Anchor {
    std::size_t respelled = 0;
    std::size_t source = 0;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Respelled {
    std::string_view source;
    // Present only when at least one character changed; otherwise the
    // respelled text is the source itself and nothing was copied.
    std::optional<std::string> rewritten;
    std::vector<Anchor> offsets;  // increasing in both offsets

    std::string_view text() const noexcept {
        return rewritten ? std::string_view(*rewritten) : source;
    }
    // A respelled offset mapped onto the source, and back.
    std::size_t to_source(std::size_t respelled) const noexcept;
    std::size_t to_respelled(std::size_t source_offset) const noexcept;
};

// `source` must outlive the result. With `hyphens_as_spaces`, a hyphen
// between two letters becomes a space (mid-week reads as mid week).
Respelled respell_as(std::string_view source, bool hyphens_as_spaces);

// Whether any character of `source` respells as a hyphen-minus: without one,
// both respellings of the text are the same.
bool has_hyphen(std::string_view source) noexcept;

}  // namespace quorvane_parser::spelling
