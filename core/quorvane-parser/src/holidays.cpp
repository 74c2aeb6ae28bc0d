/*
 * Finds a holiday name in a text and turns it into noon of that day in the zone of the current
 * time. The fixed table of spellings is respelled and folded once, on first use, into a list that
 * runs parallel to it, so a row number from the search serves for both. find_in runs the shared
 * row search over that list, turns down a bare "Noël" that belongs to a hyphenated first name,
 * then builds the date from the row and leaves the choice of year to
 * calendar::resolve_omitted_year. find_scanning reaches the same function through
 * detail::fold_and_find.
 */
#include "holidays.hpp"

#include <unicode/uchar.h>

#include "fixed_phrase_search.hpp"
#include "phrases.hpp"
#include "text_cursor.hpp"

namespace quorvane_parser::holidays {

namespace utf8 = quorvane_support::utf8;

namespace {

// Plain and typographic apostrophes, and many accented and unaccented forms, have rows of their
// own. No row is 29 February, so each date exists whatever year it is put in.
constexpr Holiday kHolidays[] = {
    // 31 December
    {"new year's eve", 12, 31}, {"new year’s eve", 12, 31}, {"new years eve", 12, 31},
    {"nochevieja", 12, 31}, {"noche vieja", 12, 31}, {"víspera de año nuevo", 12, 31},
    {"vispera de año nuevo", 12, 31}, {"víspera de ano nuevo", 12, 31}, {"vispera de ano nuevo", 12, 31},
    {"véspera de ano novo", 12, 31}, {"vespera de ano novo", 12, 31}, {"réveillon", 12, 31},
    {"reveillon", 12, 31}, {"réveillon du nouvel an", 12, 31}, {"reveillon du nouvel an", 12, 31},
    {"saint-sylvestre", 12, 31}, {"silvesterabend", 12, 31}, {"silvester", 12, 31},
    {"跨年夜", 12, 31}, {"大晦日", 12, 31},
    // 1 January
    {"new year's day", 1, 1}, {"new year’s day", 1, 1}, {"new years day", 1, 1},
    {"día de año nuevo", 1, 1}, {"dia de año nuevo", 1, 1}, {"día de ano nuevo", 1, 1},
    {"dia de ano nuevo", 1, 1}, {"dia de ano novo", 1, 1}, {"jour de l'an", 1, 1},
    {"jour de l’an", 1, 1}, {"premier de l'an", 1, 1}, {"premier de l’an", 1, 1},
    {"neujahrstag", 1, 1}, {"neujahr", 1, 1}, {"на новый год", 1, 1}, {"신정", 1, 1},
    {"새해 첫날", 1, 1}, {"元旦", 1, 1}, {"元日", 1, 1},
    // 24 December
    {"christmas eve", 12, 24}, {"xmas eve", 12, 24}, {"nochebuena", 12, 24}, {"noche buena", 12, 24},
    {"véspera de natal", 12, 24}, {"vespera de natal", 12, 24}, {"noite de natal", 12, 24},
    {"réveillon de noël", 12, 24}, {"reveillon de noel", 12, 24}, {"veille de noël", 12, 24},
    {"veille de noel", 12, 24}, {"heiligabend", 12, 24}, {"heiliger abend", 12, 24},
    {"크리스마스이브", 12, 24}, {"크리스마스 이브", 12, 24}, {"平安夜", 12, 24},
    {"クリスマスイブ", 12, 24}, {"クリスマス・イブ", 12, 24},
    // 25 December
    {"christmas day", 12, 25}, {"christmas", 12, 25}, {"xmas", 12, 25}, {"navidad", 12, 25},
    {"día de navidad", 12, 25}, {"dia de navidad", 12, 25}, {"dia de natal", 12, 25},
    {"no natal", 12, 25}, {"jour de noël", 12, 25}, {"jour de noel", 12, 25}, {"noël", 12, 25},
    {"noel", 12, 25}, {"weihnachtstag", 12, 25}, {"weihnachten", 12, 25}, {"크리스마스", 12, 25},
    {"성탄절", 12, 25}, {"圣诞节", 12, 25}, {"クリスマス", 12, 25},
    // Orthodox Christmas and its eve
    {"рождество христово", 1, 7}, {"рождество", 1, 7}, {"сочельник", 1, 6},
    // 14 February
    {"valentine's day", 2, 14}, {"valentine’s day", 2, 14}, {"valentines day", 2, 14},
    {"día de san valentín", 2, 14}, {"dia de san valentin", 2, 14}, {"san valentín", 2, 14},
    {"san valentin", 2, 14}, {"día de los enamorados", 2, 14}, {"dia de los enamorados", 2, 14},
    {"dia de são valentim", 2, 14}, {"dia de sao valentim", 2, 14}, {"saint-valentin", 2, 14},
    {"saint valentin", 2, 14}, {"valentinstag", 2, 14}, {"день святого валентина", 2, 14},
    {"день влюблённых", 2, 14}, {"день влюбленных", 2, 14}, {"밸런타인데이", 2, 14},
    {"발렌타인데이", 2, 14}, {"情人节", 2, 14}, {"バレンタインデー", 2, 14}, {"バレンタイン・デー", 2, 14},
    // 31 October
    {"halloween", 10, 31}, {"hallowe'en", 10, 31}, {"hallowe’en", 10, 31}, {"noche de brujas", 10, 31},
    {"dia das bruxas", 10, 31}, {"хэллоуин", 10, 31}, {"хеллоуин", 10, 31}, {"핼러윈", 10, 31},
    {"할로윈", 10, 31}, {"万圣夜", 10, 31}, {"ハロウィーン", 10, 31}, {"ハロウィン", 10, 31},
    // 17 March
    {"st. patrick's day", 3, 17}, {"st. patrick’s day", 3, 17}, {"st. patricks day", 3, 17},
    {"st.patrick's day", 3, 17}, {"st.patrick’s day", 3, 17}, {"st.patricks day", 3, 17},
    {"st patrick's day", 3, 17}, {"st patrick’s day", 3, 17}, {"st patricks day", 3, 17},
    {"saint patrick's day", 3, 17}, {"saint patrick’s day", 3, 17}, {"saint patricks day", 3, 17},
    // 2 November
    {"día de los muertos", 11, 2}, {"dia de los muertos", 11, 2}, {"día de muertos", 11, 2},
    {"dia de muertos", 11, 2},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kHolidays) == 128);

// Besides the ASCII hyphen these are the Unicode hyphen, the non-breaking hyphen and the
// full-width one. Dashes are not among them, so "Jean–Noël" with an en dash is not taken for a
// name.
bool is_hyphen(char32_t c) { return c == U'-' || c == 0x2010 || c == 0x2011 || c == 0xFF0D; }

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    // No character from U+0080 to U+00BF is upper case, so the property look-up is skipped for
    // them.
    return c >= 0xC0 && u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE);
}

