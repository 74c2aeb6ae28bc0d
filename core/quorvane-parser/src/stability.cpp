/*
 * Decides which date stands when a text is read again: the stored one, the fresh one, a fallback
 * or none. resolve compares the source words of both readings and, when settling a fresh date,
 * hands it to settle_fresh. That step uses the text tests below to tell a date without a year from
 * a bare day ordinal, adjusts each in its own way, and may then put in the default reminder time.
 * The tests accept full-width as well as ASCII digits.
 */
#include "quorvane_parser/stability.hpp"

#include <unicode/uchar.h>

#include "date_words.hpp"
#include "phrases.hpp"
#include "quorvane_parser/types.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::stability {

namespace utf8 = quorvane_support::utf8;
using calendar::ZonedDateTime;

namespace {

bool is_digit(char32_t c) noexcept { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }
// Expects a character that is_digit accepts; anything above '9' is taken as full-width.
unsigned digit_value(char32_t c) noexcept { return c <= '9' ? c - '0' : c - 0xFF10; }

bool is_letter(char32_t c) noexcept {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_word_char(char32_t c) noexcept { return is_letter(c) || phrases::is_numeric(c); }

// A neighbour that leaves a digit run standing on its own.
bool clean_neighbour(char32_t c) noexcept { return !is_word_char(c) && c != '_'; }

std::u32string scalars(std::string_view text) { return utf8::to_utf32(text); }

// Looks for a run of exactly four digits standing on its own. "2025-03-04" and "2025년" qualify,
// while "12345", "v2025" and "2025_a" do not. The signs 年 and 년 need their own check on the right
// because they are letters and would otherwise spoil the run.
bool names_a_year(const std::u32string& s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!is_digit(s[i])) {
            ++i;
            continue;
        }
        std::size_t e = i;
        while (e < s.size() && is_digit(s[e])) ++e;
        const bool left = i == 0 || clean_neighbour(s[i - 1]);
        const bool right = e == s.size() || clean_neighbour(s[e]) || s[e] == U'年' || s[e] == U'년';
        if (e - i == 4 && left && right) return true;
        i = e;
    }
    return false;
}

bool same_words(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two absent sources count as the same, an absent and a present one as different.
    if (!a || !b) return !a && !b;
    return types::lower(*a) == types::lower(*b);
}

