/*
 * Turns a line of text into a kind, a category, a due date and the tokens that gave them.
 * Shortcuts are read from the first words, then kind words and category names from the whole text,
 * and last a date from what follows the shortcuts, because the kind already found steers how the
 * date is resolved. The date search asks the staged matchers first and the grammar scanner second,
 * over respelt text whose offsets are mapped back. Quoted spans act as shields when the
 * configuration honours them.
 */
#include "quorvane_parser/pipeline.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "date_words.hpp"
#include "kindwords.hpp"
#include "normalize.hpp"
#include "phrases.hpp"
#include "pipeline_grammar.hpp"
#include "pipeline_stages.hpp"
#include "quorvane_parser/stability.hpp"
#include "quorvane_parser/types.hpp"
#include "quorvane_support/utf8.hpp"
#include "quotes.hpp"
#include "spelling.hpp"
#include "text.hpp"

namespace quorvane_parser::pipeline {

namespace utf8 = quorvane_support::utf8;
using calendar::ZonedDateTime;
using types::EntryKind;
using types::ParsedToken;
using types::TokenRole;

namespace {

// A half-open byte range, counted from the start of whichever view was searched. One found in the
// remainder needs the shortcut offset added before it fits the whole line.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Ranges that only touch do not overlap: [0,3) and [3,5) fail at 3 < 3, so a time written right
// after a date still counts as outside it.
bool overlaps(std::size_t s, std::size_t e, std::size_t a, std::size_t b) { return s < b && a < e; }

bool shielded(std::span<const quotes::Span> shields, std::size_t s, std::size_t e) {
    return quotes::overlaps_any(shields, s, e);
}

// Starts from local midnight of the same day, so the old time is replaced and not added to. The
// sum is made in wall-clock time and resolved in the zone afterwards; adding hours to an instant
// would give a wrong hour on a day when the clocks change.
ZonedDateTime at_time(const ZonedDateTime& when, unsigned hour, unsigned minute) {
    return calendar::resolve_local(when.zone, calendar::LocalDateTime{when.local_day()} +
                                                  std::chrono::hours{hour} + std::chrono::minutes{minute});
}

// The white-space separated word that ends (trailing space aside) at `pos`.
std::optional<Span> word_before(std::string_view text, std::size_t pos) {
    // Steps back a whole character at a time, since a byte step could land inside a UTF-8
    // sequence. In "on Friday 5pm" with `pos` 10, `end` drops to 9 past the space and `start` runs
    // back to 3, giving "Friday".
    std::size_t end = pos;
    while (end > 0) {
        const std::size_t p = utf8::floor_boundary(text, end - 1);
        if (!phrases::is_whitespace(utf8::decode(text, p).scalar)) break;
        end = p;
    }
    // Nothing but white space lies before `pos`, or `pos` is 0.
    if (end == 0) return std::nullopt;
    std::size_t start = end;
    while (start > 0) {
        const std::size_t p = utf8::floor_boundary(text, start - 1);
        if (phrases::is_whitespace(utf8::decode(text, p).scalar)) break;
        start = p;
    }
    return Span{start, end};
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const auto d = utf8::decode(text, pos);
        if (!phrases::is_whitespace(d.scalar)) break;
        pos += d.length;
    }
    return pos;
}

// A word here is any run without white space, so punctuation counts: after "5pm" in "5pm, Friday"
// the word is the lone comma, not the day.
std::optional<Span> word_after(std::string_view text, std::size_t pos) {
    const std::size_t start = skip_space(text, pos);
    std::size_t end = start;
    while (end < text.size()) {
        const auto d = utf8::decode(text, end);
        if (phrases::is_whitespace(d.scalar)) break;
        end += d.length;
    }
    if (end == start) return std::nullopt;
    return Span{start, end};
}

std::size_t word_count(std::string_view text) {
    std::size_t count = 0;
    for (const auto& unit : text::units(text)) count += unit.is_space ? 0 : 1;
    return count;
}

// A time found elsewhere in the line for a date that came without one.
std::optional<std::pair<unsigned, unsigned>> attached_time(std::string_view remainder,
                                                           const std::vector<grammar::DateMatch>& matches,
                                                           Span winner) {
    // The first time whose match shares bytes with the winning date. It is only a fallback: a
    // free-standing time later in the list still wins over it.
    std::optional<std::pair<unsigned, unsigned>> overlapping;
    auto outside = [&](Span w) { return !overlaps(w.start, w.end, winner.start, winner.end); };
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const auto& m = matches[i];
        if (!m.has_time) continue;
        // Seconds are dropped: 17:30:45 becomes {17, 30}.
        const auto tod = date::hh_mm_ss{date::floor<std::chrono::seconds>(m.when.local_time_of_day())};
        const std::pair<unsigned, unsigned> time{static_cast<unsigned>(tod.hours().count()),
                                                 static_cast<unsigned>(tod.minutes().count())};
        if (overlaps(m.start, m.end, winner.start, winner.end)) {
            if (!overlapping) overlapping = time;
            continue;
        }
        // This match carries a date of its own, outside the winner, so its time belongs to that
        // date.
        if (m.date_given) continue;
        // A day word next to the time claims it, unless that word is part of the winner. With
        // "tomorrow" as the winner, "Monday 5pm" elsewhere keeps its 5pm, while in "tomorrow 5pm"
        // the neighbouring word is the winner itself and the time stays available.
        if (const auto w = word_before(remainder, m.start);
            w && outside(*w) && names_a_day(remainder.substr(w->start, w->end - w->start))) {
            continue;
        }
        if (const auto w = word_after(remainder, m.end);
            w && outside(*w) && names_a_day(remainder.substr(w->start, w->end - w->start))) {
            continue;
        }
        if (i + 1 < matches.size()) {
            // "5pm on Friday": the time belongs to the later date.
            const auto& n = matches[i + 1];
            // The order test comes before the subtraction in the next line, which would wrap
            // around if the next match began before this one ended. In "5pm on Friday" the gap "
            // on " holds one word, so Friday takes the time, unless Friday is the winner, in which
            // case the time falls through and is returned.
            if (n.date_given && n.start >= m.end && outside(Span{n.start, n.end}) &&
                word_count(remainder.substr(m.end, n.start - m.end)) <= 1) {
                continue;
            }
        }
        return time;
    }
    return overlapping;
}

