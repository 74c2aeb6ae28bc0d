/*
 * Shortens a note's text to a label and looks for two close-scoring notes that disagree on
 * category or due day. Keys are built one per note and in note order, so that an index means the
 * same note in the keys and in the scores.
 */
#include "orchestrator/clarify.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "quorvane_ask/composer/note_lines.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::orchestrator {

namespace {

// Only these six ASCII characters count, so the bytes of multi-byte UTF-8 characters pass through
// untouched.
bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string collapsed(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (white(c)) {
            // A space is owed only once there is text, and written only before the next character,
            // so both ends come out trimmed: "  a \n b " gives "a b".
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// A value missing on either side never conflicts; both notes must have one and the two must
// differ.
bool conflict(const ConflictKey& a, const ConflictKey& b) {
    if (a.category && b.category && *a.category != *b.category) return true;
    return a.due_day && b.due_day && *a.due_day != *b.due_day;
}

}  // namespace

std::string clarify_label(std::string_view text) {
    constexpr std::size_t kLabelClusters = 48;
    std::string label = collapsed(text);
    const auto clusters = composer::prompt::Graphemes::make(label);
    if (clusters.count() <= kLabelClusters) return label;
    // The cut may fall just after a space, which is dropped so that the ellipsis follows a word. A
    // label of 60 clusters keeps at most 48 plus the ellipsis.
    std::string cut(clusters.head(kLabelClusters));
    while (!cut.empty() && white(cut.back())) cut.pop_back();
    return cut + "\u2026";
}

std::vector<ConflictKey> conflict_keys(const AskSettings& settings,
                                       const std::vector<Entry>& notes) {
    const std::map<std::string, std::string> names = category_names(settings.categories);
    const auto* zone = rerank::zone_of(settings.now);
    std::vector<ConflictKey> out;
    for (const Entry& note : notes) {
        ConflictKey key;
        if (note.dueDate) key.due_day = rerank::local_day(zone, *note.dueDate);
        if (note.categoryID) {
            // An unknown or unnamed category leaves the key unset, so it cannot cause a conflict.
            const auto found = names.find(note.categoryID->text());
            if (found != names.end() && !found->second.empty()) key.category = found->second;
        }
        out.push_back(std::move(key));
    }
    return out;
}

std::optional<std::pair<std::size_t, std::size_t>> conflicting_pair(
    const std::vector<float>& scores, const std::vector<ConflictKey>& keys, std::size_t confident,
    float margin) {
    const std::size_t n = std::min({confident, scores.size(), keys.size()});
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // The first pair in index order wins, not the closest. A score of -inf never pairs:
            // the difference is infinite, or NaN between two of them, and neither is below the
            // margin.
            if (std::fabs(scores[i] - scores[j]) < margin && conflict(keys[i], keys[j]))
                return std::pair{i, j};
        }
    }
    return std::nullopt;
}

}  // namespace quorvane_ask::orchestrator