std::vector<std::string_view> split_on_space(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that no word is open; a word still open when the text ends is added after the
    // loop.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode(text, i);
        if (phrases::is_whitespace(d.scalar)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += d.length;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

// A bare day ordinal ("the 3rd") whose day has passed this month moves to
// its next occurrence, at the same time of day.
ZonedDateTime next_ordinal_day(const ZonedDateTime& d, std::string_view source,
                               const types::ParseConfig& config) {
    const auto words = split_on_space(source);
    // One or two words can be a bare ordinal; anything longer keeps its date.
    if (words.empty() || words.size() > 2) return d;
    const auto n = day_ordinal(words.back());
    if (!n) return d;
    if (words.size() == 2) {
        // A first word that is itself a number, a month, a weekday or a relative day gives the
        // ordinal more context, so the date is left as it was read.
        if (words::spelled_number(words.front())) return d;
        for (const auto w : date_words(words.front())) {
            if (words::is_month_name(w) || words::is_weekday_name(w) || words::is_relative_day(w)) return d;
        }
    }
    const ZonedDateTime local{d.utc, config.now.zone};
    // The day is compared in the zone of config.now, and a reading that landed on another day
    // number is not touched.
    if (static_cast<unsigned>(local.local_date().day()) != *n) return d;
    const ZonedDateTime today = calendar::start_of_day(config.now);
    // Whole days are compared, so a date earlier today has not passed and stays.
    if (!(calendar::start_of_day(local).utc < today.utc)) return d;

    const date::local_days first = config.now.local_day();
    // 62 days cover any two neighbouring months, so a day number that one month lacks is still
    // found in the next. Looking for the 31st from September 1, the loop skips September and stops
    // at October 31, 60 days ahead.
    for (int ahead = 0; ahead <= 62; ++ahead) {
        const date::local_days day = first + date::days{ahead};
        if (static_cast<unsigned>(date::year_month_day{day}.day()) != *n) continue;
        // Noon serves to place the day in the zone. If a zone change skips that local noon, the
        // original date is returned.
        const auto noon = calendar::LocalDateTime{day} + std::chrono::hours{12};
        const auto info = config.now.zone->get_info(date::floor<std::chrono::seconds>(noon));
        if (info.result == date::local_info::nonexistent) return d;
        const ZonedDateTime at_noon = calendar::resolve_local(config.now.zone, noon);
        const auto tod = date::hh_mm_ss{local.local_time_of_day()};
        return calendar::apply_time(static_cast<unsigned>(tod.hours().count()),
                                    static_cast<unsigned>(tod.minutes().count()), at_noon);
    }
    return d;
}

Resolved settle_fresh(const DateReading& fresh, const types::ParseConfig& config) {
    // The caller must have checked that fresh.when holds a value; resolve does so before calling.
    ZonedDateTime d = *fresh.when;
    bool h = fresh.has_time;
    if (fresh.source) {
        // The two adjustments exclude each other, and a reading without source words gets neither.
        if (is_year_less_absolute_date(*fresh.source)) {
            d = calendar::resolve_omitted_year(d, config.now, true);
        } else {
            d = next_ordinal_day(d, *fresh.source, config);
        }
    }
    if (!h && config.bake_default_time) {
        if (config.reminder_hour <= 23 && config.reminder_minute <= 59) {
            // The time is counted from the start of d's local day in d's own zone, replacing the
            // clock time d had. Hour 9 and minute 30 give 09:30 on that day. Values outside 0 to
            // 23 and 0 to 59 skip this step and leave d unchanged.
            d = calendar::resolve_local(d.zone, calendar::LocalDateTime{d.local_day()} +
                                                    std::chrono::hours{config.reminder_hour} +
                                                    std::chrono::minutes{config.reminder_minute});
        }
        h = true;
    }
    return {d, h};
}

}  // namespace

Resolved resolve(bool settle, bool refresh, const DateReading& stored, const DateReading& fresh,
                 const ZonedDateTime& fallback, const types::ParseConfig& config) {
    const bool same = same_words(stored.source, fresh.source);
    // Unchanged words keep the stored date unless refresh is set. Otherwise a word like "tomorrow"
    // would slide forward each time the same text is read on a later day.
    if (fresh.when && (!same || refresh)) {
        if (settle) return settle_fresh(fresh, config);
        return {fresh.when, fresh.has_time};
    }
    if (settle) {
        // Reached when there is no fresh date to take, so a stored date survives even if the words
        // changed. Without one the fallback fills in, which means settling gives a date on every
        // path.
        if (stored.when) return {stored.when, stored.has_time};
        if (config.bake_default_time) return {fallback, true};
        // Noon on the fallback's local day stands in for a date without a time, hence the false
        // beside it.
        const auto noon = calendar::LocalDateTime{fallback.local_day()} + std::chrono::hours{12};
        return {calendar::resolve_local(fallback.zone, noon), false};
    }
    // When not settling, changed words that yield no date clear the result instead of keeping a
    // date that belonged to the old words.
    if (same) return {stored.when, stored.has_time};
    return {std::nullopt, false};
}

bool has_numeric_date(std::string_view text, bool with_year) {
    const std::u32string s = scalars(text);
    for (std::size_t i = 0; i < s.size();) {
        if (!is_digit(s[i]) || (i > 0 && is_digit(s[i - 1]))) {
            ++i;
            continue;
        }
        // CJK letters may touch the digits, since such text is often written without spaces; other
        // letters may not.
        const bool left = i == 0 || phrases::is_cjk_letter(s[i - 1]) || clean_neighbour(s[i - 1]);
        std::vector<std::size_t> groups;
        std::size_t e = i;
        while (true) {
            const std::size_t run = e;
            while (e < s.size() && is_digit(s[e])) ++e;
            groups.push_back(e - run);
            // A separator joins the chain only if a digit follows, so the full stop in "on 3/4."
            // ends it and then counts as a clean neighbour.
            if (e + 1 < s.size() && (s[e] == '-' || s[e] == '.' || s[e] == '/') && is_digit(s[e + 1])) {
                ++e;
                continue;
            }
            break;
        }
        const bool right = e == s.size() || clean_neighbour(s[e]) || phrases::is_cjk_letter(s[e]);
        if (left && right) {
            auto within = [](std::size_t n, std::size_t lo, std::size_t hi) { return n >= lo && n <= hi; };
            // "12/3/2025" gives groups of 2, 1 and 4 digits and matches. "2025-03-04" gives 4, 2
            // and 2 and does not; names_a_year recognises that form.
            if (with_year && groups.size() == 3 && within(groups[0], 1, 2) && within(groups[1], 1, 2) &&
                within(groups[2], 2, 4)) {
                return true;
            }
            if (!with_year && groups.size() == 2 && within(groups[0], 1, 2) && within(groups[1], 1, 2)) {
                return true;
            }
        }
        // The whole chain is skipped, so "1/2/3/4" is not tried again from its second number as a
        // shorter date.
        i = e;
    }
    return false;
}

// Returns views into the text, one for each run of letters together with digits directly before
// it. "3rd" is one word, "12 March" gives just "March", and "3/4" gives none.
std::vector<std::string_view> date_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t digits_start = std::string_view::npos;  // of a digit run ending right here
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::decode(text, i).scalar;
        if (is_digit(c)) {
            const std::size_t start = i;
            while (i < text.size() && is_digit(utf8::decode(text, i).scalar)) i += utf8::decode(text, i).length;
            digits_start = start;
            continue;
        }
        if (is_letter(c)) {
            const std::size_t start = digits_start != std::string_view::npos ? digits_start : i;
            while (i < text.size() && is_letter(utf8::decode(text, i).scalar)) i += utf8::decode(text, i).length;
            words.push_back(text.substr(start, i - start));
            digits_start = std::string_view::npos;
            continue;
        }
        // Any other character cuts the digits off from letters that come later.
        digits_start = std::string_view::npos;
        i += utf8::decode(text, i).length;
    }
    return words;
}

