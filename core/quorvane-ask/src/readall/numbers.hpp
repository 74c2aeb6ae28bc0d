// Counting the number literals of a note (amounts, counts, quantities with
// their separators, scale words and magnitudes, in the nine ask languages),
// after dates and times are blanked out: the batcher's estimate of how many
// amount records a note yields. And the rewrite of the annotator's date
// tags into ISO days for the note lines.
//
// Every pattern is compiled once, on first use, and shared read-only; a
// pattern that does not compile is a defect of the build and throws Panic.
// Nothing else fails: any text gets a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::readall::numbers {

using Span = std::pair<std::size_t, std::size_t>;  // bytes, end exclusive
using Spans = std::vector<Span>;
using Wide = __int128;

// One literal: its span starts at its first digit and may run over the
// scale words, abbreviation or joined digits read with it.
struct Literal {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string digits;
    friend bool operator==(const Literal&, const Literal&) = default;
};

std::uint64_t literal_count(std::string_view text);
// The literals of a text already passed through `ascii_digits`,
// `without_dates` and `one_before_slang`, in text order.
std::vector<Literal> literals(std::string_view text);

// Full-width digits, comma, full stop and colon as their ASCII forms.
std::string ascii_digits(std::string_view text);
// Every byte of a date or clock time replaced by a space: the byte length
// and every other character stay.
std::string without_dates(std::string_view text);
// "una luca", "un palo": the article written "1" padded with spaces to its
// length, so every later offset stays.
std::string one_before_slang(std::string_view text);

const std::vector<Regex>& date_regexes();
// Month-day dates, clock times and unambiguous day/month pairs.
Spans day_and_time_spans(std::string_view text);
Spans time_spans(std::string_view text);

struct Scale {
    Wide multiplier = 1;
    int word_class = 0;  // of the last word read: 1 takes "de", 2 a "."
    std::size_t end = 0;
};
// One or two scale words after `pos`, gaps skipped ("mil millones").
std::optional<Scale> scale_words(std::string_view text, std::size_t pos);
// A connector and a half phrase after `pos` ("y medio", "and a half") that
// belongs to the amount: the end of the phrase.
std::optional<std::size_t> scale_after(std::string_view text, std::size_t pos);

enum class Test { General, CurrencyAfter, RealBeside };
struct Abbreviation {
    Wide multiplier = 1;
    Test test = Test::General;
    std::size_t end = 0;
    bool gaps_first = false;
};
std::optional<Abbreviation> abbreviation(std::string_view text, std::size_t pos);
// The leading run of letters of any script.
std::string_view letters(std::string_view text);

// "(= Sat, Jul 11, 2026)" as "(= 2026-07-11)"; a tag naming no real day
// stays as written.
std::string iso_annotation_tags(std::string_view text);

}  // namespace quorvane_ask::readall::numbers
