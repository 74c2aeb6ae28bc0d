// The scan loop, its readers, the eight date candidates and emitting.
#include "grammar.hpp"

#include <algorithm>
#include <functional>
#include <variant>

#include "grammar_chars.hpp"
#include "grammar_entry_words.hpp"
#include "grammar_sieve.hpp"
#include "quorvane_parser/types.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::grammar {

namespace utf8 = quorvane_support::utf8;
using namespace std::string_view_literals;
using cldr::DayPeriod;
using cldr::Lang;

namespace {

// ---- Settling hits of several languages ----------------------------------

// The languages a line attests (attest), read the first time a word of
// several languages needs them: most lines never ask.
class LineLanguages {
public:
    // Keeps a reference to the line, which therefore has to outlive this object.
    explicit LineLanguages(const FoldedLine& line) : line_(line) {}
    std::uint16_t mask() const {
        // The optional separates "not asked yet" from an answer of 0, so a line that attests no
        // language is still examined once.
        if (!mask_) mask_ = attest(line_);
        return *mask_;
    }

private:
    const FoldedLine& line_;
    // Written from a const method, so one object must not be used by two threads at the same time.
    mutable std::optional<std::uint16_t> mask_;
};

// Reduces the hits of one word to one value, or to none when the languages disagree and the line
// does not decide. "madrugada" is morning1 in Spanish and night1 in Portuguese: a line that
// attests Spanish alone gives morning1, while one that attests both or neither gives nothing.
template <class V, class Eq>
std::optional<V> settle(std::span<const std::pair<Lang, V>> hits, const LineLanguages& languages, Eq eq) {
    if (hits.empty()) return std::nullopt;
    // Agreement is tested first because it needs no language mask: "am" means the same in each
    // language that lists it.
    const bool all_same = std::all_of(hits.begin(), hits.end(),
                                      [&](const auto& h) { return eq(h.second, hits.front().second); });
    if (all_same) return hits.front().second;
    const std::uint16_t mask = languages.mask();
    // With no language attested nothing can break the tie, and the word is left unread rather than
    // given to the first language.
    if (mask == 0) return std::nullopt;
    std::optional<V> found;
    for (const auto& [lang, value] : hits) {
        if (!(mask & cldr::tables::lang_bit(lang))) continue;
        // Two attested languages with different values leave the word ambiguous, whatever the
        // remaining hits say.
        if (found && !eq(*found, value)) return std::nullopt;
        found = value;
    }
    return found;
}

template <class V>
std::optional<V> settle(const Probe<V>& probe, const LineLanguages& languages) {
    return settle<V>(probe.all(), languages, [](const V& a, const V& b) { return a == b; });
}

// RelativeWeekday has no equality operator, so this overload compares its two fields itself; being
// no template, it is preferred over the general one above.
std::optional<cldr::tables::RelativeWeekday> settle(const Probe<cldr::tables::RelativeWeekday>& probe,
                                                    const LineLanguages& languages) {
    return settle<cldr::tables::RelativeWeekday>(probe.all(), languages, [](const auto& a, const auto& b) {
        return a.week_offset == b.week_offset && a.weekday == b.weekday;
    });
}

// ---- Dates ---------------------------------------------------------------

struct Offset {
    // Signed distance from today: -1 is yesterday, 2 the day after tomorrow.
    int days;
};
struct Weekday {
    // ISO number, 1 for Monday to 7 for Sunday.
    unsigned weekday;
    // True for the first such weekday after today, false for the last one before it. Today itself
    // is excluded both ways, so the same weekday lies 7 days off.
    bool forward;
    // Whole weeks that emit adds to the day found by direction.
    int weeks;
};
// A weekday of a calendar week counted from this one (weeks start on
// Monday): 下周三 read on a Monday is the Wednesday of the following week.
struct WeekOf {
    unsigned weekday;
    int weeks;
};
struct CalendarDate {
    unsigned month;
    unsigned day;
    // When empty, emit takes the current year, even if that puts the date in the past.
    std::optional<int> year;
};
// Stands for "no date was written": emit then uses the current day and reports date_given as
// false.
struct Today {};

using DateSpec = std::variant<Offset, Weekday, WeekOf, CalendarDate, Today>;

// What one date reader found at a position. The start is not kept because match_at knows it.
struct Candidate {
    // Byte offset just past the last character read; best_date compares these to find the longest
    // reading.
    std::size_t end = 0;
    DateSpec spec = Today{};
    bool year_given = false;
    // Set for words too ambiguous to be a date by themselves; match_at drops the candidate unless
    // a time follows.
    bool needs_time = false;
};

// A finished time on the 24-hour clock, with any day period already applied.
struct Time {
    unsigned hour = 0;
    unsigned minute = 0;
    std::size_t end = 0;
};

// A clock as written, before its period is applied. The hour may be any number of up to two
// digits; hour_in_period refuses 24 and above.
struct Clock {
    std::size_t end = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    // The period written after the clock, as in "5 pm"; time_from prefers it to one written
    // before.
    std::optional<DayPeriod> period;
};

struct PeriodRead {
    std::size_t end = 0;
    DayPeriod period = DayPeriod::Am;
    // True when the word may be a time without a clock, a date or a lead word. The entries of
    // kEarlyPeriods can set it; words from the CLDR table get false.
    bool stands_alone = false;
};

// Turns a written hour into an hour of the day. Hours already on the 24-hour clock pass through,
// so 15 with Pm stays 15, and 24 or more gives nothing.
std::optional<unsigned> hour_in_period(unsigned hour, std::optional<DayPeriod> period) {
    if (hour >= 24) return std::nullopt;
    if (!period) return hour;
    switch (*period) {
        case DayPeriod::Am:
        case DayPeriod::Midnight:
        case DayPeriod::Morning1:
        case DayPeriod::Morning2:
            // 12 am is hour 0, and the other hours stand as written.
            return hour == 12 ? 0 : hour;
        case DayPeriod::Pm:
        case DayPeriod::Afternoon1:
        case DayPeriod::Afternoon2:
        case DayPeriod::Evening1:
            // 3 pm becomes 15, while 12 pm stays 12 because the addition stops below 12.
            return hour < 12 ? hour + 12 : hour;
        case DayPeriod::Noon:
            return hour;
        case DayPeriod::Night1:
        case DayPeriod::Night2:
            // A night runs over midnight: 9 at night is 21 and 12 is 0, but 2 stays 2 in the small
            // hours.
            if (hour >= 6 && hour <= 11) return hour + 12;
            return hour == 12 ? 0 : hour;
    }
    return hour;
}

// Words that announce a clock, so that a bare number after them may be an hour. literal returns
// the first entry ending at a boundary, which is why 에는 comes before its own beginning 에.
constexpr std::array kPrepositions{"at"sv, "à"sv, "às"sv, "um"sv, "в"sv, "во"sv, "에는"sv, "엔"sv, "에"sv, "に"sv};
// Words skipped between a date and a clock without making a bare number an hour. Longer forms
// precede the shorter ones they begin with, such as "del" before "de" and "las" before "la".
constexpr std::array kArticles{"the"sv, "por"sv, "del"sv, "de"sv, "da"sv, "do"sv, "na"sv,
                               "no"sv,  "em"sv,  "las"sv, "los"sv, "les"sv, "la"sv, "le"sv,
                               "el"sv,  "l’"sv,  "ao"sv,  "as"sv,  "a"sv,  "の"sv};
// A lone period phrase that ends in one of these means 15:00, whatever type the table gives it.
// Spanish "tarde" is evening1 there and would otherwise take the evening hour.
constexpr std::array kAfternoonWords{
    "afternoon"sv,  "in the afternoon"sv, "tarde"sv,           "da tarde"sv,        "de la tarde"sv,
    "après-midi"sv, "de l’après-midi"sv,  "de l'après-midi"sv, "ap.m."sv,           "nachmittag"sv,
    "nachmittags"sv, "nachm."sv,          "下午"sv,            "午後"sv,            "오후"sv,
};

// The sizes are compared first because the subtraction would wrap around for a suffix longer than
// the text.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Compares bytes exactly, so the word has to arrive lower-cased.
template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Reads one line. Positions are byte offsets at character boundaries, and the readers return the
// end of what they read instead of moving a shared cursor, so several can try one position. The
// line and the configuration are held by reference and must outlive the scanner; the caches inside
// make it unfit for use by two threads at once.
struct Scanner {
    Scanner(const FoldedLine& l, const types::ParseConfig& c)
        : text(l.text()), line(l), config(c), languages(l), window_chars(max_key_chars()),
          heads(sieve::reader_heads()) {}

