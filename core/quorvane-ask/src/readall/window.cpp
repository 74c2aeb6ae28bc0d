/*
 * Finds the stretch of time a question speaks of, as a labelled period with a start and an end
 * instant. `question_window` looks first for a time attached to a "since" cue, then asks the
 * planner's period reader, then tries this-year cues, an explicit year and a CJK month. `time_in`
 * runs a similar chain over short pieces of text and serves as the resolver for the "since"
 * search. Words that merely contain or resemble a period word are blanked before the period reader
 * sees the text. Relative times are worked out from `now` in its own zone.
 */
#include "readall/window.hpp"

#include <algorithm>
#include <array>

#include "dates/window.hpp"
#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "planner/period_reader.hpp"
#include "planner/reference_clock.hpp"
#include "planner/trim.hpp"
#include "planner/vocab.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/regex.hpp"
#include "quorvane_support/utf8.hpp"
#include "readall/fixed_pattern.hpp"

namespace quorvane_ask::readall::plan {

namespace {

using calendar::Instant;
using calendar::ZonedDateTime;
using localization::text::is_white_space;
namespace utf8 = quorvane_support::utf8;

// The year is in group 1 after a preposition and in group 2 before a CJK year character, so
// callers must check which one took part. Only 1900 to 2099 can match.
const Regex& year_regex() {
    static const Regex r = fixed_pattern(
        "(?:\\b(?:in|during|for|since|en|em|de|del|do|da|desde|im|von|seit|dans|au|depuis|в|во|за|"
        "с)\\s+((?:19|20)\\d{2})\\b)|((?:19|20)\\d{2})\\s*[年년]",
        "the year pattern compiles");
    return r;
}

// Needs no preposition, just white space, punctuation or the text's edge around the year.
// `time_in` uses it on short pieces, where a lone "2023" is enough.
const Regex& bare_year_regex() {
    static const Regex r =
        fixed_pattern("(?:^|\\s)((?:19|20)\\d{2})(?:$|[\\s?.,!])|((?:19|20)\\d{2})\\s*[年년]",
                      "the bare year pattern compiles");
    return r;
}

const Regex& cjk_month_regex() {
    static const Regex r = fixed_pattern("(\\d{1,2})\\s*[月월]", "the CJK month pattern compiles");
    return r;
}

std::optional<std::int32_t> ascii_number(std::string_view digits) {
    // Nine digits reach at most 999999999, which fits in 32 bits; a tenth could overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::int32_t out = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        out = out * 10 + (c - '0');
    }
    return out;
}

// Local midnight of `day` in `zone`; none when that midnight is skipped.
std::optional<Instant> local_midnight(const date::time_zone* zone, date::year_month_day day) {
    if (!day.ok()) return std::nullopt;
    const calendar::LocalDateTime local{date::local_days{day}};
    const ZonedDateTime resolved = calendar::resolve_local(zone, local);
    // If the resolved time reads differently on the local clock, the zone has no such midnight on
    // that day.
    if (resolved.local() != local) return std::nullopt;
    return resolved.utc;
}

// The start of the day after `now`'s local day.
std::optional<Instant> start_of_tomorrow(const ZonedDateTime& now) {
    const auto next = calendar::adding_days(now, 1);
    if (!next) return std::nullopt;
    // Unlike `local_midnight`, this accepts whatever instant the zone resolves to, so a skipped
    // midnight does not cost the caller its end point.
    return calendar::resolve_local(now.zone, calendar::LocalDateTime{next->local_day()}).utc;
}

// Labels are ignored, because two wordings may name the same stretch. A missing `a` equals
// nothing.
bool same_window(const std::optional<Period>& a, const Period& b) {
    return a && a->start == b.start && a->end == b.end;
}

const std::set<std::string>& english_period_words() {
    static document::Lazy<std::set<std::string>> cell(
        "readall-english-period-words", "data/vocab.json", [] {
            std::set<std::string> out = planner::vocab().period_vocabulary_tokens;
            for (const auto& name : dates::window::months().english_month_names) {
                const std::string lower = localization::text::lower(name);
                out.insert(lower);
                // Adds the three-letter short forms, such as "sep" for "september"; the
                // four-letter "sept" has to be added by hand below.
                out.insert(lower.substr(0, 3));
            }
            out.insert("sept");
            return out;
        });
    return cell.get();
}

// Wider than the English set: it adds month stems and the phrases the period reader can strip.
// `is_period_compound` uses it to spare real period words.
const std::set<std::string>& known_period_words() {
    static document::Lazy<std::set<std::string>> cell(
        "readall-known-period-words", "data/months.json", [] {
            std::set<std::string> out = english_period_words();
            for (const auto& row : dates::window::months().month_stems.rows) {
                out.insert(localization::text::lower(row.stem));
            }
            for (const auto& phrase : planner::periods::strippable_period_phrases()) {
                out.insert(localization::text::lower(phrase));
            }
            return out;
        });
    return cell.get();
}

bool is_unit_word(std::string_view word) {
    static constexpr std::array<std::string_view, 10> kUnits = {
        "day", "days", "week", "weeks", "weekend", "weekends", "month", "months", "year", "years"};
    return std::find(kUnits.begin(), kUnits.end(), word) != kUnits.end();
}

// A unit word means time after one of these leads or after a number written in ASCII digits, as in
// "last month" or "3 weeks". An empty word counts nothing.
bool unit_is_counted_by(std::string_view previous) {
    static constexpr std::array<std::string_view, 13> kLeads = {
        "a",    "the",  "per",   "few",    "this",   "last",    "next",
        "past", "each", "every", "coming", "couple", "previous"};
    if (std::find(kLeads.begin(), kLeads.end(), previous) != kLeads.end()) return true;
    return !previous.empty() && std::all_of(previous.begin(), previous.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
}

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    return planner::words::joined(words, from, to);
}

}  // namespace