struct DueDate {
    ZonedDateTime when;
    Span range;  // in the remainder
    bool has_time = false;
};

// `line_shields` are the quoted spans of the whole line, which `remainder`
// is when `whole_line`: a pasted page's spans are not found twice.
std::optional<DueDate> find_due(std::string_view remainder, const types::ParseConfig& config, EntryKind kind,
                                bool scanning, std::span<const quotes::Span> line_shields, bool whole_line) {
    // Shield offsets must count from the start of `remainder`. The line's own spans fit only when
    // the remainder is the whole line; otherwise they are found again in it. The vector lives at
    // function scope because `shields` is a view into it.
    std::vector<quotes::Span> own_shields;
    std::span<const quotes::Span> shields;
    if (config.honor_quote_shields) {
        if (!whole_line) own_shields = quotes::protected_spans(remainder);
        shields = whole_line ? line_shields : std::span<const quotes::Span>(own_shields);
    }
    const auto a = spelling::respell_as(remainder, true);
    // The two respellings are asked for separately only when there is a hyphen; without one the
    // first result serves for both.
    const auto b = spelling::has_hyphen(remainder) ? spelling::respell_as(remainder, false) : a;
    // Without a respelt offset the spans map onto themselves.
    std::vector<quotes::Span> mapped_shields;
    std::span<const quotes::Span> b_shields = shields;
    if (!b.offsets.empty()) {
        mapped_shields.reserve(shields.size());
        for (const auto& s : shields) mapped_shields.push_back({b.to_respelled(s.start), b.to_respelled(s.end)});
        b_shields = mapped_shields;
    }
    // Notes may refer to the past, so only the other kinds ask for dates to be resolved forward.
    const bool prefer_future = kind != EntryKind::Note;

    const auto hits = detail::date_stage_hits({a, b, shields, b_shields, config.now, prefer_future, scanning});
    const detail::StageHit* winner = nullptr;
    for (const auto& hit : hits) {
        // The earliest hit wins, then the longest: of [4,10) and [4,14) the second is kept. On
        // identical ranges the hit listed first stays, so the order of the stages matters.
        if (!winner || hit.start < winner->start ||
            (hit.start == winner->start && hit.end > winner->end)) {
            winner = &hit;
        }
    }

    // Any stage hit is preferred to the grammar scanner, even where the scanner would match
    // earlier in the text. The scanner is then asked only for a time, if the hit has none.
    if (winner) {
        DueDate due{winner->when, {winner->start, winner->end}, winner->has_time};
        if (!due.has_time) {
            auto matches = grammar_matches(b.text(), config, b_shields);
            // Scanner offsets refer to the respelt text, while the winner's range refers to
            // `remainder`. They must be mapped back before the two are compared or used to cut
            // words out of `remainder`.
            for (auto& m : matches) {
                m.start = b.to_source(m.start);
                m.end = b.to_source(m.end);
            }
            if (const auto time = attached_time(remainder, matches, due.range); time && time->first <= 23) {
                due.when = at_time(due.when, time->first, time->second);
                due.has_time = true;
            }
        }
        return due;
    }

    const auto found = first_grammar_match(b.text(), config, b_shields);
    if (!found) return std::nullopt;
    const auto& first = *found;
    ZonedDateTime when = first.when;
    // The range still refers to the respelt text here, so the substring is taken from `b.text()`;
    // the mapping back happens only in the returned value. A date written without a year has its
    // year chosen relative to `config.now`.
    if (!first.year_given &&
        stability::is_year_less_absolute_date(b.text().substr(first.start, first.end - first.start))) {
        when = calendar::resolve_omitted_year(when, config.now, prefer_future);
    }
    return DueDate{when, {b.to_source(first.start), b.to_source(first.end)}, first.has_time};
}

}  // namespace

