// Clarifying between two confident notes that could each answer the
// question but disagree on their category or due day: their short labels
// and the pair to ask about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

// At most 48 grapheme clusters of the note's text with its white space
// collapsed; a longer text is cut there and ends with "…".
std::string clarify_label(std::string_view text);

struct ConflictKey {
    std::optional<std::int64_t> due_day;  // the local day of the due date
    std::optional<std::string> category;  // the category's non-empty name
};

std::vector<ConflictKey> conflict_keys(const AskSettings& settings,
                                       const std::vector<Entry>& notes);

// Of the confident notes with a score and a key each, the first pair whose
// scores are closer than `margin` and whose keys conflict.
std::optional<std::pair<std::size_t, std::size_t>> conflicting_pair(
    const std::vector<float>& scores, const std::vector<ConflictKey>& keys, std::size_t confident,
    float margin);

}  // namespace quorvane_ask::orchestrator
