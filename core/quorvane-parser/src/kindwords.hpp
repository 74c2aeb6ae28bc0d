// The intent words in nine languages that make an entry a reminder or a
// to-do ("remind me to", "todo", "напомни", "할 일" ...).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quorvane_parser/types.hpp"

namespace quorvane_parser::kindwords {

struct KindWord {
    std::string_view phrase;  // lower case as stored; matched without regard to case
    std::string_view lang;
    types::EntryKind kind;
    bool anchored;  // counts only as the first words of the line
};

struct KindMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    types::EntryKind kind = types::EntryKind::Note;
};

// The 98 entries; their order decides full ties.
std::span<const KindWord> table() noexcept;

// The kind word found first at or after byte `from`: earliest start, then the
// strictly longer match, then the earlier entry. Phrases written in a script
// without spaces are always matched CJK-aware, anchored ones included, since
// "タスク牛乳を買う" puts the next word straight after the kind word.
std::optional<KindMatch> match_in_from(std::string_view text, bool cjk_aware, std::size_t from);

}  // namespace quorvane_parser::kindwords