namespace {

// The scanner's matches over the normalized text mapped back onto `text`, in
// text order, handed to `take` until it answers false.
void each_grammar_match(std::string_view text, const types::ParseConfig& config,
                        std::span<const quotes::Span> protected_spans,
                        const std::function<bool(grammar::DateMatch&&)>& take) {
    // The shields are in offsets of `text`, so each match is mapped back from the normalized text
    // before it is tested against them. Answering true for a match that is dropped keeps the scan
    // going; false would end it there.
    const auto normalized = normalize::normalize(text);
    grammar::scan_each(normalized.text, config, [&](grammar::DateMatch&& m) {
        const auto range = normalized.original_range(m.start, m.end);
        if (!range || range->start >= range->end) return true;
        if (shielded(protected_spans, range->start, range->end)) return true;
        m.start = range->start;
        m.end = range->end;
        return take(std::move(m));
    });
}

}  // namespace

std::vector<grammar::DateMatch> grammar_matches(std::string_view text, const types::ParseConfig& config,
                                                std::span<const quotes::Span> protected_spans) {
    std::vector<grammar::DateMatch> out;
    each_grammar_match(text, config, protected_spans, [&](grammar::DateMatch&& m) {
        out.push_back(std::move(m));
        return true;
    });
    return out;
}

std::optional<grammar::DateMatch> first_grammar_match(std::string_view text, const types::ParseConfig& config,
                                                      std::span<const quotes::Span> protected_spans) {
    std::optional<grammar::DateMatch> first;
    each_grammar_match(text, config, protected_spans, [&](grammar::DateMatch&& m) {
        first = std::move(m);
        // Stops the scan at the first unshielded match, which spares the rest of a long text.
        return false;
    });
    return first;
}

// Only alphabetic characters are compared, so "Fri," is tested as "Fri" and a word of digits or
// punctuation names no day.
bool names_a_day(std::string_view word) {
    std::string letters;
    std::size_t count = 0;
    bool cased = false;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = utf8::decode(word, i);
        i += d.length;
        const auto c = static_cast<UChar32>(d.scalar);
        if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
        utf8::append(letters, d.scalar);
        ++count;
        cased = cased || u_hasBinaryProperty(c, UCHAR_CASED);
    }
    if (count == 0) return false;
    // The limit applies only when a letter is cased, so that words of one or two characters in
    // scripts without case can still name a day.
    if (count <= 2 && cased) return false;  // am, pm, on
    if (words::is_month_name(letters) || words::is_weekday_name(letters) || words::is_relative_day(letters)) {
        return true;
    }
    const std::string lower = types::lower(letters);
    for (const auto w : {"tmr", "tom", "tmrw", "tonight", "weekend", "last", "next", "this", "week"}) {
        if (lower == w) return true;
    }
    return false;
}

