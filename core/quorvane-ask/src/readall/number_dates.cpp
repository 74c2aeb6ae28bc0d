/*
 * Finds dates and clock times in note text so that their digits are not taken for quantities, and
 * rewrites a few forms for later number reading. Patterns are compiled once on first use and run
 * through one shared match loop. Their spans are byte positions in the searched text, which the
 * blanking step relies on. Two of the rewrites keep the byte length; the digit folding and the tag
 * rewriting may change it.
 */
#include <date/date.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "dates/window.hpp"
#include "panic.hpp"
#include "readall/fixed_pattern.hpp"
#include "readall/number_patterns.hpp"
#include "readall/numbers.hpp"
#include "readall/scan.hpp"

namespace quorvane_ask::readall::numbers {

namespace {

// Span 0 is the whole match, and a match returned by the search is taken to have it.
std::size_t end_of(const Regex::Match& m) {
    return m.spans[0]->second;
}
std::size_t start_of(const Regex::Match& m) {
    return m.spans[0]->first;
}

std::string stem_alternation() {
    std::vector<std::string> alternatives;
    for (const auto& row : dates::window::months().month_stems.rows) {
        // Stems are escaped so that a dot in one stays literal. A prefix stem accepts further
        // letters; any other must end at a word boundary.
        alternatives.push_back(Regex::escape(localization::text::lower(row.stem)) +
                               (row.prefix ? "\\w*" : "\\b"));
    }
    // Longer alternatives go first, so an engine that takes the first fitting one does not stop at
    // a shorter stem.
    std::stable_sort(
        alternatives.begin(), alternatives.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    alternatives.erase(std::unique(alternatives.begin(), alternatives.end()), alternatives.end());
    std::string out;
    for (const auto& a : alternatives) {
        if (!out.empty()) out += '|';
        out += a;
    }
    return out;
}

struct DayPatterns {
    Regex month_day;
    Regex day_month;
    Regex time;
    Regex cjk_hour;
};

const DayPatterns& day_patterns() {
    static const DayPatterns patterns = [] {
        const auto stems = stem_alternation();
        // A bare hour with "h" counts as a time only from 13 to 23. "15h" is a clock time, while
        // "3h" is left in the text as a possible duration.
        return DayPatterns{
            fixed_pattern(
                "(?i)\\b\\d{1,2}(?:st|nd|rd|th|er|º|\\.)?\\s*(?:de\\s+|of\\s+|du\\s+)?(?:" + stems +
                    ")|\\b(?:" + stems + ")\\.?\\s*\\d{1,2}(?:st|nd|rd|th)?\\b",
                "the month-day pattern compiles"),
            fixed_pattern("\\b(\\d{1,2})/(\\d{1,2})\\b", "the day/month pattern compiles"),
            fixed_pattern(
                "(?i)\\b\\d{1,2}(?::\\d{2})?\\s*(?:am|pm|a\\.m\\.|p\\.m\\.)|\\b\\d{1,2}\\s*uhr\\b|"
                "\\b\\d{1,2}h\\d{2}\\b|\\b(?:1[3-9]|2[0-3])h\\b|"
                "\\b(?:at|@|um|à|às|a las)\\s+\\d{1,2}(?::\\d{2})?\\b",
                "the time pattern compiles"),
            fixed_pattern("\\d{1,2}\\s*(?:時|点|시)", "the CJK hour pattern compiles"),
        };
    }();
    return patterns;
}

const Regex& article_pattern() {
    // Only the article ignores case; the slang word must be lower case. The gap allows a plain,
    // no-break or narrow no-break space.
    static const Regex regex = fixed_pattern("\\b(?i:una|un)[ \\x{00A0}\\x{202F}]+(?:luca|palo)\\b",
                                             "the article pattern compiles");
    return regex;
}

const Regex& tag_pattern() {
    static const Regex regex =
        fixed_pattern("\\(= [A-Z][a-z]{2}, ([A-Z][a-z]{2}) (\\d{1,2}), (\\d{4})\\)",
                      "the annotator tag pattern compiles");
    return regex;
}

bool is_gap_start(std::string_view text, std::size_t at) {
    const auto c = scan::at(text, at).scalar;
    return c == U' ' || c == 0x00A0 || c == 0x202F;
}

// A short run of ASCII digits; digits of other scripts, which the \d class also
// matches, name no day, month or year here.
std::optional<std::uint32_t> decimal(std::string_view digits) {
    // Four digits at most keep the value far from overflow and still hold a year; "08" gives 8.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

void each_match(const Regex& regex, std::string_view text,
                const std::function<void(const Regex::Match&)>& visit) {
    std::size_t from = 0;
    // The bound includes the end of the text, so a pattern that can match nothing is also tried
    // there.
    while (from <= text.size()) {
        // The whole text is passed with an offset, not a cut string, so spans stay positions in
        // the full text.
        auto m = regex.find(text, from);
        if (!m) return;
        visit(*m);
        const auto end = end_of(*m);
        if (end > start_of(*m)) {
            from = end;
        } else if (end < text.size()) {
            from = end + scan::at(text, end).length;  // step past an empty match
        } else {
            return;
        }
    }
}

std::string ascii_digits(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = scan::at(text, i);
        if (c.scalar >= 0xFF10 && c.scalar <= 0xFF19) {
            // Each full-width digit shrinks from three bytes to one, so spans found in the input
            // do not fit the output.
            out += static_cast<char>('0' + (c.scalar - 0xFF10));
        } else if (c.scalar == 0xFF0C) {
            out += ',';
        } else if (c.scalar == 0xFF0E) {
            out += '.';
        } else if (c.scalar == 0xFF1A) {
            out += ':';
        } else {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

const std::vector<Regex>& date_regexes() {
    static const std::vector<Regex> regexes = [] {
        // Group order differs by row: some begin with the year, two have no year, and the last
        // begins with a month name. A caller reading groups must know which pattern matched.
        const std::array<const char*, 8> sources = {
            "\\b(\\d{4})-(\\d{1,2})-(\\d{1,2})\\b",
            "\\b(\\d{4})[./](\\d{1,2})[./](\\d{1,2})\\b",
            "\\b(\\d{1,2})[./](\\d{1,2})[./](\\d{4}|\\d{2})\\b",
            "(\\d{4})\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]",
            "(\\d{4})\\s*년\\s*(\\d{1,2})\\s*월\\s*(\\d{1,2})\\s*일",
            "(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]",
            "(\\d{1,2})\\s*월\\s*(\\d{1,2})\\s*일",
            "\\(= [A-Z][a-z]{2}, ([A-Z][a-z]{2}) (\\d{1,2}), (\\d{4})\\)",
        };
        std::vector<Regex> out;
        for (const char* source : sources)
            out.push_back(fixed_pattern(source, "a date pattern compiles"));
        return out;
    }();
    return regexes;
}

Spans time_spans(std::string_view text) {
    Spans out;
    const auto& p = day_patterns();
    each_match(p.time, text, [&](const Regex::Match& m) { out.emplace_back(*m.spans[0]); });
    each_match(p.cjk_hour, text, [&](const Regex::Match& m) {
        // 3時間, 3시간: a duration, not a clock time.
        const auto rest = text.substr(end_of(m));
        for (std::string_view duration : {"钟", "間", "간"})
            if (rest.substr(0, duration.size()) == duration) return;
        out.emplace_back(*m.spans[0]);
    });
    return out;
}

Spans day_and_time_spans(std::string_view text) {
    Spans out;
    const auto& p = day_patterns();
    each_match(p.month_day, text, [&](const Regex::Match& m) { out.emplace_back(*m.spans[0]); });
    for (const auto& span : time_spans(text)) out.push_back(span);
    each_match(p.day_month, text, [&](const Regex::Match& m) {
        const auto da = decimal(m.group(1));
        const auto db = decimal(m.group(2));
        if (!da || !db) return;
        const auto a = *da;
        const auto b = *db;
        // A slash pair counts as a date only if exactly one side can be the month: 25/12 and 12/25
        // qualify, while 3/4 could be a fraction and stays.
        const bool day_first = a >= 13 && a <= 31 && b <= 12;
        const bool month_first = a <= 12 && b >= 13 && b <= 31;
        if (day_first || month_first) out.emplace_back(*m.spans[0]);
    });
    return out;
}

std::string without_dates(std::string_view text) {
    Spans spans;
    // All patterns search the original text, not the partly blanked one, so no match can hide
    // another. Overlapping spans are merely blanked twice.
    for (const auto& regex : date_regexes())
        each_match(regex, text, [&](const Regex::Match& m) { spans.emplace_back(*m.spans[0]); });
    for (const auto& span : day_and_time_spans(text)) spans.push_back(span);
    std::string out(text);
    // One space per byte keeps the length, so a position in the result is the same position in the
    // input.
    for (const auto& [from, to] : spans)
        for (std::size_t i = from; i < to && i < out.size(); ++i) out[i] = ' ';
    // Blanking part of a multi-byte character would leave broken UTF-8. The check applies only to
    // input that was valid, since otherwise the damage may have been there before.
    if (scan::utf8::is_valid(text) && !scan::utf8::is_valid(out))
        throw Panic("a date or time match covers whole characters");
    return out;
}

std::string one_before_slang(std::string_view text) {
    std::string out(text);
    each_match(article_pattern(), text, [&](const Regex::Match& m) {
        // The length is kept here too: "una luca" becomes "1", three spaces and "luca".
        const auto [from, to] = *m.spans[0];
        std::size_t gap = from;
        while (gap < to && !is_gap_start(text, gap)) gap += scan::at(text, gap).length;
        // The pattern demands both an article and a gap, so this throws only if pattern and gap
        // test stop agreeing.
        if (gap == from || gap >= to) throw Panic("a gap follows the article");
        out[from] = '1';
        for (std::size_t i = from + 1; i < gap; ++i) out[i] = ' ';
    });
    return out;
}

std::string iso_annotation_tags(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    std::size_t copied = 0;
    each_match(tag_pattern(), text, [&](const Regex::Match& m) {
        unsigned month = 0;
        // An unknown month name leaves zero, which marks the tag as unreadable.
        for (unsigned i = 0; i < months.size(); ++i)
            if (months[i] == m.group(1)) month = i + 1;
        const auto y = decimal(m.group(3));
        const auto d = decimal(m.group(2));
        if (month == 0 || !y || !d) return;
        const date::year_month_day day{date::year{static_cast<int>(*y)}, date::month{month},
                                       date::day{*d}};
        // An impossible day such as Feb 30 leaves the tag as written: the copy position has not
        // moved, so the text goes out with the next piece.
        if (!day.ok()) return;
        out.append(text.substr(copied, start_of(m) - copied));
        // "(= Mon, Aug 3, 2026)" becomes "(= 2026-08-03)". The weekday is dropped without being
        // checked against the date.
        out += "(= " + date::format("%Y-%m-%d", day) + ")";
        copied = end_of(m);
    });
    // The text after the last rewritten tag, or the whole text if there was none, is still to be
    // copied.
    out.append(text.substr(copied));
    return out;
}

}  // namespace quorvane_ask::readall::numbers