    std::string_view text;
    const FoldedLine& line;
    const types::ParseConfig& config;
    LineLanguages languages;
    std::size_t window_chars = 0;
    const sieve::Heads& heads;

    Window window(std::size_t pos) const { return line.window(text, pos, window_chars); }

    // Callers check that pos lies inside the text before asking.
    char32_t at(std::size_t pos) const { return utf8::decode(text, pos).scalar; }
    std::size_t next(std::size_t pos) const { return pos + utf8::decode(text, pos).length; }
    // Needs pos above 0, since pos - 1 would wrap around.
    std::size_t prev(std::size_t pos) const { return utf8::floor_boundary(text, pos - 1); }
    bool starts(std::size_t pos, std::string_view s) const {
        // Asked of dozens of literals at every position; most differ in their first byte.
        if (pos < text.size() && !s.empty() && text[pos] != s[0]) return false;
        // pos may equal text.size(), where the substring is empty; beyond that substr throws. The
        // comparison is of source bytes, without any case folding.
        return text.substr(pos, s.size()) == s;
    }

    // May return text.size(), so callers test the result before they decode a character there.
    std::size_t skip_spaces(std::size_t pos) const {
        while (pos < text.size() && chars::is_whitespace(at(pos))) pos = next(pos);
        return pos;
    }

    struct Number {
        unsigned value = 0;
        std::size_t end = 0;
        // Count of digits written, which tells 02 from 2 and a two-digit year from a four-digit
        // one. A day spelled in numerals has 0.
        std::size_t length = 0;
    };

    // Reads a run of ASCII digits no longer than max. With max 2, "12" gives 12 but "2026" gives
    // nothing, so a year is not mistaken for day 20. The callers' limits of 2 and 4 also keep the
    // value far from overflow.
    std::optional<Number> digits(std::size_t pos, std::size_t max) const {
        std::size_t e = pos;
        unsigned value = 0;
        while (e < text.size() && text[e] >= '0' && text[e] <= '9') {
            if (e - pos >= max) return std::nullopt;  // a longer run is not cut short
            value = value * 10 + static_cast<unsigned>(text[e] - '0');
            ++e;
        }
        if (e == pos) return std::nullopt;
        return Number{value, e, e - pos};
    }

    // Reads the minutes or seconds after a separator: exactly two digits, at most 59. For ':' the
    // text ":05" gives 5, while ":5" and ":75" give nothing.
    std::optional<Number> exactly_two_digits_after(std::size_t pos, char separator) const {
        if (pos >= text.size()) return std::nullopt;
        char c = text[pos];
        // An upper-case H counts as 'h', so 14H30 reads like 14h30; callers pass the separator in
        // lower case.
        if (c == 'H') c = 'h';
        if (c != separator) return std::nullopt;
        const auto n = digits(pos + 1, 2);
        if (!n || n->length != 2 || n->value > 59) return std::nullopt;
        return n;
    }

    template <std::size_t N>
    std::optional<std::size_t> literal(std::size_t pos, const std::array<std::string_view, N>& list) const {
        // The leading spaces are skipped here, so the returned end covers them and callers need
        // not skip them first.
        pos = skip_spaces(pos);
        if (pos >= text.size()) return std::nullopt;
        const Window& w = window(pos);
        for (const auto lit : list) {
            const auto end = w.starts_with(lit);
            // A match that runs on into a longer word is refused and the next entry is tried, so
            // the order of a list matters when one entry begins another.
            if (end && boundary_at(text, *end)) return end;
        }
        return std::nullopt;
    }

    // Tells numeric_date that a part of the day follows at pos. No boundary is asked for, because
    // a clock may be attached directly.
    std::optional<std::size_t> literal_here(std::size_t pos) const {
        for (const auto lit : {"下午"sv, "上午"sv, "晚上"sv}) {
            if (starts(pos, lit)) return pos + lit.size();
        }
        return std::nullopt;
    }

    // The word before `pos`, trimmed of punctuation and lower-cased. Several
    // candidates ask for it at one offset, so the last answer is kept.
    mutable std::size_t preceding_pos = static_cast<std::size_t>(-1);
    // Empty is also a valid answer to keep, so preceding_pos and not this field tells whether the
    // cache applies. Its initial value is no possible offset.
    mutable std::optional<std::string> preceding;

    // The reference points at the cache, and a call for another offset changes what it refers to.
    const std::optional<std::string>& preceding_word(std::size_t pos) const {
        if (pos != preceding_pos) {
            preceding = read_preceding_word(pos);
            preceding_pos = pos;
        }
        return preceding;
    }

    // Walks backwards from pos: over white space, over closing punctuation, then to the white
    // space before the word, and finally strips opening punctuation. Before the 5 in "(at) 5" it
    // gives "at".
    std::optional<std::string> read_preceding_word(std::size_t pos) const {
        // Bounds each backward walk, so a long run without spaces is not crossed again from every
        // position in it.
        static constexpr std::size_t kLongest = 32;
        std::size_t end = pos;
        while (end > 0 && chars::is_whitespace(at(prev(end)))) end = prev(end);
        // Trailing punctuation, then the word back to the white space before it.
        std::size_t core_end = end;
        std::size_t walked = 0;
        while (core_end > 0 && !chars::is_whitespace(at(prev(core_end))) &&
               !chars::is_alphanumeric(at(prev(core_end)))) {
            core_end = prev(core_end);
            if (++walked > kLongest) return std::nullopt;
        }
        std::size_t start = core_end;
        std::size_t count = 0;
        while (start > 0 && !chars::is_whitespace(at(prev(start)))) {
            start = prev(start);
            // A longer run gives no word rather than its tail, which might look like a preposition
            // by chance.
            if (++count > kLongest) return std::nullopt;
        }
        while (start < core_end && !chars::is_alphanumeric(at(start))) start = next(start);
        // Reached at the start of the text, or when nothing but punctuation stands before pos.
        if (start >= core_end) return std::nullopt;
        return types::lower(text.substr(start, core_end - start));
    }

