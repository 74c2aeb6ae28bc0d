/*
 * Finds a phrase that names a part of a month ("mid-march", "3월 말") or the end of the current
 * month ("fin du mois") and turns it into a date. find walks the text one character at a time and
 * lets three matchers, one per phrase table, offer candidate spans. The earliest span wins, the
 * longest among those that start together, and date_of is run on that winner alone. eat_phrase
 * does the word-by-word matching for the tables and for the words that rule a month end out. The
 * tables of first characters are built once, on first use, and only read afterwards.
 */
#include "anchors.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "cldr.hpp"
#include "phrases.hpp"
#include "text_cursor.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::anchors {

namespace utf8 = quorvane_support::utf8;
using detail::char_at;
using detail::char_before;
using detail::is_word_glue;

namespace {

// A phrase that stands before the month name. The connector says what must lie between the two:
// "mid" takes a space or a hyphen, "mi" a hyphen only, as in "mi-mars", and the other rows need
// white space.
struct PrefixAnchor {
    std::string_view phrase;
    MonthPart part;
    Connector connector;
};

using P = MonthPart;
using C = Connector;

// Rows may begin alike, such as "fin" and "fin de", and their order does not decide between them.
// In "fin de marzo" the row "fin" takes "de" for the month word and drops out when the lookup
// fails, while "fin de" goes on to read "marzo".
constexpr PrefixAnchor PREFIX_ANCHORS[] = {
    {"early", P::Early, C::Space},          {"start of", P::Early, C::Space},
    {"beginning of", P::Early, C::Space},   {"mid", P::Mid, C::SpaceOrHyphen},
    {"middle of", P::Mid, C::Space},        {"late", P::Late, C::Space},
    {"end of", P::Late, C::Space},          {"mi", P::Mid, C::Hyphen},
    {"milieu de", P::Mid, C::Space},        {"début", P::Early, C::Space},
    {"debut", P::Early, C::Space},          {"fin", P::Late, C::Space},
    {"mediados de", P::Mid, C::Space},      {"meados de", P::Mid, C::Space},
    {"principios de", P::Early, C::Space},  {"princípios de", P::Early, C::Space},
    {"comienzos de", P::Early, C::Space},   {"começo de", P::Early, C::Space},
    {"comeco de", P::Early, C::Space},      {"inicio de", P::Early, C::Space},
    {"início de", P::Early, C::Space},      {"finales de", P::Late, C::Space},
    {"fines de", P::Late, C::Space},        {"finais de", P::Late, C::Space},
    {"final de", P::Late, C::Space},        {"fin de", P::Late, C::Space},
    {"fim de", P::Late, C::Space},          {"mitte", P::Mid, C::Space},
    {"anfang", P::Early, C::Space},         {"ende", P::Late, C::Space},
    {"в середине", P::Mid, C::Space},       {"середине", P::Mid, C::Space},
    {"середина", P::Mid, C::Space},         {"в начале", P::Early, C::Space},
    {"начале", P::Early, C::Space},         {"начало", P::Early, C::Space},
    {"в конце", P::Late, C::Space},         {"конце", P::Late, C::Space},
    {"конец", P::Late, C::Space},
};
// The row count is pinned for each of the four phrase tables, so adding or removing a row means
// changing the number with it.
static_assert(std::size(PREFIX_ANCHORS) == 39);

struct SuffixAnchor {
    std::string_view suffix;
    MonthPart part;
};

// These follow the month name, with or without white space between. Where one suffix begins
// another, as 初 does 初旬, the longer span wins in find if both are offered.
constexpr SuffixAnchor SUFFIX_ANCHORS[] = {
    {"초", P::Early},   {"상순", P::Early}, {"중순", P::Mid},   {"하순", P::Late}, {"말", P::Late},
    {"初", P::Early},   {"初め", P::Early}, {"初旬", P::Early}, {"上旬", P::Early}, {"中旬", P::Mid},
    {"下旬", P::Late},  {"底", P::Late},    {"末", P::Late},
};
static_assert(std::size(SUFFIX_ANCHORS) == 13);

constexpr std::string_view MONTH_END_PHRASES[] = {
    "end of the month", "end of this month", "end of month", "fin de mes",   "final de mes",
    "finales de mes",   "fines de mes",      "fim do mês",   "fim do mes",   "final do mês",
    "final do mes",     "fin du mois",       "ende des monats", "monatsende", "в конце месяца",
    "конце месяца",     "이번 달 말",        "월말",         "本月底",       "月底",
    "今月末",           "月末",
};
static_assert(std::size(MONTH_END_PHRASES) == 22);

// Words that, right after a month-end phrase, move it to another month: "fin du mois prochain"
// must not be read as the end of this one.
constexpr std::string_view MONTH_END_BLOCKERS[] = {
    "passado", "passada", "que vem", "pasado", "pasada", "que viene", "próximo",
    "proximo", "anterior", "dernier", "dernière", "derniere", "prochain", "prochaine",
};
static_assert(std::size(MONTH_END_BLOCKERS) == 14);

// Characters and pairs that, right before a month-end phrase, point it at
// another month (上月底 is last month's end).
constexpr char32_t OTHER_MONTH_CHARS[] = {U'上', U'下', U'前', U'来', U'先', U'毎', U'每'};
constexpr std::u32string_view OTHER_MONTH_PAIRS[] = {U"上个", U"下个", U"每个", U"지난", U"다음", U"저번"};

// A span in bytes, half-open, with what it means. `month` and `part` count only when `month_end`
// is false; a month-end candidate leaves them at their defaults.
struct Candidate {
    std::size_t start;
    std::size_t end;
    bool month_end;  // the end of the current month
    unsigned month = 0;
    MonthPart part = P::Early;
};

std::optional<unsigned> month_named(std::string_view word) {
    if (const auto hit = cldr::lookup(cldr::tables::MONTHS, word)) return hit->second;
    return std::nullopt;
}

// The first folded character of a phrase (0 for one without any), so that
// a position whose own first character differs is passed over without
// reading the phrase. A phrase starts matching at its first character with
// no white space skipped in the text, so this check refuses nothing that
// eat_phrase would accept.
char32_t first_folded(std::string_view phrase) {
    const std::size_t at = sources::whitespace_len(phrase, 0);
    if (at >= phrase.size()) return 0;
    char32_t folded[3];
    // Lower-casing one character can yield more than one, hence the buffer. Only the first is
    // kept, and find folds the text's character the same way, so the two can be compared directly.
    detail::lower_scalar(utf8::decode(phrase, at).scalar, folded);
    return folded[0];
}

// The result runs parallel to the table: entry i belongs to row i, and the matchers rely on that
// to skip a row by index.
template <std::size_t N, class Row, class Get>
std::array<char32_t, N> first_folded_of(const Row (&rows)[N], Get get) {
    std::array<char32_t, N> firsts{};
    for (std::size_t i = 0; i < N; ++i) firsts[i] = first_folded(get(rows[i]));
    return firsts;
}

// Offers a phrase, its connector and the month word after it as one span. For "mid-march" at 0 the
// phrase ends at 3, the hyphen moves the month word to 4, and the letters run to 9, so [0, 9) is
// offered with March and Mid.
template <class Offer>
void prefix_form(std::string_view text, std::size_t p, char32_t here, Offer offer) {
    static const auto firsts = first_folded_of(PREFIX_ANCHORS, [](const auto& r) { return std::string_view(r.phrase); });
    for (std::size_t i = 0; i < std::size(PREFIX_ANCHORS); ++i) {
        if (firsts[i] != here) continue;
        const auto& row = PREFIX_ANCHORS[i];
        const auto e = eat_phrase(text, p, row.phrase);
        if (!e) continue;
        std::size_t word = *e;
        const std::size_t ws = sources::whitespace_len(text, *e);
        const bool hyphen = *e < text.size() && text[*e] == '-';
        // Inside this switch `continue` goes on to the next table row, while `break` only leaves
        // the switch with `word` set to the start of the month word.
        switch (row.connector) {
            case C::Space:
                if (ws == 0) continue;
                word += ws;
                break;
            case C::Hyphen:
                if (!hyphen) continue;
                word += 1;
                break;
            case C::SpaceOrHyphen:
                // White space is tried first and a hyphen after it is not skipped: in "mid -march"
                // the month word would start at the hyphen, have no characters and be dropped.
                if (ws > 0) word += ws;
                else if (hyphen) word += 1;
                else continue;
                break;
        }
        std::size_t end = word;
        std::size_t chars = 0;
        while (end < text.size() && phrases::is_alphanumeric(utf8::decode(text, end).scalar)) {
            end = detail::next_char(text, end);
            ++chars;
        }
        // Counts characters, not bytes, so a single CJK or Cyrillic letter is still too short to
        // be looked up as a month.
        if (chars < 2) continue;
        if (const auto month = month_named(text.substr(word, end - word)))
            offer(Candidate{p, end, false, *month, row.part});
    }
}

// Works backwards, since the suffix is found first and the month stands before it. The month word
// is taken as the three characters before the suffix, or else the two, because these scripts need
// no space to show where it begins. The offered span therefore starts before `p`.
template <class Offer>
void suffix_form(std::string_view text, std::size_t p, char32_t here, Offer offer) {
    static const auto firsts = first_folded_of(SUFFIX_ANCHORS, [](const auto& r) { return std::string_view(r.suffix); });
    for (std::size_t i = 0; i < std::size(SUFFIX_ANCHORS); ++i) {
        if (firsts[i] != here) continue;
        const auto& row = SUFFIX_ANCHORS[i];
        const auto e = eat_phrase(text, p, row.suffix);
        if (!e) continue;
        if (const auto next = char_at(text, *e); next && is_word_glue(*next)) continue;
        // The month word ends before the whitespace in front of the suffix.
        std::size_t m = p;
        while (const auto q = detail::prev_start(text, m)) {
            if (!phrases::is_whitespace(utf8::decode(text, *q).scalar)) break;
            m = *q;
        }
        // Filled from the nearest character backwards: starts[1] begins the two-character word and
        // starts[2] the three-character one. In "10월말" these are the offsets 1 and 0, with the
        // month word ending at 5.
        std::size_t starts[3];
        std::size_t count = 0;
        for (std::size_t at = m; count < 3;) {
            const auto q = detail::prev_start(text, at);
            if (!q) break;
            starts[count++] = *q;
            at = *q;
        }
        if (count < 2) continue;
        auto glued_before = [&](std::size_t s) {
            const auto c = char_before(text, s);
            return c && is_word_glue(*c);
        };
        // The longer word goes first so that "10월" is tried whole before its tail "0월". A word
        // glued to the character in front of it is refused in both lengths, which keeps the end of
        // a longer word from passing as a month.
        if (count == 3 && !glued_before(starts[2])) {
            if (const auto month = month_named(text.substr(starts[2], m - starts[2]))) {
                offer(Candidate{starts[2], *e, false, *month, row.part});
                continue;
            }
        }
        if (glued_before(starts[1])) continue;
        if (const auto month = month_named(text.substr(starts[1], m - starts[1])))
            offer(Candidate{starts[1], *e, false, *month, row.part});
    }
}

// Looks at the one or two characters directly before the phrase, without skipping white space. In
// 上个月底 the phrase is 月底; 个 alone says nothing, but the pair 上个 points at last month.
bool points_at_other_month(std::string_view text, std::size_t p) {
    const auto one = detail::prev_start(text, p);
    if (!one) return false;
    const char32_t c1 = utf8::decode(text, *one).scalar;
    for (const char32_t c : OTHER_MONTH_CHARS)
        if (c == c1) return true;
    const auto two = detail::prev_start(text, *one);
    if (!two) return false;
    const char32_t pair[2] = {utf8::decode(text, *two).scalar, c1};
    for (const auto p2 : OTHER_MONTH_PAIRS)
        if (p2[0] == pair[0] && p2[1] == pair[1]) return true;
    return false;
}

// Offers the end of the current month, unless the words after the phrase or the characters before
// it point at a different one.
template <class Offer>
void month_end_form(std::string_view text, std::size_t p, char32_t here, Offer offer) {
    static const auto firsts = first_folded_of(MONTH_END_PHRASES, [](const auto& r) { return std::string_view(r); });
    for (std::size_t i = 0; i < std::size(MONTH_END_PHRASES); ++i) {
        if (firsts[i] != here) continue;
        const std::string_view phrase = MONTH_END_PHRASES[i];
        const auto e = eat_phrase(text, p, phrase);
        if (!e) continue;
        if (const auto next = char_at(text, *e); next && is_word_glue(*next)) continue;
        const std::size_t after = *e + sources::whitespace_len(text, *e);
        bool blocked = false;
        for (const auto blocker : MONTH_END_BLOCKERS) {
            const auto b = eat_phrase(text, after, blocker);
            if (!b) continue;
            const auto next = char_at(text, *b);
            // A blocker must end where its word ends; letters or digits running on make it a
            // different word. "prochaine" is caught by its own row, not by "prochain".
            if (!next || !phrases::is_alphanumeric(*next)) {
                blocked = true;
                break;
            }
        }
        if (blocked || points_at_other_month(text, p)) continue;
        offer(Candidate{p, *e, true});
    }
}

// Whether any row of the three forms opens with this folded character: at
// any other position none of them reads further.
bool opens_a_form(char32_t here) {
    // Sorted for the binary search below, with duplicates removed. New rows in these tables are
    // picked up by themselves, but a further table would have to be added here, or find would skip
    // the positions where its phrases start.
    static const std::vector<char32_t> firsts = [] {
        std::vector<char32_t> out;
        for (const auto& r : PREFIX_ANCHORS) out.push_back(first_folded(r.phrase));
        for (const auto& r : SUFFIX_ANCHORS) out.push_back(first_folded(r.suffix));
        for (const auto phrase : MONTH_END_PHRASES) out.push_back(first_folded(phrase));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return std::binary_search(firsts.begin(), firsts.end(), here);
}

std::optional<calendar::ZonedDateTime> date_of(const Candidate& c, const calendar::ZonedDateTime& now,
                                               bool prefer_future) {
    if (c.month_end) {
        const auto last = calendar::end_of_month(now).local_day();
        auto noon = sources::noon_of(now.zone, last);
        if (!noon) return std::nullopt;
        // Noon of the last day must still lie ahead, and exactly noon counts as passed. On 31
        // January at 15:00 the answer becomes noon on the last day of February. Without
        // `prefer_future` the current month's end is kept even when it has passed.
        if (prefer_future && !(noon->utc > now.utc)) {
            const auto next_last = sources::last_day_of_month(date::year_month_day{last}, 1);
            if (!next_last) return std::nullopt;
            noon = sources::noon_of(now.zone, date::local_days{*next_last});
        }
        return noon;
    }
    const date::year year = now.local_date().year();
    const date::month month{c.month};
    // Early stands for the 5th, mid for the 15th and late for the last day, so "late april"
    // becomes the 30th. The current year is provisional; resolve_omitted_year settles it below.
    unsigned day = 5;
    if (c.part == P::Mid) day = 15;
    if (c.part == P::Late) day = calendar::month_length(int(year), c.month);
    const auto noon = sources::noon_of(now.zone, date::local_days{date::year_month_day{year, month, date::day{day}}});
    if (!noon) return std::nullopt;
    auto resolved = calendar::resolve_omitted_year(*noon, now, prefer_future);
    // A change of year keeps the last day (29 or 28 February).
    if (c.part == P::Late) resolved = calendar::end_of_month(resolved);
    return resolved;
}

}  // namespace

// Matches the phrase word by word from `pos` and returns the offset behind its last word. A gap in
// the phrase accepts any run of white space in the text but needs at least some: "end of" on "end
// of march" passes two spaces and returns 7. What follows the match is not checked, so callers
// test the boundary themselves.
std::optional<std::size_t> eat_phrase(std::string_view text, std::size_t pos, std::string_view phrase) {
    std::size_t at = pos;
    std::size_t i = 0;
    bool first = true;
    while (true) {
        i += sources::whitespace_len(phrase, i);
        if (i >= phrase.size()) break;
        std::size_t j = i;
        while (j < phrase.size() && !phrases::is_whitespace(utf8::decode(phrase, j).scalar))
            j = detail::next_char(phrase, j);
        if (!first) {
            const std::size_t ws = sources::whitespace_len(text, at);
            if (ws == 0) return std::nullopt;
            at += ws;
        }
        first = false;
        const auto end = sources::eat_folded(text, at, phrase.substr(i, j - i));
        if (!end) return std::nullopt;
        at = *end;
        i = j;
    }
    // A phrase without any word matches nothing, rather than giving an empty match at `pos`.
    if (first) return std::nullopt;
    return at;
}

// Returns at most one match. `words` may be null, in which case the opening words are worked out
// here from the text.
std::optional<sources::Match> find(std::string_view text, const calendar::ZonedDateTime& now,
                                   bool prefer_future, sources::Protected shields,
                                   const sources::OpeningWords* words) {
    std::optional<Candidate> best;
    auto offer = [&](const Candidate& c) {
        // Shielded spans are dropped before they compete, so a protected phrase cannot hide a
        // later one that is free.
        if (quotes::overlaps_any(shields, c.start, c.end)) return;
        // Scan order alone would not give the earliest span, because suffix_form offers starts
        // that lie before the current position. On a full tie the first offer stays.
        if (!best || c.start < best->start ||
            (c.start == best->start && c.end - c.start > best->end - best->start))
            best = c;
    };
    // In ASCII only the Latin prefix and month-end phrases can match, each
    // starting with one of these words at a word start.
    if (!(words ? *words : sources::OpeningWords(text)).month_part()) {
        return std::nullopt;
    }
    for (std::size_t p = 0; p < text.size(); p = detail::next_char(text, p)) {
        const auto c = char_before(text, p);
        if (c && is_word_glue(*c)) continue;
        char32_t folded[3];
        detail::lower_scalar(utf8::decode(text, p).scalar, folded);
        const char32_t here = folded[0];
        if (!opens_a_form(here)) continue;
        // Prefix phrases need a real word start. The other two forms may follow a letter directly,
        // as 말 follows 월 in "3월말", so they are held only to the looser glue check above.
        if (!c || !phrases::is_alphanumeric(*c)) prefix_form(text, p, here, offer);
        suffix_form(text, p, here, offer);
        month_end_form(text, p, here, offer);
    }
    if (!best) return std::nullopt;
    // If the winner gives no date the result is none; the candidates it beat are not tried again.
    const auto when = date_of(*best, now, prefer_future);
    if (!when) return std::nullopt;
    return sources::Match{*when, best->start, best->end, false};
}

}  // namespace quorvane_parser::anchors