std::optional<unsigned> day_ordinal(std::string_view word) {
    std::size_t i = 0;
    unsigned value = 0;
    std::size_t count = 0;
    while (i < word.size()) {
        const auto d = utf8::decode(word, i);
        if (!is_digit(d.scalar)) break;
        // Accumulation stops after three digits so that a long run cannot overflow; more than two
        // digits are rejected below in any case.
        if (count < 3) value = value * 10 + digit_value(d.scalar);
        ++count;
        i += d.length;
    }
    // Without leading digits the word may still be a number written out.
    if (count == 0) return words::spelled_number(word);
    const std::string rest = types::lower(word.substr(i));
    // The suffix is not matched to the number, so "3th" reads as 3 just like "3rd", while "32nd"
    // fails on the range.
    if (rest != "st" && rest != "nd" && rest != "rd" && rest != "th") return std::nullopt;
    if (count > 2 || value < 1 || value > 31) return std::nullopt;
    return value;
}

bool is_year_less_absolute_date(std::string_view text) {
    if (names_a_year(scalars(text))) return false;
    // Catches short years such as "3/4/25", which names_a_year misses because it wants four
    // digits.
    if (has_numeric_date(text, true)) return false;
    const auto words = date_words(text);
    if (words.empty()) return has_numeric_date(text, false);
    // This pass covers all words before months are considered, so a weekday or relative day rules
    // the text out wherever it stands, as in "March 3, Friday".
    for (const auto w : words) {
        if (words::is_relative_day(w) || words::is_weekday_name(w)) return false;
    }
    for (const auto w : words) {
        if (words::is_month_name(w)) return true;
    }
    return has_numeric_date(text, false);
}

}  // namespace quorvane_parser::stability
