// Names of yearly holidays in the nine parser languages ("christmas",
// "noël", "new year's eve", "情人节"): noon of the holiday in the year that
// year resolution picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phrases.hpp"
#include "sources.hpp"
#include "spelling.hpp"

namespace quorvane_parser::holidays {

struct Holiday {
    std::string_view spelling;
    unsigned month;
    unsigned day;
};

// The 128 spellings, grouped by date and by language within a date.
std::span<const Holiday> table();

struct Spelling {
    std::string respelled;             // hyphens as spaces, as the stage's text
    std::vector<std::string> folded_parts;
    std::vector<std::uint16_t> part_pairs;  // phrases::BytePairs::of_parts(folded_parts)
    phrases::FoldedPhrase folded;      // `respelled`, folded once for every search
};
// One entry per table row, built once.
const std::vector<Spelling>& table_spellings();

// The earliest (then longest) holiday name of `text` (the remainder respelled
// with hyphens as spaces). The range is in the source text's offsets, as are
// `shields`. With `scanning`, every row is searched without the pre-check.
std::optional<sources::Match> find_scanning(const spelling::Respelled& text,
                                            const calendar::ZonedDateTime& now, bool prefer_future,
                                            sources::Protected shields, bool scanning = false);
// The same, the pre-check reading `line`, the text folded once for several
// stages; with none, every row is searched.
std::optional<sources::Match> find_in(const spelling::Respelled& text, const calendar::ZonedDateTime& now,
                                      bool prefer_future, sources::Protected shields,
                                      const phrases::FoldedLine* line);

// Whether the capitalised "Noël" at source [start, end) is part of a
// hyphenated first name (Jean-Noël, Noël-Pierre).
bool is_name(std::string_view source, std::size_t start, std::size_t end);

}  // namespace quorvane_parser::holidays