// The accents of decomposed text, where "ë" is "e" followed by U+0308.
bool is_combining(char32_t c) { return c >= 0x300 && c <= 0x36F; }

bool is_name_letter(char32_t c) {
    // Setting bit 0x20 lower-cases an ASCII letter: "N" is 0x4E and becomes 0x6E, "n". The
    // neighbours "@" and "[" become 0x60 and 0x7B, just outside the range.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    // Combining marks count as letters here, since most lack the alphabetic property and would
    // otherwise cut a decomposed name short.
    return is_combining(c) || (c >= 0xAA && u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC));
}

}  // namespace

std::span<const Holiday> table() { return kHolidays; }

const std::vector<Spelling>& table_spellings() {
    // Entries are added in table order and none is skipped; find_in relies on this when it uses a
    // row number on kHolidays.
    static const std::vector<Spelling> spellings = [] {
        std::vector<Spelling> out;
        for (const Holiday& h : kHolidays) {
            const auto respelled = spelling::respell_as(h.spelling, true);
            std::string text(respelled.text());
            auto parts = phrases::folded_parts(text, false);
            auto folded = phrases::fold_phrase(text, false);
            // The pairs are taken from the parts before the next statement moves the parts away.
            auto pairs = phrases::BytePairs::of_parts(parts);
            out.push_back({std::move(text), std::move(parts), std::move(pairs), std::move(folded)});
        }
        return out;
    }();
    return spellings;
}