// The end is the first instant of the following year: 2024 runs from midnight on 1 January 2024 to
// midnight on 1 January 2025, local time. If either midnight does not exist in the zone, there is
// no period.
std::optional<Period> year_period(std::int32_t year, const date::time_zone* zone,
                                  std::string label) {
    const auto start = local_midnight(zone, date::year{year} / date::January / 1);
    const auto end = local_midnight(zone, date::year{year + 1} / date::January / 1);
    if (!start || !end) return std::nullopt;
    return Period{std::move(label), *start, *end};
}

// Returns the first year that is not an amount. In "for 2000 dollars in 2023" the first match is
// refused because of "dollars", the search goes on behind it, and 2023 is returned.
std::optional<ExplicitYear> explicit_year(std::string_view text) {
    static constexpr std::array<std::string_view, 24> kRefused = {
        "$",      "£",      "¥",      "€",      "₩",       "₽",      "km",    "kg",
        "eur",    "usd",    "euro",   "real",   "euros",   "reais",    "steps", "pasos",
        "dollar", "pounds", "rubles", "passos", "dollars", "schritte", "шагов", "рублей"};
    static constexpr std::array<std::string_view, 6> kSigns = {"$", "£", "¥", "₩", "€", "₽"};
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto match = year_regex().find(text, from);
        if (!match) return std::nullopt;
        // Moves at least one byte past the start of the match, so the loop must end.
        from = std::max(match->spans[0]->second, match->spans[0]->first + 1);
        const std::size_t group = match->spans.size() > 1 && match->spans[1] ? 1 : 2;
        if (group >= match->spans.size() || !match->spans[group]) continue;
        const auto [start, end] = *match->spans[group];

        // Takes the next word, up to white space, a comma, a full stop or a question mark, to see
        // whether the number counts something.
        const std::string_view after = planner::trim::start_if(text.substr(end), is_white_space);
        std::size_t stop = 0;
        while (stop < after.size()) {
            const auto d = utf8::decode(after, stop);
            if (is_white_space(d.scalar) || d.scalar == U',' || d.scalar == U'.' ||
                d.scalar == U'?')
                break;
            stop += d.length;
        }
        const std::string next = localization::text::lower(after.substr(0, stop));
        const std::string_view before =
            planner::trim::end_if(text.substr(0, start), is_white_space);
        // A sign at the start of the next word is enough, so "€/month" is refused although the
        // table lists only "€".
        const auto sign = [](std::string_view s) {
            return std::any_of(kSigns.begin(), kSigns.end(), [s](std::string_view sign) {
                return s.substr(0, sign.size()) == sign;
            });
        };
        const bool refused =
            std::find(kRefused.begin(), kRefused.end(), next) != kRefused.end() || sign(next) ||
            std::any_of(kSigns.begin(), kSigns.end(), [before](std::string_view s) {
                return before.size() >= s.size() && before.substr(before.size() - s.size()) == s;
            });
        if (refused) continue;
        const auto year = ascii_number(text.substr(start, end - start));
        if (!year) continue;
        // The span covers the digits alone, without the preposition or the year character, and
        // `topic` blanks exactly that.
        return ExplicitYear{*year, {start, end}};
    }
    return std::nullopt;
}

