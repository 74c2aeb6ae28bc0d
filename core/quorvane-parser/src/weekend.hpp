// Idioms for the coming weekend ("this weekend", "le week-end", "週末に"):
// noon of the first Saturday after today, unless a neighbouring word makes
// the idiom mean another weekend ("el finde pasado", "先週末に").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phrases.hpp"
#include "sources.hpp"
#include "spelling.hpp"

namespace quorvane_parser::weekend {

struct Idiom {
    std::string_view spelling;
    std::span<const std::string_view> cancelled_by_following;
    std::span<const std::string_view> cancelled_by_preceding;
    bool cjk;  // matched CJK-aware; neighbours are single characters
};

std::span<const Idiom> idioms();

struct Spelling {
    std::string respelled;
    std::vector<std::string> folded_parts;
    std::vector<std::uint16_t> part_pairs;  // phrases::BytePairs::of_parts(folded_parts)
    phrases::FoldedPhrase folded;  // `respelled`, folded once for every search
};
const std::vector<Spelling>& idiom_spellings();

// Same arguments as holidays::find_scanning; `prefer_future` is not used.
std::optional<sources::Match> find_scanning(const spelling::Respelled& text,
                                            const calendar::ZonedDateTime& now, bool prefer_future,
                                            sources::Protected shields, bool scanning = false);
// The same, the pre-check reading `line`, the text folded once for several
// stages; with none, every row is searched.
std::optional<sources::Match> find_in(const spelling::Respelled& text, const calendar::ZonedDateTime& now,
                                      bool prefer_future, sources::Protected shields,
                                      const phrases::FoldedLine* line);

// Whether `word` equals one of `list`, both folded with accents.
bool blocked(std::string_view word, std::span<const std::string_view> list);

// The last alphanumeric run of the word before / the first after, lower-cased.
std::string preceding_word(std::string_view before);
std::string following_word(std::string_view after);

}  // namespace quorvane_parser::weekend