namespace {

// The tokens a parse found, each at most once, kept in this order.
struct FoundTokens {
    std::optional<ParsedToken> type;
    std::optional<ParsedToken> category;
    std::optional<ParsedToken> date;
};

// Copies the text, so the token does not depend on the caller's view. `s` must not exceed the
// text's size, or `substr` throws.
ParsedToken token_of(std::string_view text, std::size_t s, std::size_t e, TokenRole role,
                     std::optional<std::string> id = {}) {
    return ParsedToken{std::string(text.substr(s, e - s)), std::move(id), s, e, role};
}

// A type shortcut as the first word, then a category shortcut as the next;
// how many words they took.
std::size_t read_shortcuts(std::string_view text, const std::vector<const text::Unit*>& words,
                           const types::KeywordSet& keywords, const types::ParseConfig& config,
                           std::span<const quotes::Span> shields, types::ParseResult& result,
                           FoundTokens& found) {
    // Also the index of the word the category is looked for in: 0 when no type shortcut was taken,
    // 1 after one. A category shortcut can therefore stand first, but a type shortcut cannot
    // follow it.
    std::size_t consumed = 0;
    if (!config.suppress_type && !words.empty() && !shielded(shields, words[0]->start, words[0]->end)) {
        if (const auto kind = keywords.type_shortcut(words[0]->text)) {
            result.kind = *kind;
            found.type = token_of(text, words[0]->start, words[0]->end, TokenRole::Type);
            consumed = 1;
        }
    }
    if (!config.suppress_category && consumed < words.size()) {
        const text::Unit* w = words[consumed];
        if (!shielded(shields, w->start, w->end)) {
            if (auto id = keywords.category_shortcut(w->text)) {
                result.category_id = *id;
                found.category = token_of(text, w->start, w->end, TokenRole::Category, std::move(id));
                ++consumed;
            }
        }
    }
    return consumed;
}

// The first kind word outside the shields, when no shortcut gave the kind.
void read_kind_word(std::string_view text, std::span<const quotes::Span> shields,
                    types::ParseResult& result, FoundTokens& found) {
    for (std::size_t from = 0; from <= text.size();) {
        const auto m = kindwords::match_in_from(text, false, from);
        if (!m) break;
        if (shielded(shields, m->start, m->end)) {
            // A quoted kind word does not end the search; it resumes behind that match.
            from = m->end;
            continue;
        }
        result.kind = m->kind;
        found.type = token_of(text, m->start, m->end, TokenRole::Type);
        break;
    }
}

// The longest category name the text holds, when no shortcut gave one.
void read_category_name(std::string_view text, const types::KeywordSet& keywords,
                        std::span<const quotes::Span> shields, types::ParseResult& result,
                        FoundTokens& found) {
    // Views in the order category_names_longest_first gives, without
    // copying every name and id of the set on every parse.
    std::vector<std::string_view> phrases_list;
    // The views point into the keys of `keywords.category_names`, which must stay unchanged while
    // they are used.
    phrases_list.reserve(keywords.category_names.size());
    for (const auto& entry : keywords.category_names) phrases_list.push_back(entry.first);
    std::sort(phrases_list.begin(), phrases_list.end(), [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return a.size() > b.size();
        return a < b;
    });
    // The earliest match in the text wins; length decides only between names starting at the same
    // place. Only this one match is considered, and a shielded one leaves the category unset.
    if (const auto m = phrases::first_match_of(text, phrases_list, true);
        m && !shielded(shields, m->start, m->end)) {
        if (const auto it = keywords.category_names.find(std::string(m->phrase));
            it != keywords.category_names.end()) {
            result.category_id = it->second;
            found.category = token_of(text, m->start, m->end, TokenRole::Category, it->second);
        }
    }
}

// Where the text after the shortcuts begins: after the last one taken and
// the white space behind it.
std::size_t offset_after_shortcuts(const std::vector<text::Unit>& units,
                                   const std::vector<const text::Unit*>& words,
                                   std::size_t consumed) {
    // Stays 0 when no shortcut was taken, even if the text starts with white space. Since a taken
    // word is never empty, 0 means exactly that the remainder is the whole text, which the date
    // search relies on to reuse the line's shields.
    std::size_t offset = 0;
    if (consumed > 0) {
        offset = words[consumed - 1]->end;
        for (const auto& u : units) {
            if (u.start == offset && u.is_space) offset = u.end;
        }
    }
    return offset;
}

// The due date in the text after the shortcuts, at the default time of day
// for a to-do or reminder given none.
void read_due_date(std::string_view text, std::size_t offset, const types::ParseConfig& config,
                   bool scanning, std::span<const quotes::Span> shields,
                   types::ParseResult& result, FoundTokens& found) {
    const std::string_view remainder = text.substr(offset);
    auto due = find_due(remainder, config, result.kind, scanning, shields, offset == 0);
    if (!due) return;
    // A note without a time keeps `has_time` false and is left as a date only.
    if (!due->has_time && result.kind != EntryKind::Note && config.bake_default_time) {
        if (config.reminder_hour <= 23 && config.reminder_minute <= 59) {
            due->when = at_time(due->when, config.reminder_hour, config.reminder_minute);
        }
        due->has_time = true;
    }
    result.due = due->when;
    result.has_time = due->has_time;
    // The range counts from the remainder. With an offset of 2, a date at [5,11) there becomes
    // [7,13) in the whole text.
    found.date = token_of(text, offset + due->range.start, offset + due->range.end, TokenRole::Date);
}

}  // namespace

