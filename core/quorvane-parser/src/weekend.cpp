/*
 * Searches a respelled text for the rows of one idiom table, refuses hits whose neighbouring word
 * cancels them, and dates the surviving hit. kIdioms and idiom_spellings() run in parallel, so the
 * row number that search_rows passes to the callbacks indexes both. Neighbours are read from the
 * respelled text, the same text that the hit's offsets count in. find_scanning hands find_in to
 * fold_and_find as the search to run.
 */
#include "weekend.hpp"

#include "fixed_phrase_search.hpp"
#include "phrases.hpp"
#include "text_cursor.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::weekend {

namespace utf8 = quorvane_support::utf8;

namespace {

constexpr std::string_view kPasado[] = {"pasado"};
constexpr std::string_view kPassado[] = {"passado"};
constexpr std::string_view kUltimo[] = {"último", "ultimo"};
constexpr std::string_view kDannye[] = {"данные", "данных"};
constexpr std::string_view kDernier[] = {"dernier", "dernière", "derniere", "passé", "passe"};
// Two syllables work here because the rows using this list are not marked cjk, so they are
// compared with a whole preceding word.
constexpr std::string_view kJinan[] = {"지난", "저번"};
// One character per entry: the row using this list is marked cjk and sees just the single
// character before the hit, so a longer entry could never match.
constexpr std::string_view kOtherWeek[] = {"先", "来", "翌", "今", "毎", "隔"};

// The columns are the spelling, the words that cancel it when they follow, the words that cancel
// it when they precede, and the cjk flag. So "el finde" is dropped before "pasado", and "fim de
// semana" both before "passado" and after "último".
const Idiom kIdioms[] = {
    {"this weekend", {}, {}, false},
    {"next weekend", {}, {}, false},
    {"el finde", kPasado, {}, false},
    {"el fin de semana", kPasado, {}, false},
    {"fim de semana", kPassado, kUltimo, false},
    {"am wochenende", {}, {}, false},
    {"übers wochenende", {}, {}, false},
    {"ubers wochenende", {}, {}, false},
    {"dieses wochenende", {}, {}, false},
    {"на выходных", kDannye, {}, false},
    {"в выходные", kDannye, {}, false},
    {"ce week-end", kDernier, {}, false},
    {"ce weekend", kDernier, {}, false},
    {"le week-end", kDernier, {}, false},
    {"le weekend", kDernier, {}, false},
    {"주말에", {}, kJinan, false},
    {"주말에는", {}, kJinan, false},
    {"这个周末", {}, {}, true},
    {"这周末", {}, {}, true},
    {"這個週末", {}, {}, true},
    {"這週末", {}, {}, true},
    {"今週末", {}, {}, true},
    {"週末に", {}, kOtherWeek, true},
};
static_assert(std::size(kIdioms) == 23);

bool is_alnum(char32_t c) { return phrases::is_alphanumeric(c); }
bool is_ws(char32_t c) { return phrases::is_whitespace(c); }

// No character, at either edge of the text, becomes an empty string, which blocked() never
// matches.
std::string single_char(std::optional<char32_t> c) {
    std::string out;
    if (c) utf8::append(out, *c);
    return out;
}

}  // namespace

std::span<const Idiom> idioms() { return kIdioms; }

const std::vector<Spelling>& idiom_spellings() {
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid. Entries must keep the order of kIdioms, with no row skipped, or a hit would be
    // judged by another row's lists.
    static const std::vector<Spelling> spellings = [] {
        std::vector<Spelling> out;
        for (const Idiom& idiom : kIdioms) {
            const auto respelled = spelling::respell_as(idiom.spelling, true);
            std::string text(respelled.text());
            auto parts = phrases::folded_parts(text, false);
            auto folded = phrases::fold_phrase(text, false);
            // Computed from `parts` before the next line moves them away.
            auto pairs = phrases::BytePairs::of_parts(parts);
            out.push_back({std::move(text), std::move(parts), std::move(pairs), std::move(folded)});
        }
        return out;
    }();
    return spellings;
}

bool blocked(std::string_view word, std::span<const std::string_view> list) {
    if (word.empty()) return false;
    const std::string folded = phrases::folded(word, true);
    for (const auto entry : list)
        if (phrases::folded(entry, true) == folded) return true;
    return false;
}