// Reads a month written as a number before a CJK month character and gives its latest occurrence,
// the current month included.
std::optional<Period> cjk_month(std::string_view text, const ZonedDateTime& now) {
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto match = cjk_month_regex().find(text, from);
        if (!match) return std::nullopt;
        const std::size_t end = match->spans[0]->second;
        from = std::max(end, match->spans[0]->first + 1);
        const std::string_view after = planner::trim::start_if(text.substr(end), is_white_space);
        // A digit right behind the month, as in "3月5日", makes it part of a date, so this match is
        // passed over.
        if (!after.empty() && after[0] >= '0' && after[0] <= '9') continue;

        const auto month = ascii_number(match->group(1));
        // A number outside 1 to 12 ends the search; later matches are not tried.
        if (!month || *month < 1 || *month > 12) return std::nullopt;
        const date::year_month_day today = now.local_date();
        date::year year = today.year();
        // A month later than the present one belongs to last year: in March, "5月" means May of the
        // year before, while "3月" is the current month.
        if (static_cast<unsigned>(*month) > static_cast<unsigned>(today.month())) --year;
        const date::month m{static_cast<unsigned>(*month)};
        const auto start = local_midnight(now.zone, year / m / 1);
        // Adding a month to a year and month carries over, so December ends at 1 January of the
        // next year.
        const date::year_month next = year / m + date::months{1};
        const auto stop = local_midnight(now.zone, next / 1);
        if (!start || !stop) return std::nullopt;
        const auto& names = dates::window::months().english_month_names;
        const std::size_t index = static_cast<std::size_t>(*month - 1);
        return Period{index < names.size() ? names[index] : std::string(), *start, *stop};
    }
    return std::nullopt;
}