    // Where the clock may begin after a date or a period, and whether a preposition was passed on
    // the way.
    struct Connectors {
        std::size_t end = 0;
        bool preposition = false;
    };

    // Passes up to three linking words, each with an optional comma before it. After "tomorrow" in
    // "tomorrow, at 5" the first round takes the comma and "at" and notes the preposition, and the
    // second stops at the 5.
    Connectors skip_connectors(std::size_t pos) const {
        Connectors out{pos, false};
        for (int pass = 0; pass < 3; ++pass) {
            std::size_t p = skip_spaces(out.end);
            if (p < text.size() && text[p] == ',') p = skip_spaces(p + 1);
            if (const auto e = literal(p, kPrepositions)) {
                out.preposition = true;
                out.end = skip_spaces(*e);
            } else if (const auto a = literal(p, kArticles)) {
                out.end = skip_spaces(*a);
            } else {
                // Spaces and a comma are passed even when no word follows them, so end is where a
                // clock would begin.
                out.end = p;
                break;
            }
        }
        return out;
    }

    // Passes one linking word between a day and a month, as in "2 de marzo". Without one it
    // returns the position after the spaces, so "2 March" works too. "de" may precede "del" here
    // because the boundary test rejects it inside the longer word.
    std::size_t skip_link(std::size_t pos) const {
        pos = skip_spaces(pos);
        if (pos >= text.size()) return pos;
        const Window& w = window(pos);
        for (const auto link : {"de"sv, "of"sv, "del"sv, "do"sv, "da"sv, "d’"sv, "d'"sv}) {
            const auto end = w.starts_with(link);
            if (end && boundary_at(text, *end)) return skip_spaces(*end);
        }
        return pos;
    }

    std::optional<Number> trailing_year(std::size_t pos) const {
        std::size_t p = pos;
        if (p < text.size() && text[p] == ',') ++p;
        p = skip_spaces(p);
        const auto n = digits(p, 4);
        // The lower limit keeps a following hour from becoming a year: in "2 March 15:00" the
        // digits give 15 and are refused.
        if (!n || n->value < 1000 || n->value > 9999 || !boundary_at(text, n->end)) return std::nullopt;
        return n;
    }

    // Reads a day of the month from 1 to 31, either spelled in numerals before 日 or as one or two
    // digits with an optional ending.
    std::optional<Number> day_number(std::size_t pos) const {
        std::size_t e = pos;
        while (e < text.size() && entry::kDayNumerals.find(at(e)) != std::u32string_view::npos) {
            e = next(e);
        }
        if (e > pos && starts(e, "日")) {
            const auto hit = cldr::lookup(cldr::tables::SPELLED_NUMBERS, text.substr(pos, e - pos));
            // The spelled form ends after 日, so 二十日 is day 20 with the mark included.
            if (hit && hit->second >= 1 && hit->second <= 31) return Number{hit->second, e + "日"sv.size(), 0};
        }
        auto n = digits(pos, 2);
        if (!n || n->value < 1 || n->value > 31) return std::nullopt;
        const Window& w = window(n->end);
        // The ending only lengthens the match, so "2nd" and "2" both give day 2. If none ends
        // cleanly, the number ends after its digits.
        for (const auto suffix : {"st"sv, "nd"sv, "rd"sv, "th"sv, "er"sv, "º"sv, "ª"sv, "."sv, "日"sv, "일"sv}) {
            const auto end = w.starts_with(suffix);
            // 日 and 일 end a word as a weekday's 曜日 does: a clock may follow
            // without a space (3月2日9:30).
            if (end && ends_cleanly(text, *end, suffix)) {
                n->end = *end;
                break;
            }
        }
        return n;
    }

    // ---- Day periods and clocks -------------------------------------------

    std::optional<PeriodRead> day_period_at(std::size_t pos, bool night_char) const {
        if (pos >= text.size()) return std::nullopt;
        const Window& w = window(pos);
        // These entries are asked before the CLDR table and so overrule it. Those marked
        // needs_night are considered when time_from asks for a period before a clock, and passed
        // over when clock_at asks for one after it.
        for (const auto& e : entry::kEarlyPeriods) {
            if (e.needs_night && !night_char) continue;
            const auto end = w.starts_with(e.word);
            if (end && ends_cleanly(text, *end, e.word)) return PeriodRead{*end, e.period, e.alone};
        }
        const auto probe = probe_with(w, cldr::tables::DAY_PERIODS);
        if (!probe) return std::nullopt;
        const auto type = settle(*probe, languages);
        if (!type) return std::nullopt;
        if (*type == "am" || *type == "pm") {
            // "pm in the evening": the later, more precise period decides.
            const std::size_t after = skip_spaces(probe->end);
            // Some white space has to separate the two periods. As each further call starts later
            // in the text, the recursion comes to an end.
            if (after > probe->end) {
                if (auto later = day_period_at(after, night_char)) return later;
            }
            return PeriodRead{probe->end, *type == "am" ? DayPeriod::Am : DayPeriod::Pm, false};
        }
        // The settled name becomes an enum value here; a name outside the known types gives no
        // period.
        const auto period = cldr::day_period_from_cldr(*type);
        if (!period) return std::nullopt;
        return PeriodRead{probe->end, *period, false};
    }

