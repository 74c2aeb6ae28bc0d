// One notebook entry written as text for the model: the tags that say what
// it is, its date words marked with the days they meant when it was noted,
// and cuts that shorten it without losing those marks. Text for the model is
// English whatever the question's language; every date is shown in the zone
// of the `now` passed in. Everything here is pure and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <quorvane_parser/calendar.hpp>
#include <quorvane_parser/types.hpp>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::composer::prompt {

using Entry = quorvane_storage::repository::Entry;
using Timestamp = quorvane_storage::domain::Timestamp;
using ZonedDateTime = quorvane_parser::calendar::ZonedDateTime;
using EntryKind = quorvane_storage::domain::EntryKind;
using CategoryNames = std::map<quorvane_storage::domain::Uuid, std::string>;

// A text with the byte offset where each extended grapheme cluster begins,
// then the text's size: N clusters give N + 1 boundaries.
struct Graphemes {
    std::string_view text;
    std::vector<std::size_t> boundaries;

    static Graphemes make(std::string_view text);
    std::size_t count() const { return boundaries.size() - 1; }
    // The first `k` clusters (all of them when there are fewer).
    std::string_view head(std::size_t k) const;
};

// One search unit of the question: folded characters and a weight that
// orders units by importance.
struct Needle {
    std::u32string chars;
    std::uint32_t weight = 0;
};

// One date annotation as the annotator writes it: " (= Sat, Jul 11, 2026)".
const Regex& annotation_shape();
// The annotator's configuration: a fixed reference instant, since the
// moments that matter arrive with each call.
const quorvane_parser::types::ParseConfig& annotator_config();

// date(now) − date(moment), both in now's zone: positive for an earlier day.
std::int64_t day_gap(Timestamp moment, const ZonedDateTime& now);
std::string due_phrase(Timestamp due, bool has_time, bool done, EntryKind kind,
                       const ZonedDateTime& now);
std::string noted_phrase(Timestamp noted, const ZonedDateTime& now);
// Kind, to-do status, category, due and updated tags, in that order.
std::vector<std::string> annotation_parts(const Entry& entry, const CategoryNames& names,
                                          const ZonedDateTime& now);
// "[index + 1] (tags) text": one line of a recap or list prompt.
std::string detail_line(std::size_t index, const Entry& entry, const ZonedDateTime& now,
                        const CategoryNames& names);
std::string annotated_text(const Entry& entry, const ZonedDateTime& now);

std::size_t count_annotations(std::string_view text);
// The last line feed, full stop, semicolon or em dash: (grapheme index, byte).
std::optional<std::pair<std::size_t, std::size_t>> last_clause_break(std::string_view text);
std::string_view clause_trimmed(std::string_view text);
std::string truncated_for_structured(std::string_view text);
std::string annotation_safe_truncation(std::string_view text);
// Appends, after " … ", the clauses of up to two annotations of `full` that
// the cut lost.
std::string restoring_lost_annotations(std::string_view full, std::string cut);

std::string query_snippet(std::string_view text, std::string_view question, std::uint64_t limit);
// The cluster of the first occurrence of the heaviest needles that occur.
std::optional<std::size_t> earliest_query_match(const std::vector<Needle>& needles,
                                                const std::u32string& folded,
                                                const std::vector<std::size_t>& owners);

// Accents off the Latin-1 letters, ё and й to е and и, ß to "ss", then the
// full lower-case mapping.
std::u32string fold_char(char32_t c);
// Horizontal white space: White_Space without the line breaks.
bool is_space(char32_t c);

}  // namespace quorvane_ask::composer::prompt