// True for a word that holds a period word without being one: "market" contains "mar", the short
// form of "march". Only words of ASCII letters qualify.
bool is_period_compound(std::string_view word) {
    // Possessive endings come off first, so "market's" is judged as "market".
    std::string_view stem = word;
    while (stem.size() >= 2 && stem.substr(stem.size() - 2) == "'s") stem.remove_suffix(2);
    if (stem.empty()) return false;
    if (!std::all_of(stem.begin(), stem.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
        return false;
    }
    // Must come before the scan, or "september" would count as a compound because it contains
    // "sep".
    if (known_period_words().count(std::string(stem))) return false;
    for (const auto& entry : english_period_words()) {
        // Entries under three letters are skipped, as they would turn up inside too many ordinary
        // words.
        if (entry.size() >= 3 && entry.size() < stem.size() &&
            stem.find(entry) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool is_period_word(std::string_view word) {
    // Compounds are turned away before the reader is asked, so "market" cannot pass on the
    // strength of the "mar" in it.
    if (is_period_compound(word)) return false;
    // Only whether the word reads as a period matters here, not which one, so a reference clock
    // and a fixed first weekday will do.
    if (planner::periods::period(word, planner::reference_clock(), date::Sunday, false))
        return true;
    return planner::vocab().period_vocabulary_tokens.count(std::string(word)) > 0;
}

// Blanks compounds and unit words that nothing counts. In "day trips last month" the word "day"
// goes, since nothing precedes it, while "month" stays because "last" does.
std::string without_period_lookalikes(std::string_view text) {
    const Spans spans = word_spans(text);
    Spans lookalikes;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string_view word = text.substr(spans[i].first, spans[i].second - spans[i].first);
        bool lookalike = is_period_compound(word);
        if (!lookalike && is_unit_word(word)) {
            // The test for the first word must stay in front, as it keeps `i - 1` from wrapping
            // round.
            lookalike =
                i == 0 || !unit_is_counted_by(text.substr(
                              spans[i - 1].first, spans[i - 1].second - spans[i - 1].first));
        }
        if (lookalike) lookalikes.push_back(spans[i]);
    }
    return blank(text, lookalikes);
}

// The this-year, year and month steps read the original text; only the period reader gets the
// blanked copy.
std::optional<Period> time_in(std::string_view text, const ZonedDateTime& now,
                              date::weekday first_weekday, const LangTables& tables) {
    if (auto read =
            planner::periods::period(without_period_lookalikes(text), now, first_weekday, false)) {
        return read;
    }
    if (any_occurs(text, tables.this_year)) {
        return year_period(static_cast<int>(now.local_date().year()), now.zone, "this year");
    }
    if (const auto match = bare_year_regex().find(text)) {
        const std::size_t group = match->spans.size() > 1 && match->spans[1] ? 1 : 2;
        if (const auto year = ascii_number(match->group(group))) {
            // Once a year has been read its result is final: if the zone has no such midnight, the
            // month step is not tried.
            return year_period(*year, now.zone, std::to_string(*year));
        }
    }
    return cjk_month(text, now);
}

std::vector<std::string> since_window(std::string_view text, const Spans& spans, std::size_t from,
                                      std::size_t most) {
    std::vector<std::string> out;
    for (const auto& [s, e] : spans) {
        // A word that begins before `from` belongs to the cue or to what precedes it.
        if (s < from) continue;
        if (out.size() == most) break;
        out.emplace_back(text.substr(s, e - s));
    }
    return out;
}

// Accepts the first `length` words as a time only if the time opens them, apart from words listed
// in `openers`.
std::optional<Period> time_opening(const std::vector<std::string>& words, std::size_t length,
                                   const Resolver& resolve, const std::set<std::string>& openers) {
    length = std::min(length, words.size());
    if (length == 0) return std::nullopt;
    const auto p = resolve(joined(words, 0, length));
    if (!p) return std::nullopt;
    std::size_t suffix = 0;
    // Looks for the shortest tail that gives the same window. In "the beginning of 2023" that is
    // "2023", so `suffix` is 3 and the three words in front must all be openers. With an unlisted
    // word before the year, the year is taken to belong to something else and the reading is
    // refused.
    for (std::size_t s = length; s-- > 0;) {
        if (same_window(resolve(joined(words, s, length)), *p)) {
            suffix = s;
            break;
        }
    }
    for (std::size_t i = 0; i < suffix; ++i) {
        if (!openers.count(words[i])) return std::nullopt;
    }
    return p;
}

std::optional<Period> time_opening_chars(const std::u32string& chars, std::size_t length,
                                         const Resolver& resolve) {
    length = std::min(length, chars.size());
    if (length == 0) return std::nullopt;
    const auto p = resolve(utf8::from_utf32(chars.substr(0, length)));
    if (!p) return std::nullopt;
    // Characters have no openers, so a shorter tail with the same window proves the first
    // character unnecessary and refuses the reading. Text with one stray character before "2023年"
    // fails at this length, because "2023年" alone gives the same window.
    for (std::size_t s = length; s-- > 1;) {
        if (same_window(resolve(utf8::from_utf32(chars.substr(s, length - s))), *p))
            return std::nullopt;
    }
    return p;
}

// The mirror case, for a cue that follows its time: the time must run right up to the end of
// `chars`. Starts are tried from the left, so the longest tail that fits wins.
std::optional<Period> time_closing_chars(const std::u32string& chars, const Resolver& resolve) {
    const std::size_t n = chars.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto p = resolve(utf8::from_utf32(chars.substr(k)));
        if (!p) continue;
        std::size_t j = k + 1;
        while (j < n && !same_window(resolve(utf8::from_utf32(chars.substr(k, j - k))), *p)) ++j;
        // Reaching `n` means no shorter cut gave the same window, so the last character is needed.
        // If "去年的" reads the same as "去年", the time stops short of the cue and the next start is
        // tried.
        if (j == n) return p;
    }
    return std::nullopt;
}

std::optional<Period> question_window(std::string_view blanked, const ZonedDateTime& now,
                                      date::weekday first_weekday, const LangTables& tables) {
    // These limits bound the number of resolver calls for each cue, however long the question is.
    constexpr std::size_t kMostWords = 5;
    constexpr std::size_t kMostChars = 8;
    const Resolver resolve = [&](std::string_view text) {
        return time_in(text, now, first_weekday, tables);
    };
    const Spans spans = word_spans(blanked);
    for (const Cue& cue : tables.since) {
        for (const auto& [start, end] : occurrences(blanked, cue)) {
            std::optional<Period> p;
            if (std::holds_alternative<std::vector<Cue::Word>>(cue.form)) {
                const auto words = since_window(blanked, spans, end, kMostWords);
                // Goes from the longest stretch to the shortest, so a time of several words is
                // preferred to a part of it.
                for (std::size_t length = words.size(); length > 0 && !p; --length) {
                    p = time_opening(words, length, resolve, tables.since_openers);
                }
            } else if (const auto& literal = std::get<std::string>(cue.form);
                       std::find(tables.since_leads.begin(), tables.since_leads.end(), literal) !=
                       tables.since_leads.end()) {
                // A literal listed in `since_leads` stands in front of its time, so the text
                // behind it is read; other literals follow their time and are read backwards from
                // the cue.
                std::u32string after =
                    utf8::to_utf32(planner::trim::start_if(blanked.substr(end), is_white_space));
                // The minimum matters: a plain resize would pad a short text with null characters.
                after.resize(std::min(after.size(), kMostChars));
                for (std::size_t length = after.size(); length > 0 && !p; --length) {
                    p = time_opening_chars(after, length, resolve);
                }
            } else {
                std::u32string before =
                    utf8::to_utf32(planner::trim::end_if(blanked.substr(0, start), is_white_space));
                // Keeps the last characters, those nearest the cue.
                if (before.size() > kMostChars) before = before.substr(before.size() - kMostChars);
                p = time_closing_chars(before, resolve);
            }
            // A cue with no readable time beside it does not end the search; the next occurrence
            // or cue gets its turn.
            if (!p) continue;
            const auto tomorrow = start_of_tomorrow(now);
            if (!tomorrow) continue;
            // The window opens with the named period but closes at the end of today, not at that
            // period's own end: "since 2023" runs from 1 January 2023 through today.
            return Period{"since " + p->label, p->start, *tomorrow};
        }
    }

    const std::string plain = without_period_lookalikes(blanked);
    if (auto read = planner::periods::period(plain, now, first_weekday, false)) return read;
    if (any_occurs(blanked, tables.this_year)) {
        return year_period(static_cast<int>(now.local_date().year()), now.zone, "this year");
    }
    // A whole question needs `explicit_year` rather than the bare pattern of `time_in`, because a
    // lone 2000 in it may be a quantity.
    if (const auto year = explicit_year(plain)) {
        return year_period(year->year, now.zone, std::to_string(year->year));
    }
    return cjk_month(blanked, now);
}

}  // namespace quorvane_ask::readall::plan