    // Reads hour, minutes, an "Uhr" or "o’clock" suffix and a following period, in that order.
    // dot_ok accepts 10.30 without further evidence, and bare_ok accepts a number with nothing
    // after it. Whether the hour is below 24 is left to hour_in_period.
    std::optional<Clock> clock_at(std::size_t pos, bool dot_ok, bool bare_ok) const {
        const auto hour = digits(pos, 2);
        if (!hour) return std::nullopt;
        const std::size_t e = hour->end;
        Clock clock{e, hour->value, 0, std::nullopt};
        // Becomes true once the form itself shows a time, such as 9:30 or 14h. A number that stays
        // unwritten needs a suffix or a period to count.
        bool written = false;
        // Setting bit 0x20 maps H to h; past the end the answer is 0, which matches no letter.
        auto lower_at = [&](std::size_t p) { return p < text.size() ? (text[p] | 0x20) : 0; };

        if (const auto m = exactly_two_digits_after(e, ':')) {
            clock.minute = m->value;
            clock.end = m->end;
            // Seconds lengthen the match but are not kept: 9:30:45 gives 9:30 and ends after the
            // 45.
            if (const auto s = exactly_two_digits_after(m->end, ':')) clock.end = s->end;  // seconds
            written = true;
        } else if (lower_at(e) == 'h') {
            const auto m = exactly_two_digits_after(e, 'h');
            clock.minute = m ? m->value : 0;
            clock.end = m ? m->end : e + 1;
            // Rejects words that merely begin with a number and an h, while 14h and 14h30 pass.
            if (!boundary_at(text, clock.end)) return std::nullopt;
            written = true;
        } else if (const auto m = exactly_two_digits_after(e, '.')) {
            // 10.30 is a time only in a context that says so.
            if (hour->length != 2) return std::nullopt;
            if (!dot_ok) {
                const auto& before = preceding_word(pos);
                const bool after_preposition = before && in_list(kPrepositions, *before);
                // Either neighbour is enough: a preposition before, as in "um 10.30", or a suffix
                // after, as in "10.30 Uhr".
                if (!after_preposition && !literal(m->end, std::array{"uhr"sv})) return std::nullopt;
            }
            clock.minute = m->value;
            clock.end = m->end;
            written = true;
        } else if (const auto mark = cjk_hour_mark(e)) {
            const std::size_t after_mark = *mark;
            if (starts(after_mark, "간") || starts(after_mark, "間")) {
                // 3시간, 3時間: a duration of hours, not a clock time.
                clock.end = e;
                written = bare_ok;
            } else {
                const std::size_t p = skip_spaces(after_mark);
                // The half-hour word may be attached or spaced: 3時半 gives 3:30.
                if (starts(p, "반") || starts(p, "半")) {
                    clock.minute = 30;
                    // Both 반 and 半 take three bytes in UTF-8, as do 분 and 分 below.
                    clock.end = p + 3;
                } else if (const auto m = digits(p, 2);
                           m && m->value <= 59 && (starts(m->end, "분") || starts(m->end, "分"))) {
                    clock.minute = m->value;
                    clock.end = m->end + 3;
                } else {
                    // Digits without a minute mark do not belong to the clock, so it ends right
                    // after the hour mark.
                    clock.end = after_mark;
                }
                written = true;
            }
        } else {
            written = bare_ok;
        }

        bool suffix = false;
        // The suffix makes a bare number a time: "14 Uhr" is accepted even when bare_ok is false.
        if (const auto u = literal(clock.end, std::array{"uhr"sv})) {
            clock.end = *u;
            suffix = true;
        } else if (const auto o = literal(clock.end, std::array{"o’clock"sv})) {
            clock.end = *o;
            suffix = true;
        }
        const std::size_t after = skip_spaces(clock.end);
        // A following period is evidence enough, so "5 pm" returns here without the checks below.
        // Its end replaces that of the clock, and time_from applies it to the hour.
        if (const auto period = day_period_at(after, false);
            period && period->end > clock.end && boundary_at(text, period->end)) {
            clock.end = period->end;
            clock.period = period->period;
            return clock;
        }
        // What remains must end at a boundary and have shown itself to be a time, by its form, its
        // suffix or the caller's permission.
        if (!boundary_at(text, clock.end) || !(written || suffix)) return std::nullopt;
        return clock;
    }

    // No boundary is required after the mark, because minutes may follow it directly, as in 3시20분.
    std::optional<std::size_t> cjk_hour_mark(std::size_t pos) const {
        for (const auto mark : {"시"sv, "時"sv, "点"sv, "點"sv}) {
            if (starts(pos, mark)) return pos + mark.size();
        }
        return std::nullopt;
    }

    // Reads a period and a clock in either order, a clock alone, or a period alone with its usual
    // hour. after_date says that a date was just read, and bare_ok that a plain number may be an
    // hour.
    std::optional<Time> time_from(std::size_t pos, bool after_date, bool bare_ok) const {
        const std::size_t start = pos;
        // Permission for a period to be a time without a clock: "morning" after a date has it,
        // while elsewhere a lead word or the period's own flag must give it.
        bool lead = after_date;
        if (!after_date) {
            if (const auto e = literal(pos, entry::kTimeLeads)) {
                pos = skip_spaces(*e);
                lead = true;
            }
        }
        const auto period = day_period_at(pos, true);
        if (!period) {
            // With no period in front, the clock has to carry all the evidence, so the caller's
            // bare_ok governs both the dotted and the bare form.
            const auto clock = clock_at(pos, bare_ok, bare_ok);
            if (!clock || clock->minute > 59) return std::nullopt;
            const auto hour = hour_in_period(clock->hour, clock->period);
            if (!hour) return std::nullopt;
            return Time{*hour, clock->minute, clock->end};
        }
        const bool alone = lead || period->stands_alone;
        // In "tomorrow evening at 8" this passes "at", which lets the bare 8 count; with Evening1
        // it becomes 20.
        const Connectors c = skip_connectors(period->end);
        const bool loose = bare_ok || c.preposition;
        // A preposition after the period allows the dotted form, but a bare number also needs the
        // period to be one that may stand alone.
        if (const auto clock = clock_at(c.end, loose, loose && alone)) {
            if (clock->minute > 59) return std::nullopt;
            // The period after the clock wins over the one before, being closest to the hour.
            const auto hour = hour_in_period(clock->hour, clock->period ? clock->period : period->period);
            if (!hour) return std::nullopt;
            return Time{*hour, clock->minute, clock->end};
        }
        if (!alone) {
            // Midnight and noon name an exact time and need no lead; the other periods are too
            // vague without one.
            if (period->period != DayPeriod::Midnight && period->period != DayPeriod::Noon) return std::nullopt;
            if (period->end < text.size()) {
                const char32_t after = at(period->end);
                // A Han character directly after the word means it is probably part of a longer
                // one, so it is not read as a time.
                if (after >= 0x4E00 && after <= 0x9FFF) return std::nullopt;
            }
        }
        // Taken from start, so it may include the lead word; the comparison below therefore looks
        // at the ending.
        std::string said = types::lower(text.substr(start, period->end - start));
        while (!said.empty() && chars::is_whitespace(static_cast<unsigned char>(said.back()))) said.pop_back();
        for (const auto word : kAfternoonWords) {
            if (ends_with(said, word)) return Time{15, 0, period->end};
        }
        switch (period->period) {
            case DayPeriod::Midnight: return Time{0, 0, period->end};
            // The usual hours of noon, morning and evening come from the configuration; midnight
            // is fixed at 0 and the afternoon at 15.
            case DayPeriod::Noon: return Time{config.midday_hour, 0, period->end};
            case DayPeriod::Morning1:
            case DayPeriod::Morning2: return Time{config.morning_hour, 0, period->end};
            case DayPeriod::Evening1:
            case DayPeriod::Night1:
            case DayPeriod::Night2: return Time{config.evening_hour, 0, period->end};
            // "am" and "pm" say which half of the day but no hour, so alone they give no time.
            default: return std::nullopt;
        }
    }

    // ---- Candidates ---------------------------------------------------------