// Takes the last whitespace-separated word, then the last alphanumeric run in it. For "foo
// (pasado) " the end moves from 13 to 12 and the word starts at 4; dropping ")" puts the end at
// 11, the run goes back to 5, and "pasado" is returned.
std::string preceding_word(std::string_view before) {
    // Trailing whitespace off, then what follows the last whitespace.
    std::size_t end = before.size();
    while (const auto p = detail::prev_start(before, end)) {
        if (!is_ws(utf8::decode(before, *p).scalar)) break;
        end = *p;
    }
    std::size_t start = end;
    while (const auto p = detail::prev_start(before, start)) {
        if (is_ws(utf8::decode(before, *p).scalar)) break;
        start = *p;
    }
    // Trailing non-alphanumerics off, then the last alphanumeric run.
    while (const auto p = detail::prev_start(before, end)) {
        // Stopping at `start` keeps the search inside the one word: before "last - " the word is
        // "-", so the result is empty and "last" is not reached.
        if (*p < start || is_alnum(utf8::decode(before, *p).scalar)) break;
        end = *p;
    }
    std::size_t run = end;
    while (const auto p = detail::prev_start(before, run)) {
        if (*p < start || !is_alnum(utf8::decode(before, *p).scalar)) break;
        run = *p;
    }
    return detail::full_lower(before.substr(run, end - run));
}

// Mirrors preceding_word but keeps the first run: " (pasado)," gives "pasado". A longer run such
// as "pasados" comes back whole and so does not equal the list entry "pasado".
std::string following_word(std::string_view after) {
    std::size_t start = 0;
    while (start < after.size() && is_ws(utf8::decode(after, start).scalar)) start = detail::next_char(after, start);
    std::size_t end = start;
    while (end < after.size() && !is_ws(utf8::decode(after, end).scalar)) end = detail::next_char(after, end);
    while (start < end && !is_alnum(utf8::decode(after, start).scalar)) start = detail::next_char(after, start);
    std::size_t run = start;
    while (run < end && is_alnum(utf8::decode(after, run).scalar)) run = detail::next_char(after, run);
    return detail::full_lower(after.substr(start, run - start));
}

std::optional<sources::Match> find_in(const spelling::Respelled& text,
                                      const calendar::ZonedDateTime& now, bool /*prefer_future*/,
                                      sources::Protected shields, const phrases::FoldedLine* line) {
    const std::string_view respelled = text.text();
    const auto found = detail::search_rows(
        text, idiom_spellings(), detail::rows_by_pair<&idiom_spellings>(), shields, line, [](std::size_t row) { return kIdioms[row].cjk; },
        [&](std::size_t row, const phrases::Match& m, std::size_t,
            std::size_t) -> std::optional<detail::Rejected> {
            const Idiom& idiom = kIdioms[row];
            std::string before, after;
            // A cjk row can have its qualifier written right against it: in "先週末に" the hit is
            // "週末に" and the character before it, "先", cancels it.
            if (idiom.cjk) {
                before = single_char(detail::char_before(respelled, m.start));
                after = single_char(detail::char_at(respelled, m.end));
            } else {
                before = preceding_word(respelled.substr(0, m.start));
                after = following_word(respelled.substr(m.end));
            }
            // Returning a Rejected value refuses this hit; nullopt lets it stand.
            if (blocked(before, idiom.cancelled_by_preceding) || blocked(after, idiom.cancelled_by_following))
                return detail::Rejected::Retry_after_end;
            return std::nullopt;
        });
    if (!found) return std::nullopt;
    // The first Saturday strictly after today.
    const date::local_days today = now.local_day();
    const unsigned iso = date::weekday{today}.iso_encoding();
    // ISO days run from Monday 1 to Sunday 7. Friday gives (13 - 5) % 7 = 1 and Sunday (13 - 7) %
    // 7 = 6. Saturday would give 0, which is today, so it is set to 7.
    const unsigned ahead = iso == 6 ? 7 : (6 + 7 - iso) % 7;
    const auto noon = sources::noon_of(now.zone, today + date::days{ahead});
    if (!noon) return std::nullopt;
    return sources::Match{*noon, found->start, found->end, false};
}

std::optional<sources::Match> find_scanning(const spelling::Respelled& text,
                                            const calendar::ZonedDateTime& now, bool prefer_future,
                                            sources::Protected shields, bool scanning) {
    return detail::fold_and_find(&find_in, text, now, prefer_future, shields, scanning);
}

}  // namespace quorvane_parser::weekend
