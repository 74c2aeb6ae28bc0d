// Weekday offsets ("2 weeks from Monday", "el lunes en ocho"), the end of
// the month and a bare day of the month ("due the 3rd"), and the entry point
// that runs every reader of `sources`.
#include <array>

#include "ascii.hpp"
#include "cldr.hpp"
#include "phrases.hpp"
#include "sources.hpp"
#include "text_cursor.hpp"

namespace quorvane_parser::sources {

namespace utf8 = quorvane_support::utf8;

namespace {

// One or more whitespace characters at `pos`; the offset after them.
std::optional<std::size_t> eat_ws(std::string_view text, std::size_t pos) {
    const std::size_t n = whitespace_len(text, pos);
    // A missing gap is a failure, not an empty match, so callers that chain these steps keep words
    // apart: "2weeks from Monday" stops here.
    if (n == 0) return std::nullopt;
    return pos + n;
}

// Literals separated by one or more whitespace characters, then a word end.
std::optional<std::size_t> eat_words(std::string_view text, std::size_t pos,
                                     std::initializer_list<std::string_view> words) {
    std::size_t at = pos;
    // No gap is read before the first word; the caller must already have stepped over it and pass
    // the offset where that word begins.
    bool first = true;
    for (const auto word : words) {
        if (!first) {
            const auto ws = eat_ws(text, at);
            if (!ws) return std::nullopt;
            at = *ws;
        }
        first = false;
        const auto end = eat_folded(text, at, word);
        if (!end) return std::nullopt;
        at = *end;
    }
    // Only the last word needs this test, since the others are followed by mandatory whitespace.
    // It keeps the tail "week" from matching the front of "weekend".
    if (!word_ends_at(text, at)) return std::nullopt;
    return at;
}

// ISO numbering, 1 for Monday to 7 for Sunday, matches WeekdayAt::weekday, so the two can be
// subtracted directly.
unsigned iso_weekday(date::local_days day) { return date::weekday{day}.iso_encoding(); }

struct Offset {
    // Byte offset into the whole text, not a length; the start is the position that was handed to
    // best_offset_at.
    std::size_t end;
    std::int64_t weeks;
    std::uint8_t weekday;
};

// The longest counting candidate at `p`: 1..520 weeks, clear of the shields.
std::optional<Offset> best_offset_at(std::string_view text, std::size_t p, Protected shields) {
    std::optional<Offset> best;
    auto consider = [&](std::optional<Offset> c) {
        // Range and shield tests come before the length comparison, so a rejected long candidate
        // cannot push out a shorter valid one. Equal lengths keep the candidate considered first.
        if (!c || c->weeks < 1 || c->weeks > 520 || quotes::overlaps_any(shields, p, c->end)) return;
        if (!best || c->end > best->end) best = c;
    };
    // N weeks from/on W.
    consider([&]() -> std::optional<Offset> {
        const auto n = eat_quantity(text, p);
        if (!n) return std::nullopt;
        auto at = eat_ws(text, n->end);
        if (!at) return std::nullopt;
        // The plural is tried first because "week" also matches the front of "weeks"; the leftover
        // "s" would then fail the whitespace test that follows.
        auto unit = eat_folded(text, *at, "weeks");
        if (!unit) unit = eat_folded(text, *at, "week");
        if (!unit) return std::nullopt;
        at = eat_ws(text, *unit);
        if (!at) return std::nullopt;
        auto link = eat_folded(text, *at, "from");
        if (!link) link = eat_folded(text, *at, "on");
        if (!link) return std::nullopt;
        at = eat_ws(text, *link);
        if (!at) return std::nullopt;
        const auto w = eat_weekday(text, *at);
        if (!w) return std::nullopt;
        return Offset{w->end, n->value, w->weekday};
    }());
    // W week / W in einer Woche / W en ocho.
    if (const auto w = eat_weekday(text, p)) {
        for (const auto& tail : {std::initializer_list<std::string_view>{"week"},
                                 std::initializer_list<std::string_view>{"in", "einer", "woche"},
                                 std::initializer_list<std::string_view>{"en", "ocho"}}) {
            // The gap after the weekday is the same for every tail, so once it is missing the
            // remaining tails need not be tried.
            const auto ws = eat_ws(text, w->end);
            if (!ws) break;
            if (const auto end = eat_words(text, *ws, tail)) consider(Offset{*end, 1, w->weekday});
        }
    }
    // del W en ocho / el W en ocho.
    for (const std::string_view article : {"del", "el"}) {
        // Reading the article here makes the match cover it. Otherwise the scan would move on and
        // match "lunes en ocho" alone, leaving "el" outside the range.
        const auto a = eat_folded(text, p, article);
        if (!a) continue;
        const auto ws = eat_ws(text, *a);
        if (!ws) continue;
        const auto w = eat_weekday(text, *ws);
        if (!w) continue;
        const auto ws2 = eat_ws(text, w->end);
        if (!ws2) continue;
        if (const auto end = eat_words(text, *ws2, {"en", "ocho"})) consider(Offset{*end, 1, w->weekday});
    }
    return best;
}

// Opening brackets count as well as closing ones, while symbols such as "$" and "+" do not: "the
// 3rd (noon)" ends the phrase, "the 3rd + 1" does not.
bool is_closing_punctuation(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range ranges[] = {
        {0x21, 0x23},     {0x25, 0x2A},     {0x2C, 0x2F},     {0x3A, 0x3B},     {0x3F, 0x40},
        {0x5B, 0x5D},     {0x5F, 0x5F},     {0x7B, 0x7B},     {0x7D, 0x7D},     {0xA1, 0xA1},
        {0xA7, 0xA7},     {0xAB, 0xAB},     {0xB6, 0xB7},     {0xBB, 0xBB},     {0xBF, 0xBF},
        {0x2010, 0x2027}, {0x2030, 0x203E}, {0x2045, 0x2051}, {0x3001, 0x3003}, {0x3008, 0x3011},
        {0x3014, 0x301F}, {0x3030, 0x3030}, {0x30FB, 0x30FB}, {0xFF01, 0xFF03}, {0xFF05, 0xFF0A},
        {0xFF0C, 0xFF0F}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF20}, {0xFF3B, 0xFF3D}, {0xFF3F, 0xFF3F},
        {0xFF5B, 0xFF5B}, {0xFF5D, 0xFF5D}, {0xFF5F, 0xFF65},
    };
    for (const auto& r : ranges)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

// The day word after "the": "3rd", "21ST", "fifteenth", "twenty-first".
struct DayWord {
    std::size_t end;
    // Empty when the word is well formed but is not a known number, as in "the office";
    // bare_day_of_month then skips the candidate.
    std::optional<unsigned> number;
};

// Reads either one or two digits with an ordinal suffix, or a run of ASCII letters that may hold
// one hyphen. The number is not limited to real days here; "45th" comes back as 45 and the caller
// checks the range.
std::optional<DayWord> eat_day_word(std::string_view text, std::size_t pos) {
    std::size_t at = pos;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        unsigned value = 0;
        // Stopping after two digits makes longer numbers fail on the suffix: "123rd" reads 12 and
        // then finds "3r" where the two suffix letters should be.
        while (at < text.size() && at - pos < 2 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + unsigned(text[at++] - '0');
        if (at + 2 > text.size()) return std::nullopt;
        // Setting bit 0x20 lower-cases an ASCII letter, so "21ST" passes. The suffix is not
        // compared with the number, so "3th" also reads as 3.
        const char a = char(text[at] | 0x20), b = char(text[at + 1] | 0x20);
        const bool ordinal = (a == 's' && b == 't') || (a == 'n' && b == 'd') || (a == 'r' && b == 'd') ||
                             (a == 't' && b == 'h');
        if (!ordinal) return std::nullopt;
        at += 2;
        if (!word_ends_at(text, at)) return std::nullopt;
        return DayWord{at, value};
    }
    while (at < text.size() && is_ascii_letter(text[at])) ++at;
    if (at == pos) return std::nullopt;
    // The hyphen is taken only when a letter follows, so "twenty-first" is looked up whole while
    // in "fifteenth - call" or "fifteenth-" the word ends before the hyphen.
    if (at + 1 < text.size() && text[at] == '-' && is_ascii_letter(text[at + 1])) {
        ++at;
        while (at < text.size() && is_ascii_letter(text[at])) ++at;
    }
    if (!word_ends_at(text, at)) return std::nullopt;
    std::optional<unsigned> number;
    if (const auto hit = cldr::lookup(cldr::tables::SPELLED_NUMBERS, text.substr(pos, at - pos)))
        number = hit->second;
    return DayWord{at, number};
}

// After the day: the end of the text, a line break, closing punctuation, or
// whitespace and the word "at".
bool closes_phrase(std::string_view text, std::size_t pos) {
    const std::size_t ws = whitespace_len(text, pos);
    const std::size_t next = pos + ws;
    if (next >= text.size()) return true;
    // The whole whitespace run is searched, so a line break closes the phrase even with spaces
    // around it, whatever the next line begins with.
    for (std::size_t i = pos; i < next; i = detail::next_char(text, i)) {
        const char32_t c = utf8::decode(text, i).scalar;
        if (c == 0x0A || c == 0x0D || c == 0x2028) return true;
    }
    if (is_closing_punctuation(utf8::decode(text, next).scalar)) return true;
    // This is what separates "on the 3rd at 5", which is a date, from "on the 3rd floor", which is
    // not.
    if (ws > 0) {
        if (const auto at = eat_folded(text, next, "at"); at && word_ends_at(text, *at)) return true;
    }
    return false;
}

// Walks day by day instead of doing month arithmetic, so short months and year ends need no
// special case. A span of 62 days is enough for any day from 1 to 31: from 1 September the next
// 31st is 31 October, 60 days on. Distance 0 counts, so asking for today's number gives today.
std::optional<date::local_days> nearest_day_of_month(date::local_days today, unsigned day, bool prefer_future) {
    std::optional<int> ahead, back;
    for (int i = 0; i <= 62; ++i) {
        if (unsigned(date::year_month_day{today + date::days{i}}.day()) == day) {
            ahead = i;
            break;
        }
    }
    if (prefer_future) {
        if (!ahead) return std::nullopt;
        return today + date::days{*ahead};
    }
    for (int i = 0; i <= 62; ++i) {
        if (unsigned(date::year_month_day{today - date::days{i}}.day()) == day) {
            back = i;
            break;
        }
    }
    // A tie goes to the past: on 18 June the 3rd is 15 days away both ways, and 3 June is chosen.
    if (back && (!ahead || *back <= *ahead)) return today - date::days{*back};
    if (ahead) return today + date::days{*ahead};
    return std::nullopt;
}

}  // namespace

std::optional<Match> weekday_offset(std::string_view text, const ZonedDateTime& now, Protected shields,
                                    const OpeningWords* words) {
    // Each form below says "week", "woche" or "ocho".
    if (!(words ? *words : OpeningWords(text)).week()) return std::nullopt;
    // Steps by whole characters, so a position never falls inside a multi-byte sequence. The first
    // position with a valid offset decides the result.
    for (std::size_t p = 0; p < text.size(); p = detail::next_char(text, p)) {
        if (!word_starts_at(text, p)) continue;
        const auto offset = best_offset_at(text, p, shields);
        if (!offset) continue;
        const date::local_days today = now.local_day();
        // Days until the named weekday, 0 to 6, with 0 when it is today. On a Wednesday, "2 weeks
        // from Monday" gives (1 + 7 - 3) % 7 = 5, and 14 more days make 19. Adding 7 keeps the
        // unsigned subtraction from wrapping.
        const unsigned delta = (offset->weekday + 7 - iso_weekday(today)) % 7;
        const auto day = today + date::days{7 * offset->weeks + delta};
        const auto when = noon_of(now.zone, day);
        // A day without a local noon ends the whole search; later positions are not tried.
        if (!when) return std::nullopt;
        return Match{*when, p, offset->end, false};
    }
    return std::nullopt;
}

// Finds the earliest unshielded hit among the three phrases, and only then works out the date,
// which depends on `now` and not on which phrase matched.
std::optional<Match> end_of_month(std::string_view text, const ZonedDateTime& now, bool prefer_future,
                                  Protected shields, const OpeningWords* words) {
    static const phrases::FoldedPhrase phrases_list[] = {phrases::fold_phrase("end of the month", false),
                                                         phrases::fold_phrase("end of this month", false),
                                                         phrases::fold_phrase("end of month", false)};
    if (!(words ? *words : OpeningWords(text)).month()) return std::nullopt;
    std::optional<phrases::Match> best;
    for (const auto& phrase : phrases_list) {
        std::size_t from = 0;
        while (from <= text.size()) {
            const auto m = phrases::find_folded(text, phrase, false, from);
            if (!m) break;
            // A quoted hit does not end the search for this phrase: it resumes one character
            // further on, so an unquoted repeat later in the line is still found.
            if (quotes::overlaps_any(shields, m->start, m->end)) {
                from = detail::next_char(text, m->start);
                // Guards against looping forever should the offset fail to advance.
                if (from == m->start) break;
                continue;
            }
            if (!best || m->start < best->start || (m->start == best->start && m->end > best->end)) best = m;
            break;
        }
    }
    if (!best) return std::nullopt;
    const auto today = now.local_date();
    auto last = last_day_of_month(today, 0);
    if (!last) return std::nullopt;
    auto when = noon_of(now.zone, date::local_days{*last});
    if (!when) return std::nullopt;
    // Noon on the last day must be strictly later than now. On 31 January at 09:00 the date stays;
    // at 13:00 it becomes the last day of February.
    if (prefer_future && !(when->utc > now.utc)) {
        last = last_day_of_month(today, 1);
        if (!last) return std::nullopt;
        when = noon_of(now.zone, date::local_days{*last});
        if (!when) return std::nullopt;
    }
    return Match{*when, best->start, best->end, false};
}

std::optional<Match> bare_day_of_month(std::string_view text, const ZonedDateTime& now, bool prefer_future,
                                       Protected shields, const OpeningWords* words) {
    // Every form opens with "due", "on" or "by" and says "the" after white space.
    if (!(words ? *words : OpeningWords(text)).day_of_month()) return std::nullopt;
    for (std::size_t p = 0; p < text.size(); p = detail::next_char(text, p)) {
        // An ASCII character is compared as it is, lower-cased: the three
        // openings begin with d, o and b.
        if (const auto b = static_cast<unsigned char>(text[p]); b < 0x80) {
            const auto lower = ascii_lower(b);
            if (lower != 'd' && lower != 'o' && lower != 'b') continue;
        }
        if (!word_starts_at(text, p)) continue;
        std::optional<std::size_t> lead = eat_folded(text, p, "due");
        if (lead) {
            if (const auto ws = eat_ws(text, *lead)) {
                // Accepts "due on the 3rd" as well as "due the 3rd". If "on" does not follow as a
                // whole word, the lead still ends after "due".
                if (const auto on = eat_folded(text, *ws, "on"); on && word_ends_at(text, *on)) lead = on;
            }
        } else if (!(lead = eat_folded(text, p, "on"))) {
            lead = eat_folded(text, p, "by");
        }
        if (!lead) continue;
        const auto the = eat_ws(text, *lead);
        if (!the) continue;
        const auto after_the = eat_folded(text, *the, "the");
        if (!after_the) continue;
        const auto day_at = eat_ws(text, *after_the);
        if (!day_at) continue;
        const auto day = eat_day_word(text, *day_at);
        if (!day) continue;
        // Only the range from "the" onward is tested, because that is all the match will cover;
        // the opening word is not part of it.
        if (quotes::overlaps_any(shields, *the, day->end)) continue;
        if (!closes_phrase(text, day->end)) continue;
        // Range check for both digits and words, needed because eat_day_word can return 0 or 45.
        // As with the other failures in this loop, the scan goes on to later positions.
        if (!day->number || *day->number < 1 || *day->number > 31) continue;
        const auto date = nearest_day_of_month(now.local_day(), *day->number, prefer_future);
        if (!date) continue;
        const auto when = noon_of(now.zone, *date);
        if (!when) continue;
        // The match leaves out the opening word: in "due the 3rd" it runs from 4 to 11.
        return Match{*when, *the, day->end, false};
    }
    return std::nullopt;
}

std::optional<Match> first_date(std::string_view text, const ZonedDateTime& now, bool prefer_future,
                                Protected shields, const OpeningWords* words) {
    // The words are sought once here when the caller has none, then shared by the three readers
    // that accept them.
    const OpeningWords own = words ? *words : OpeningWords(text);
    // All four run even after one succeeds, since a later reader may match nearer the start of the
    // line. Their order in the array is the final tie-breaker.
    const std::array<std::optional<Match>, 4> found = {
        weekday_offset(text, now, shields, &own),
        relative_duration(text, now, prefer_future, shields),
        end_of_month(text, now, prefer_future, shields, &own),
        bare_day_of_month(text, now, prefer_future, shields, &own),
    };
    std::optional<Match> best;
    for (const auto& m : found) {
        if (!m) continue;
        // Both comparisons are strict, so a match with the same start and end never replaces the
        // one from an earlier reader.
        if (!best || m->start < best->start || (m->start == best->start && m->end > best->end)) best = m;
    }
    return best;
}

}  // namespace quorvane_parser::sources