    bool reads_as_acquired(std::string_view word, std::size_t end) const {
        // 后天 is the day after tomorrow but also means "acquired", as opposed to innate. In 后天性 or
        // 后天培养 the character after it shows the second meaning.
        if (word != "后天" && word != "後天") return false;
        // With nothing after it the word keeps its meaning as a day.
        if (end >= text.size()) return false;
        return std::u32string_view(U"性养養培形习習获獲").find(at(end)) != std::u32string_view::npos;
    }

    // Asks the English idioms, then the grammar's own words, then the CLDR table, and returns the
    // first reading that holds.
    std::optional<Candidate> relative_day(std::size_t pos) const {
        const Window& w = window(pos);
        if (const auto idiom = probe_with(w, EN_DAY_IDIOMS)) {
            if (const auto n = settle(*idiom, languages)) return Candidate{idiom->end, Offset{*n}};
        }
        for (const auto& own : entry::kOwnRelativeDays) {
            const auto end = w.starts_with(own.word);
            if (!end || !ends_cleanly(text, *end, own.word)) continue;
            // Leaves the whole reader, so that the table lookup below cannot read the same word as
            // a day after all.
            if (reads_as_acquired(own.word, *end)) return std::nullopt;
            return Candidate{*end, Offset{own.days}};
        }
        const auto probe = probe_with(w, cldr::tables::RELATIVE_DAYS);
        if (!probe) return std::nullopt;
        if (reads_as_acquired(probe->key, probe->end)) return std::nullopt;
        // Only words with several meanings need the look back. "morgen" is both +1 and morning1,
        // so it is refused as a day after "am" or "guten" and stays tomorrow elsewhere.
        if (cldr::collision(probe->key)) {
            bool day_period_sense = false;
            for (const auto& sense : cldr::collision(probe->key)->senses) {
                if (sense.meaning.kind == cldr::MeaningKind::DayPeriod) day_period_sense = true;
            }
            // am Morgen, la mañana, guten Morgen: a part of the day.
            if (day_period_sense) {
                const auto& before = preceding_word(pos);
                if (before && (*before == "am" || *before == "la" || *before == "der" ||
                               *before == "guten" || *before == "jeden")) {
                    return std::nullopt;
                }
            }
        }
        // The languages may still disagree about the offset, and then no day is read.
        const auto n = settle(*probe, languages);
        if (!n) return std::nullopt;
        return Candidate{probe->end, Offset{*n}};
    }

    // A weekday in a week counted from the current one, with the ISO number and the end of the
    // phrase.
    struct CjkWeek {
        int weeks;
        unsigned weekday;
        std::size_t end;
    };

