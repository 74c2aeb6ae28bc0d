/*
 * Shortens note text at clause breaks while keeping the date annotations that a plain cut would
 * lose. annotation_safe_truncation drives the work: truncated_for_structured cuts, a half-cut
 * annotation is dropped, and restoring_lost_annotations appends lost ones with the clause before
 * them. Lengths and limits count grapheme clusters, while the cuts themselves use byte offsets
 * taken from cluster boundaries.
 */
#include <algorithm>

#include "composer/utf8.hpp"
#include "panic.hpp"
#include "planner/graphemes.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace quorvane_ask::composer::prompt {
namespace {

constexpr std::size_t structured_length = 280;
constexpr std::size_t structured_floor = 140;
// How far back before a lost annotation its clause may reach.
constexpr std::size_t clause_reach = 60;
constexpr std::size_t restored_at_most = 2;
constexpr std::string_view ellipsis = "…";

bool is_clause_break(std::string_view cluster) {
    return cluster == "\n" || cluster == "." || cluster == ";" || cluster == "—";
}

// Unlike is_clause_break, this also accepts a comma, so a restored clause can be shorter than a
// clause kept by a cut.
bool is_restore_break(char32_t c) {
    return c == U'\n' || c == U',' || c == U'.' || c == U';' || c == U'\u2014';
}

}  // namespace

Graphemes Graphemes::make(std::string_view text) {
    return Graphemes{text, planner::graphemes::bounds(text)};
}

std::string_view Graphemes::head(std::size_t k) const {
    return text.substr(0, boundaries[std::min(k, count())]);
}

// Matches a leading space, "(= ", a three-letter weekday, a month of three to nine letters, a day,
// a four-digit year and ")". The pattern is compiled on first use and then shared.
const Regex& annotation_shape() {
    static const Regex shape = [] {
        auto compiled =
            Regex::compile(R"( \(= [A-Z][a-z]{2}, [A-Z][a-z]{2,8} \d{1,2}, \d{4}\))");
        if (!compiled) throw Panic("static pattern");
        return std::move(compiled).value();
    }();
    return shape;
}

std::size_t count_annotations(std::string_view text) {
    std::size_t count = 0;
    for (auto match = annotation_shape().find(text); match;
         match = annotation_shape().find(text, match->spans[0]->second)) {
        ++count;
    }
    return count;
}

// Returns the break's cluster index, for comparing with limits, and its byte offset, for cutting.
// Cutting at that offset leaves the break itself out.
std::optional<std::pair<std::size_t, std::size_t>> last_clause_break(std::string_view text) {
    const Graphemes g = Graphemes::make(text);
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < g.count(); ++i) {
        const std::size_t start = g.boundaries[i];
        if (is_clause_break(text.substr(start, g.boundaries[i + 1] - start))) found = {i, start};
    }
    return found;
}

std::string_view clause_trimmed(std::string_view text) {
    const auto found = last_clause_break(text);
    // The break must lie past the middle: of 10 clusters, a break at index 5 leaves the text
    // whole, while one at index 6 keeps the first 6.
    if (found && found->first > Graphemes::make(text).count() / 2) {
        return text.substr(0, found->second);
    }
    return text;
}

std::string truncated_for_structured(std::string_view text) {
    const Graphemes g = Graphemes::make(text);
    if (g.count() <= structured_length) return std::string(text);
    std::string_view head = g.head(structured_length);
    const auto found = last_clause_break(head);
    // A break at cluster 200 leaves 200 clusters and the ellipsis. One at 120 is under the floor,
    // so all 280 are kept.
    if (found && found->first > structured_floor) head = head.substr(0, found->second);
    return std::string(head) + std::string(ellipsis);
}

std::string annotation_safe_truncation(std::string_view text) {
    std::string cut = truncated_for_structured(text);
    if (cut != text) {
        constexpr std::string_view opening = " (= ";
        const std::size_t at = cut.rfind(opening);
        // An opening with no ")" after it was split by the cut. It has to go before the restoring
        // step, which can then append the annotation whole.
        if (at != std::string::npos && cut.find(')', at + opening.size()) == std::string::npos) {
            cut = cut.substr(0, at) + std::string(ellipsis);
        }
    }
    return restoring_lost_annotations(text, std::move(cut));
}

std::string restoring_lost_annotations(std::string_view full, std::string cut) {
    if (count_annotations(full) <= count_annotations(cut)) return cut;
    const std::vector<std::size_t> bounds = planner::graphemes::bounds(full);
    std::size_t restored = 0;
    for (auto match = annotation_shape().find(full); match && restored < restored_at_most;
         match = annotation_shape().find(full, match->spans[0]->second)) {
        const auto [start, end] = *match->spans[0];
        const std::string_view shape = full.substr(start, end - start);
        // The comparison is by text, so a lost annotation that repeats a date still present in
        // cut, or already restored, is skipped and doesn't use up the allowance.
        if (cut.find(shape) != std::string::npos) continue;
        // upper_bound finds the first boundary after start, so one less is the cluster that holds
        // start.
        const auto cluster = static_cast<std::size_t>(
            std::upper_bound(bounds.begin(), bounds.end(), start) - bounds.begin() - 1);
        const std::size_t lower = bounds[cluster >= clause_reach ? cluster - clause_reach : 0];
        std::size_t clause = lower;
        // Walks back one character at a time to the nearest break and starts the clause just after
        // it. With no break in reach, the clause starts at lower, up to 60 clusters back.
        for (std::size_t at = start; at > lower;) {
            const std::size_t before = utf8::previous(full, at);
            std::size_t after = before;
            if (is_restore_break(utf8::next(full, after))) {
                clause = after;
                break;
            }
            at = before;
        }
        cut += " … ";
        cut += utf8::trim_spaces(full.substr(clause, end - clause));
        ++restored;
    }
    return cut;
}

}  // namespace quorvane_ask::composer::prompt