types::ParseResult parse(std::string_view text, const types::KeywordSet& keywords,
                         const types::ParseConfig& config) {
    return parse_scanning(text, keywords, config, false);
}

types::ParseResult parse_scanning(std::string_view text, const types::KeywordSet& keywords,
                                  const types::ParseConfig& config, bool scanning) {
    types::ParseResult result;
    // Only the first two words and the white space after them are read
    // below: the shortcuts and the offset of what follows them.
    const auto units = text::first_units(text, 5);
    std::vector<quotes::Span> shields;
    if (config.honor_quote_shields) shields = quotes::protected_spans(text);
    // These point into `units`, which is const and outlives them, so the pointers stay valid for
    // the whole parse.
    std::vector<const text::Unit*> words;
    for (const auto& u : units) {
        if (!u.is_space) words.push_back(&u);
    }

    FoundTokens found;
    const std::size_t consumed = read_shortcuts(text, words, keywords, config, shields, result, found);
    // An established kind stops the search for kind words but not the type shortcut, which
    // `read_shortcuts` has already read; the category below follows the same rule.
    if (!config.suppress_type && !config.established_kind && !found.type)
        read_kind_word(text, shields, result, found);
    if (!config.suppress_category && !config.established_category && !found.category)
        read_category_name(text, keywords, shields, result, found);

    const std::size_t offset = offset_after_shortcuts(units, words, consumed);
    const std::string_view remainder = text.substr(offset);
    // Must come after the kind is settled: `result.kind` decides whether dates prefer the future
    // and whether a default time is filled in.
    if (!config.suppress_date) read_due_date(text, offset, config, scanning, shields, result, found);

    // Only the shortcuts are cut from the message. Kind words, category names and the date stay in
    // it and are marked by tokens alone.
    result.message = text::collapse_whitespace(remainder);
    if (consumed > 0) result.stripped_text = std::string(remainder);
    // Read after the date step, so a reminder also asks for a time when date parsing is
    // suppressed.
    result.needs_time_prompt = result.kind == EntryKind::Reminder && !result.due;
    // Tokens follow this fixed order and not their place in the text, so a date that comes before
    // the category name is still listed last.
    for (auto* t : {&found.type, &found.category, &found.date}) {
        if (*t) result.tokens.push_back(std::move(**t));
    }
    return result;
}

}  // namespace quorvane_parser::pipeline