bool is_name(std::string_view source, std::size_t start, std::size_t end) {
    const auto first = detail::char_at(source, start);
    // A lower-case "noël" is never a name, whatever stands beside it.
    if (!first || !is_upper(*first)) return false;
    // Before: "Jean-" — a hyphen after a capitalised run of letters.
    if (const auto hyphen_at = detail::prev_start(source, start);
        hyphen_at && is_hyphen(utf8::decode(source, *hyphen_at).scalar)) {
        std::size_t run = *hyphen_at;
        std::optional<char32_t> first_letter;
        // Walks left from the hyphen, so first_letter ends as the leftmost letter of the run. For
        // "Jean-Noël" it passes n, a, e and stops with "J", which makes a name; "après-Noël" ends
        // with "a" and does not.
        while (const auto p = detail::prev_start(source, run)) {
            const char32_t c = utf8::decode(source, *p).scalar;
            if (!is_name_letter(c)) break;
            if (!is_combining(c)) first_letter = c;
            run = *p;
        }
        // With no letter before the hyphen, as in "3-Noël", first_letter is empty and the text
        // after the word still decides.
        if (first_letter && is_upper(*first_letter)) return true;
    }
    // After: "-Pierre".
    if (const auto after = detail::char_at(source, end); after && is_hyphen(*after)) {
        // In "Noël-Pierre" the word ends at byte 5, as "ë" takes two bytes; the hyphen stands
        // there and "P" follows it. "Noël-party" fails on its small "p".
        const auto next = detail::char_at(source, detail::next_char(source, end));
        if (next && is_name_letter(*next) && !is_combining(*next) && is_upper(*next)) return true;
    }
    return false;
}

std::optional<sources::Match> find_in(const spelling::Respelled& text,
                                      const calendar::ZonedDateTime& now, bool prefer_future,
                                      sources::Protected shields, const phrases::FoldedLine* line) {
    const auto found = detail::search_rows(
        text, table_spellings(), detail::rows_by_pair<&table_spellings>(), shields, line, [](std::size_t) { return true; },
        [&](std::size_t row, const phrases::Match&, std::size_t start,
            std::size_t end) -> std::optional<detail::Rejected> {
            const auto spelling = kHolidays[row].spelling;
            // The test reads the source text, where the hyphens still stand. Only the two one-word
            // rows need it; longer ones such as "jour de noël" are accepted as found.
            if ((spelling == "noël" || spelling == "noel") && is_name(text.source, start, end))
                return detail::Rejected::Retry_after_start;
            return std::nullopt;
        });
    if (!found) return std::nullopt;
    const Holiday& h = kHolidays[found->row];
    // The current local year is only a starting point, which resolve_omitted_year may replace
    // below.
    const date::year_month_day day{now.local_date().year(), date::month{h.month}, date::day{h.day}};
    const auto noon = sources::noon_of(now.zone, date::local_days{day});
    // Without a noon for that day in the zone, the holiday counts as not found.
    if (!noon) return std::nullopt;
    const auto when = calendar::resolve_omitted_year(*noon, now, prefer_future);
    return sources::Match{when, found->start, found->end, false};
}

std::optional<sources::Match> find_scanning(const spelling::Respelled& text,
                                            const calendar::ZonedDateTime& now, bool prefer_future,
                                            sources::Protected shields, bool scanning) {
    // No folded line is passed in here; find_in is handed over as the search to run.
    return detail::fold_and_find(&find_in, text, now, prefer_future, shields, scanning);
}

}  // namespace quorvane_parser::holidays