    // 下周三, 上週五, 下星期天, 来週(の)水曜(日), 先週金曜日, 다음 주 월요일, 지난주 금요일.
    std::optional<CjkWeek> cjk_week_phrase_at(std::size_t pos) const {
        // Once a prefix matches, a failure ends the search instead of trying the next entry. A
        // prefix that begins a longer one must therefore come after it in the list.
        for (const auto& p : entry::kChineseWeeks) {
            if (!starts(pos, p.text)) continue;
            const std::size_t d = pos + p.text.size();
            if (d >= text.size()) return std::nullopt;
            const auto day = std::u32string_view(U"一二三四五六日天").find(at(d));
            if (day == std::u32string_view::npos) return std::nullopt;
            const std::size_t end = next(d);
            if (!ends_cleanly(text, end, text.substr(pos, end - pos))) return std::nullopt;
            // The index plus one is the ISO weekday: 三 at index 2 gives 3. 日 gives 7 and 天, the
            // second word for Sunday, would give 8, which the minimum brings back to 7.
            return CjkWeek{p.weeks, static_cast<unsigned>(std::min<std::size_t>(day + 1, 7)), end};
        }
        for (const auto& p : entry::kJapaneseWeeks) {
            if (!starts(pos, p.text)) continue;
            std::size_t d = pos + p.text.size();
            // The particle is optional, as is the last 日 below, but 曜 is required: 来週水曜 and 来週の水曜日
            // both give Wednesday.
            if (starts(d, "の")) d += "の"sv.size();
            if (d >= text.size()) return std::nullopt;
            const auto day = std::u32string_view(U"月火水木金土日").find(at(d));
            if (day == std::u32string_view::npos || !starts(next(d), "曜")) return std::nullopt;
            std::size_t end = next(d) + "曜"sv.size();
            if (starts(end, "日")) end += "日"sv.size();
            if (!ends_cleanly(text, end, text.substr(pos, end - pos))) return std::nullopt;
            // The string starts with Monday's character, so 水 at index 2 gives 3 and 日 at index 6
            // gives 7.
            return CjkWeek{p.weeks, static_cast<unsigned>(day + 1), end};
        }
        for (const auto& p : entry::kKoreanWeeks) {
            if (!starts(pos, p.text)) continue;
            // Korean may be spaced or not, so spaces are skipped on both sides of 주, and 다음주 월요일
            // reads like 다음 주 월요일.
            std::size_t d = skip_spaces(pos + p.text.size());
            if (!starts(d, "주")) return std::nullopt;
            d = skip_spaces(d + "주"sv.size());
            // In ISO order, because k + 1 becomes the weekday.
            static constexpr std::array kDays{"월요일"sv, "화요일"sv, "수요일"sv, "목요일"sv,
                                              "금요일"sv, "토요일"sv, "일요일"sv};
            for (std::size_t k = 0; k < kDays.size(); ++k) {
                if (!starts(d, kDays[k])) continue;
                const std::size_t end = d + kDays[k].size();
                if (!ends_cleanly(text, end, kDays[k])) return std::nullopt;
                return CjkWeek{p.weeks, static_cast<unsigned>(k + 1), end};
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<cldr::tables::RelativeWeekday> relative_weekday_at(std::size_t pos, std::size_t& end) const {
        const auto probe = probe_with(window(pos), cldr::tables::RELATIVE_WEEKDAYS);
        if (!probe) return std::nullopt;
        const auto rw = settle(*probe, languages);
        // end is written only when the languages settle on a value; the caller must not use it
        // otherwise.
        if (rw) end = probe->end;
        return rw;
    }

    std::optional<Candidate> relative_weekday(std::size_t pos) const {
        for (const auto& lead : entry::kWeekLeads) {
            if (!starts(pos, lead.text)) continue;
            const auto week = cjk_week_phrase_at(pos + lead.text.size());
            // A lead counts when it points as far as the phrase after it, and the two are added: a
            // lead of +1 before 下周三, itself +1, gives the Wednesday two weeks on.
            if (week && week->weeks == lead.weeks) {
                return Candidate{week->end, WeekOf{week->weekday, week->weeks + lead.weeks}};
            }
        }
        if (const auto week = cjk_week_phrase_at(pos)) {
            // These phrases name a calendar week, so they use WeekOf, which counts from Monday,
            // and not the nearest matching weekday.
            return Candidate{week->end, WeekOf{week->weekday, week->weeks}};
        }
        std::size_t end = 0;
        const auto rw = relative_weekday_at(pos, end);
        if (!rw) return std::nullopt;
        // An offset of -1 looks back and both 0 and +1 look forward, so "this" and "next" lead to
        // the first such weekday after today.
        return Candidate{end, Weekday{rw->weekday, rw->week_offset != -1, 0}};
    }

    std::optional<Candidate> weekday_name(std::size_t pos) const {
        const auto probe = probe_with(window(pos), cldr::tables::WEEKDAYS);
        if (!probe) return std::nullopt;
        // Keys of one or two ASCII letters coincide easily with ordinary words and get the
        // stricter test below.
        const bool short_ascii =
            probe->key.size() <= 2 &&
            std::all_of(probe->key.begin(), probe->key.end(), [](char c) { return chars::is_ascii_letter(c); });
        // settle accepts a single hit without looking at the line, so the attested languages have
        // to be checked here.
        if (probe->hit_count == 1 && short_ascii &&
            !(languages.mask() & cldr::tables::lang_bit(probe->hits[0].first))) {
            return std::nullopt;  // "ju" needs a longer Spanish word elsewhere
        }
        const auto wd = settle(*probe, languages);
        if (!wd) return std::nullopt;
        Candidate c{probe->end, Weekday{*wd, true, 0}};
        // An abbreviation is a weekday only when a time follows; match_at enforces this.
        c.needs_time = is_short_form(probe->key);
        return c;
    }

    std::optional<Candidate> other_weekday_word(std::size_t pos) const {
        const Window& w = window(pos);
        for (const auto& word : entry::kOtherWeekdays) {
            const auto end = w.starts_with(word.text);
            if (end && ends_cleanly(text, *end, word.text)) return Candidate{*end, Weekday{word.weekday, true, 0}};
        }
        return std::nullopt;
    }

    // Reads a Portuguese weekday with a word for "next" before it, "que vem" or "passada" after
    // it, or nothing. The qualified forms are dates by themselves.
    std::optional<Candidate> portuguese_weekday(std::size_t pos) const {
        bool next_one = false;
        std::size_t p = pos;
        if (const auto e = literal(pos, entry::kPortugueseNext)) {
            next_one = true;
            // The weekday is then searched from p, while the match still begins at pos and so
            // includes the word for "next".
            p = skip_spaces(*e);
        }
        if (p >= text.size()) return std::nullopt;
        const Window& w = window(p);
        for (const auto& word : entry::kPortugueseWeekdays) {
            const auto end = w.starts_with(word.text);
            if (!end || !ends_cleanly(text, *end, word.text)) continue;
            if (next_one) return Candidate{*end, Weekday{word.weekday, true, 0}};
            if (const auto e = literal(*end, std::array{"que vem"sv, "que vêm"sv})) {
                return Candidate{*e, Weekday{word.weekday, true, 0}};
            }
            if (const auto e = literal(*end, std::array{"passada"sv})) {
                // Looks back strictly: on a Monday, "segunda passada" is the Monday 7 days
                // earlier.
                return Candidate{*e, Weekday{word.weekday, false, 0}};
            }
            Candidate c{*end, Weekday{word.weekday, true, 0}};
            c.needs_time = true;  // "segunda" alone also means second
            return c;
        }
        return std::nullopt;
    }

    // Gives the month number with the end of its name, or nothing when the languages disagree on
    // the month.
    std::optional<std::pair<unsigned, std::size_t>> month_at(std::size_t pos) const {
        if (pos >= text.size()) return std::nullopt;
        const auto probe = probe_with(window(pos), cldr::tables::MONTHS);
        if (!probe) return std::nullopt;
        const auto month = settle(*probe, languages);
        if (!month) return std::nullopt;
        return std::pair{unsigned{*month}, probe->end};
    }

    std::optional<Candidate> day_and_month(std::size_t pos) const {
        // Shared by both word orders: adds a year when one follows, otherwise leaves it open for
        // emit to fill.
        auto finish = [&](unsigned month, unsigned day, std::size_t end) {
            Candidate c{end, CalendarDate{month, day, std::nullopt}};
            if (const auto year = trailing_year(end)) {
                c.end = year->end;
                c.spec = CalendarDate{month, day, static_cast<int>(year->value)};
                c.year_given = true;
            }
            return c;
        };
        // The day first, as in "2 de marzo"; if no month follows, the month-first order of "March
        // 2nd" is tried from the same position, then the year-first form.
        if (const auto day = day_number(pos)) {
            if (const auto month = month_at(skip_link(day->end))) return finish(month->first, day->value, month->second);
        }
        if (const auto month = month_at(pos)) {
            if (const auto day = day_number(skip_link(month->second))) {
                return finish(month->first, day->value, day->end);
            }
        }
        return year_month_day(pos);
    }

    // 2026年3月2日, 2026년 3월 2일: the year the line writes first is the
    // year read.
    std::optional<Candidate> year_month_day(std::size_t pos) const {
        const auto year = digits(pos, 4);
        // Four digits from 1000 up, so a shorter number before 年 or 년 is not taken for a year.
        if (!year || year->length != 4 || year->value < 1000) return std::nullopt;
        std::size_t after = year->end;
        if (starts(after, "年")) {
            after += "年"sv.size();
        } else if (starts(after, "년")) {
            after += "년"sv.size();
        } else {
            return std::nullopt;
        }
        const auto month = month_at(skip_spaces(after));
        if (!month) return std::nullopt;
        const auto day = day_number(skip_spaces(month->second));
        if (!day) return std::nullopt;
        Candidate c{day->end, CalendarDate{month->first, day->value, static_cast<int>(year->value)}};
        c.year_given = true;
        return c;
    }

    std::optional<Candidate> english_month(std::size_t pos) const {
        // The month first: it is cheaper than the word before it.
        const auto probe = probe_with(window(pos), cldr::tables::MONTHS);
        // Abbreviations are refused here, since a short form after "in" is weak evidence of a
        // month.
        if (!probe || is_short_form(probe->key)) return std::nullopt;
        const auto& before = preceding_word(pos);
        if (!before || *before != "in") return std::nullopt;
        // Looks for the English hit directly instead of settling, because "in" already speaks for
        // English even if other languages share the name.
        for (const auto& [lang, month] : probe->all()) {
            if (lang != Lang::En) continue;
            // A month without a day means its first day. The match begins at the month, so "in"
            // stays outside it. When a day follows the month, day_and_month reads further and wins
            // in best_date.
            Candidate c{probe->end, CalendarDate{month, 1, std::nullopt}};
            if (const auto year = trailing_year(probe->end)) {
                c.end = year->end;
                c.spec = CalendarDate{month, 1, static_cast<int>(year->value)};
                c.year_given = true;
            }
            return c;
        }
        return std::nullopt;
    }

    // Reads three numbers with one separator, or two numbers whose year emit fills in. The
    // configured order decides which is the day, except when a four-digit year comes first.
    std::optional<Candidate> numeric_date(std::size_t pos) const {
        const auto first = digits(pos, 4);
        if (!first || first->end >= text.size()) return std::nullopt;
        const char sep = text[first->end];
        if (sep != '-' && sep != '.' && sep != '/') return std::nullopt;
        const auto second = digits(first->end + 1, 2);
        if (!second) return std::nullopt;

        auto valid = [](unsigned day, unsigned month) { return day >= 1 && day <= 31 && month >= 1 && month <= 12; };
        auto full_year = [](const Number& n) {
            // Two-digit years below 69 belong to the 2000s: 68 is 2068 and 69 is 1969.
            if (n.length == 2) return static_cast<int>(n.value < 69 ? 2000 + n.value : 1900 + n.value);
            return static_cast<int>(n.value);
        };

        if (second->end < text.size() && text[second->end] == sep) {
            if (const auto third = digits(second->end + 1, 4)) {
                if (!boundary_at(text, third->end)) return std::nullopt;
                unsigned day = 0, month = 0;
                int year = 0;
                // A four-digit first number can only be the year, so 2026-03-02 reads the same
                // under every configured order.
                if (first->length == 4) {
                    year = static_cast<int>(first->value);
                    month = second->value;
                    day = third->value;
                } else if (config.numeric_order == types::NumericOrder::Ymd) {
                    // In year-first order 26-03-02 is 2 March 2026; a first number of one or three
                    // digits is refused.
                    if (first->length != 2) return std::nullopt;
                    year = full_year(*first);
                    month = second->value;
                    day = third->value;
                } else {
                    if (third->length != 2 && third->length != 4) return std::nullopt;
                    year = full_year(*third);
                    const bool dmy = config.numeric_order == types::NumericOrder::Dmy;
                    // 3/4/26 is 3 April in day-first order and otherwise 4 March.
                    day = dmy ? first->value : second->value;
                    month = dmy ? second->value : first->value;
                }
                // Checks plain ranges; a day the month lacks, such as 31 February, is refused
                // later by emit.
                if (!valid(day, month)) return std::nullopt;
                Candidate c{third->end, CalendarDate{month, day, year}};
                c.year_given = true;
                return c;
            }
        }

        std::size_t end = second->end;
        if (sep == '.') {
            if (end >= text.size() || text[end] != '.') return std::nullopt;  // 5.6 is no date, 5.6. is
            ++end;
        }
        // Two numbers are no date when the first has four digits, as in 2026/3, or when a hyphen
        // joins them, as in the range 3-4.
        if (!boundary_at(text, end) || first->length == 4 || sep == '-') return std::nullopt;
        if (sep == '/' && first->length == 1 && second->length == 1) {
            // 3/4 is a fraction unless a part of the day follows (3/4 下午).
            const auto here = literal_here(skip_spaces(end));
            // 下午茶 is afternoon tea, so 3/4 before it stays a fraction.
            if (!here || starts(*here, "茶")) return std::nullopt;
        }
        const bool dmy = config.numeric_order == types::NumericOrder::Dmy;
        const unsigned day = dmy ? first->value : second->value;
        const unsigned month = dmy ? second->value : first->value;
        if (!valid(day, month)) return std::nullopt;
        return Candidate{end, CalendarDate{month, day, std::nullopt}};
    }

    // ---- Emitting -----------------------------------------------------------

    std::optional<DateMatch> emit(std::size_t start, std::size_t end, const DateSpec& spec,
                                  std::optional<Time> time, bool year_given) const {
        if (starts(end, "以外")) return std::nullopt;  // 明天以外: other than tomorrow
        // Today is the local day in the zone of config.now, so relative words follow the reader's
        // calendar.
        const date::local_days today = config.now.local_day();
        const unsigned today_wd = date::weekday{today}.iso_encoding();
        date::local_days day = today;
        bool date_given = true;
        if (const auto* o = std::get_if<Offset>(&spec)) {
            day = today + date::days{o->days};
        } else if (const auto* w = std::get_if<Weekday>(&spec)) {
            // Days to the next such weekday, 0 to 6; adding 7 keeps the unsigned subtraction from
            // wrapping. On a Wednesday, Friday gives 2.
            const int m = static_cast<int>((w->weekday + 7 - today_wd) % 7);
            // Zero would mean today, so forward becomes 7 and backward -7. From Wednesday, Friday
            // is 2 days ahead or 5 days back.
            const int shift = w->forward ? (m == 0 ? 7 : m) : m - 7;
            day = today + date::days{shift + 7 * w->weeks};
        } else if (const auto* k = std::get_if<WeekOf>(&spec)) {
            // Sunday closes the ISO week, so from a Sunday this goes back 6 days. 下周三 said then is
            // that Monday plus 7 plus 2, three days ahead.
            const date::local_days monday = today - date::days{today_wd - 1};
            day = monday + date::days{7 * k->weeks + static_cast<int>(k->weekday) - 1};
        } else if (const auto* c = std::get_if<CalendarDate>(&spec)) {
            const int year = c->year ? *c->year : static_cast<int>(date::year_month_day{today}.year());
            const date::year_month_day ymd{date::year{year}, date::month{c->month}, date::day{c->day}};
            // Refuses days that do not exist, including 29 February when the year filled in is not
            // a leap year.
            if (!ymd.ok()) return std::nullopt;
            day = date::local_days{ymd};
        } else {
            date_given = false;
        }

        DateMatch match;
        match.start = start;
        match.end = end;
        match.year_given = year_given;
        match.date_given = date_given;
        const date::time_zone* zone = config.now.zone;
        if (time) {
            // Hours and minutes are added to the local date before the zone is applied, so a clock
            // change earlier that day does not shift the written time.
            match.when = calendar::resolve_local(
                zone, calendar::LocalDateTime{day} + std::chrono::hours{time->hour} + std::chrono::minutes{time->minute});
            match.has_time = true;
        } else {
            // Without a time the date is represented by its noon.
            const auto noon = calendar::LocalDateTime{day} + std::chrono::hours{12};
            const auto info = zone->get_info(date::floor<std::chrono::seconds>(noon));
            // Noon is missing when the zone skipped that whole day, as when a place changes sides
            // of the date line; such a day gives no match.
            if (info.result == date::local_info::nonexistent) return std::nullopt;
            match.when = calendar::resolve_local(zone, noon);
        }
        return match;
    }

    // ---- The loop -------------------------------------------------------------

    bool may_start(std::size_t pos) const {
        // Decides from the text before pos whether a reading may begin here, so that words and
        // numbers are not entered in the middle.
        if (pos == 0) return true;
        const std::size_t before = prev(pos);
        const char32_t c = at(before);
        if (c == '/' && before > 0 && chars::is_ascii_digit(at(prev(before)))) {
            // Inside a numeric date such as 12/5.
            std::size_t e = pos;
            while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
            // Digits followed by a letter are let through, so in 12/5pm a reading may begin at the
            // 5.
            if (e > pos && (e == text.size() || !chars::is_ascii_letter(static_cast<unsigned char>(text[e])))) {
                return false;
            }
        }
        // CJK text runs without spaces, so a date may directly follow such a letter.
        if (chars::is_cjk_letter(c)) return true;
        return !chars::is_alphanumeric(c);
    }

    // The readers that may read something at `pos`, which is not white space.
    sieve::Readers readers_at(std::size_t pos) const { return heads.at(window(pos)); }

    // Asks each of the `asked` readers in turn; of the dates read, the
    // longest wins, and the later reader of two as long.
    std::optional<Candidate> best_date(std::size_t pos, sieve::Readers asked) const {
        std::optional<Candidate> best;
        auto offer = [&](std::optional<Candidate> c) {
            // Compares ends, which ranks by length because all candidates start at pos.
            if (c && (!best || c->end >= best->end)) best = std::move(c);
        };
        // The order of these calls decides ties, so moving one can change which reading wins.
        if (asked & sieve::kRelativeDay) offer(relative_day(pos));
        if (asked & sieve::kRelativeWeekday) offer(relative_weekday(pos));
        if (asked & sieve::kWeekdayName) offer(weekday_name(pos));
        if (asked & sieve::kOtherWeekday) offer(other_weekday_word(pos));
        if (asked & sieve::kPortugueseWeekday) offer(portuguese_weekday(pos));
        if (asked & sieve::kDayAndMonth) offer(day_and_month(pos));
        if (asked & sieve::kEnglishMonth) offer(english_month(pos));
        if (asked & sieve::kNumericDate) offer(numeric_date(pos));
        return best;
    }

    // A time with no date before it; "at 5" makes a bare hour a time.
    std::optional<Time> time_alone(std::size_t pos) const {
        bool bare_hour = false;
        if (const auto h = digits(pos, 2)) {
            const std::size_t after = skip_spaces(h->end);
            // A letter after the number, even across spaces, suggests a count: in "at 5 people"
            // the 5 is no hour. At the end of the text the number may still be one.
            if (after >= text.size() || !chars::is_letter(at(after))) {
                const auto& before = preceding_word(pos);
                bare_hour = before && *before == "at";
            }
        }
        return time_from(pos, false, bare_hour);
    }

    // Tries a date with an optional time after it, and a time alone if no date was read.
    std::optional<DateMatch> match_at(std::size_t pos, sieve::Readers asked) const {
        const std::optional<Candidate> best = best_date(pos, asked);

        if (best) {
            const Connectors c = skip_connectors(best->end);
            // A preposition between the two lets a bare number be the hour, so "tomorrow at 5" has
            // a time and "tomorrow 5" does not.
            if (const auto time = time_from(c.end, true, c.preposition)) {
                return emit(pos, time->end, best->spec, time, best->year_given);
            }
            // Gives up the position without trying a time alone, since the word was read as a
            // weekday and lacks its time.
            if (best->needs_time) return std::nullopt;
            // Ends at the date itself and not at c.end, so connectors that led to no time stay
            // outside the match.
            return emit(pos, best->end, best->spec, std::nullopt, best->year_given);
        }

        if (!(asked & sieve::kTime)) return std::nullopt;
        // The Today spec makes emit use the current day, even if that time has already passed.
        if (const auto time = time_alone(pos)) return emit(pos, time->end, Today{}, time, false);
        return std::nullopt;
    }

    // Each reader asked alone at `pos`, whatever the sieve says.
    sieve::Readers readers_reading(std::size_t pos) const {
        sieve::Readers read = 0;
        // Runs through the single bits below kTime, so the date readers must keep the lower bits
        // and kTime has to stay above them.
        for (sieve::Readers bit = 1; bit != sieve::kTime; bit <<= 1) {
            if (best_date(pos, bit)) read |= bit;
        }
        if (time_alone(pos)) read |= sieve::kTime;
        return read;
    }
};

// Hands each match to `take` in text order until it answers false.
void scan_asking(std::string_view text, const types::ParseConfig& config, bool sieved,
                 const std::function<bool(DateMatch&&)>& take) {
    // Declared before the scanner, which refers to it, so it is destroyed after it.
    const FoldedLine line(text);
    Scanner scanner{line, config};
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Inside a word of ASCII letters and digits nothing may start.
        if (pos > 0 && chars::is_ascii_alphanumeric(text[pos - 1])) {
            pos = scanner.next(pos);
            continue;
        }
        const char32_t c = scanner.at(pos);
        if (chars::is_whitespace(c) || !scanner.may_start(pos)) {
            pos = scanner.next(pos);
            continue;
        }
        // The sieve names the readers worth asking; with none left the position costs no further
        // work.
        const sieve::Readers asked = sieved ? scanner.readers_at(pos) : sieve::kAllReaders;
        if (asked == 0) {
            pos = scanner.next(pos);
            continue;
        }
        // Requiring progress keeps the loop from standing still on an empty match.
        if (auto m = scanner.match_at(pos, asked); m && m->end > pos) {
            // Read before the match is moved away. Going on from its end also keeps matches from
            // overlapping.
            pos = m->end;
            if (!take(std::move(*m))) return;
            continue;
        }
        // Moves by a whole character, so pos stays on a UTF-8 boundary.
        pos = scanner.next(pos);
    }
}

std::vector<DateMatch> scan_all(std::string_view text, const types::ParseConfig& config, bool sieved) {
    std::vector<DateMatch> matches;
    // The callback answers true each time, so the scan runs to the end of the text.
    scan_asking(text, config, sieved, [&](DateMatch&& m) {
        matches.push_back(std::move(m));
        return true;
    });
    return matches;
}

}  // namespace

std::vector<DateMatch> scan(std::string_view text, const types::ParseConfig& config) {
    return scan_all(text, config, true);
}

void scan_each(std::string_view text, const types::ParseConfig& config,
               const std::function<bool(DateMatch&&)>& take) {
    // Passes each match on as it is found, so a caller who needs just the first can answer false
    // and spare the rest of the line.
    scan_asking(text, config, true, take);
}

std::vector<DateMatch> scan_asking_every_reader(std::string_view text, const types::ParseConfig& config) {
    // Skips the sieve but keeps the rules on where a reading may start. Its matches equal those of
    // scan as long as the sieve drops no reader that would have changed the result.
    return scan_all(text, config, false);
}

std::vector<ReadersAt> readers_by_position(std::string_view text, const types::ParseConfig& config) {
    const FoldedLine line(text);
    const Scanner scanner{line, config};
    std::vector<ReadersAt> out;
    // Visits every character that is not white space, including those inside words where a scan
    // would not begin.
    for (std::size_t pos = 0; pos < text.size(); pos = scanner.next(pos)) {
        if (chars::is_whitespace(scanner.at(pos))) continue;
        // Pairs the readers that do read here with those the sieve would ask, so the two masks can
        // be compared position by position.
        out.push_back({pos, scanner.readers_reading(pos), scanner.readers_at(pos)});
    }
    return out;
}

}  // namespace quorvane_parser::grammar
