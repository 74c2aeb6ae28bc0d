// Relative durations: "in 20 min", "3 days ago", "dans 2 semaines", "3天後",
// read through an index of templates built from CLDR's relative-time
// patterns and a built-in list.
#include <algorithm>
#include <array>
#include <span>
#include <tuple>

#include "ascii.hpp"
#include "cldr.hpp"
#include "phrases.hpp"
#include "sources.hpp"
#include "text_cursor.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::sources {

namespace utf8 = quorvane_support::utf8;
using detail::is_word_glue;

namespace {

struct Extra {
    const char* prefix;
    const char* suffix;
    DurationUnit unit;
    std::int64_t multiplier;
    std::int64_t fixed_amount;
    bool takes_number;
};

using U = DurationUnit;

// The built-in templates: informal English units, a few Spanish and
// Portuguese forms, traditional-script CJK suffixes, and fixed phrases whose
// whole amount is given.
constexpr Extra EXTRA_TEMPLATES[] = {
    {"in", "s", U::Second, 1, 0, true},
    {"in", "sec", U::Second, 1, 0, true},
    {"in", "secs", U::Second, 1, 0, true},
    {"in", "m", U::Minute, 1, 0, true},
    {"in", "min", U::Minute, 1, 0, true},
    {"in", "mins", U::Minute, 1, 0, true},
    {"in", "h", U::Hour, 1, 0, true},
    {"in", "hr", U::Hour, 1, 0, true},
    {"in", "hrs", U::Hour, 1, 0, true},
    {"in", "d", U::Day, 1, 0, true},
    {"in", "w", U::Day, 7, 0, true},
    {"in", "wk", U::Day, 7, 0, true},
    {"in", "wks", U::Day, 7, 0, true},
    {"in", "mo", U::Month, 1, 0, true},
    {"in", "and a half hours", U::Minute, 60, 30, true},
    {"in", "and a half hrs", U::Minute, 60, 30, true},
    {"en", "minutos", U::Minute, 1, 0, true},
    {"en", "minuto", U::Minute, 1, 0, true},
    {"en", "horas", U::Hour, 1, 0, true},
    {"en", "hora", U::Hour, 1, 0, true},
    {"en", "días", U::Day, 1, 0, true},
    {"en", "dias", U::Day, 1, 0, true},
    {"en", "semanas", U::Day, 7, 0, true},
    {"daqui a", "minutos", U::Minute, 1, 0, true},
    {"daqui a", "horas", U::Hour, 1, 0, true},
    {"daqui a", "dias", U::Day, 1, 0, true},
    {"daqui a", "semanas", U::Day, 7, 0, true},
    {"", "天後", U::Day, 1, 0, true},
    {"", "週後", U::Day, 7, 0, true},
    {"", "小時後", U::Hour, 1, 0, true},
    {"", "分鐘後", U::Minute, 1, 0, true},
    {"", "個月後", U::Month, 1, 0, true},
    {"", "ヶ月後", U::Month, 1, 0, true},
    {"in a couple of minutes", "", U::Minute, 0, 2, false},
    {"in a couple minutes", "", U::Minute, 0, 2, false},
    {"in a couple of mins", "", U::Minute, 0, 2, false},
    {"in a couple mins", "", U::Minute, 0, 2, false},
    {"in a few minutes", "", U::Minute, 0, 3, false},
    {"in a few mins", "", U::Minute, 0, 3, false},
    {"in half an hour", "", U::Minute, 0, 30, false},
    {"in half a hour", "", U::Minute, 0, 30, false},
    {"in einer halben stunde", "", U::Minute, 0, 30, false},
    {"en media hora", "", U::Minute, 0, 30, false},
    {"em meia hora", "", U::Minute, 0, 30, false},
    {"dans une demi-heure", "", U::Minute, 0, 30, false},
    {"dans une demi heure", "", U::Minute, 0, 30, false},
    {"через полчаса", "", U::Minute, 0, 30, false},
    {"半小时后", "", U::Minute, 0, 30, false},
    {"半個小時後", "", U::Minute, 0, 30, false},
    {"через час", "", U::Minute, 0, 60, false},
    {"in an hour and a half", "", U::Minute, 0, 90, false},
    {"in a hour and a half", "", U::Minute, 0, 90, false},
    {"in a couple of hours", "", U::Minute, 0, 120, false},
    {"in a couple hours", "", U::Minute, 0, 120, false},
    {"in a couple of hrs", "", U::Minute, 0, 120, false},
    {"in a couple hrs", "", U::Minute, 0, 120, false},
    {"in a few hours", "", U::Minute, 0, 180, false},
    {"in a few hrs", "", U::Minute, 0, 180, false},
    {"하루 후", "", U::Day, 0, 1, false},
    {"in a couple of days", "", U::Day, 0, 2, false},
    {"in a couple days", "", U::Day, 0, 2, false},
    {"en un par de días", "", U::Day, 0, 2, false},
    {"en un par de dias", "", U::Day, 0, 2, false},
    {"daqui a uns dias", "", U::Day, 0, 2, false},
    {"daqui a umas dias", "", U::Day, 0, 2, false},
    {"이틀 후", "", U::Day, 0, 2, false},
    {"in a few days", "", U::Day, 0, 3, false},
    {"in a fortnight", "", U::Day, 0, 14, false},
    {"через месяц", "", U::Month, 0, 1, false},
};
static_assert(std::size(EXTRA_TEMPLATES) == 69);

std::optional<char32_t> first_char_of(std::string_view prefix) {
    if (prefix.empty()) return std::nullopt;
    char32_t lowered[3];
    detail::lower_scalar(utf8::decode(prefix, 0).scalar, lowered);
    return lowered[0];
}

bool is_ws(char32_t c) { return phrases::is_whitespace(c); }

std::string_view trim_end_ws(std::string_view s) {
    while (!s.empty()) {
        const std::size_t at = utf8::floor_boundary(s, s.size() - 1);
        if (!is_ws(utf8::decode(s, at).scalar)) break;
        s = s.substr(0, at);
    }
    return s;
}

std::optional<std::pair<DurationUnit, std::int64_t>> unit_of(std::string_view word) {
    if (word == "second") return std::pair{U::Second, std::int64_t{1}};
    if (word == "minute") return std::pair{U::Minute, std::int64_t{1}};
    if (word == "hour") return std::pair{U::Hour, std::int64_t{1}};
    if (word == "day") return std::pair{U::Day, std::int64_t{1}};
    if (word == "week") return std::pair{U::Day, std::int64_t{7}};
    if (word == "month") return std::pair{U::Month, std::int64_t{1}};
    return std::nullopt;
}

TemplateIndex build_index() {
    std::vector<Template> all;
    for (const cldr::Lang lang : cldr::tables::ALL_LANGS) {
        for (const auto& row : cldr::tables::RELATIVE_TIME[std::size_t(lang)]) {
            const auto unit = unit_of(row.unit);
            if (!unit) continue;
            const std::size_t at = row.pattern.find("{0}");
            if (at == std::string_view::npos) continue;
            Template t;
            t.prefix = std::string(trim_end_ws(row.pattern.substr(0, at)));
            const std::string_view after = row.pattern.substr(at + 3);
            t.suffix = std::string(after.substr(whitespace_len(after, 0)));
            t.space_before_number =
                at > 0 && is_ws(utf8::decode(row.pattern, utf8::floor_boundary(row.pattern, at - 1)).scalar);
            t.takes_number = true;
            t.future = row.direction == "future";
            t.unit = unit->first;
            t.multiplier = unit->second;
            t.first_char = first_char_of(t.prefix);
            t.suffix_first_char = first_char_of(std::string_view(t.suffix).substr(whitespace_len(t.suffix, 0)));
            all.push_back(std::move(t));
        }
    }
    for (const Extra& e : EXTRA_TEMPLATES) {
        Template t;
        t.prefix = e.prefix;
        t.suffix = e.suffix;
        t.multiplier = e.multiplier;
        t.fixed_amount = e.fixed_amount;
        t.first_char = first_char_of(t.prefix);
        t.suffix_first_char = first_char_of(std::string_view(t.suffix).substr(whitespace_len(t.suffix, 0)));
        t.space_before_number = true;
        t.takes_number = e.takes_number;
        t.future = true;
        t.digits_only = t.suffix == "mo";
        t.unit = e.unit;
        all.push_back(std::move(t));
    }
    // std::string compares bytes as unsigned characters.
    std::stable_sort(all.begin(), all.end(), [](const Template& a, const Template& b) {
        return std::tie(a.prefix, a.suffix, a.unit, a.multiplier, a.future) <
               std::tie(b.prefix, b.suffix, b.unit, b.multiplier, b.future);
    });
    all.erase(std::unique(all.begin(), all.end()), all.end());

    TemplateIndex index;
    for (auto& t : all) {
        if (!t.first_char) {
            index.unprefixed.push_back(std::move(t));
            continue;
        }
        const char32_t c = *t.first_char;
        auto it = std::lower_bound(index.by_first_char.begin(), index.by_first_char.end(), c,
                                   [](const auto& entry, char32_t key) { return entry.first < key; });
        if (it == index.by_first_char.end() || it->first != c)
            it = index.by_first_char.insert(it, {c, {}});
        it->second.push_back(std::move(t));
    }
    return index;
}

// One run of templates sharing a prefix, in index order: the prefix is read
// once for the whole run.
struct PrefixRun {
    std::string_view prefix;
    std::span<const Template> templates;
    // The ASCII bytes that open the prefix's first word, lower-cased: where
    // the text's bytes are ASCII the prefix is read byte by byte against
    // them, so a text opening otherwise cannot match.
    std::string head;
    // The head is the whole first word, and it and the next word both end
    // and begin with letters that glue words: white space must follow it.
    bool space_after_head = false;
    // Every template of the run takes a number after white space and the
    // prefix ends in a letter that glues words: with no white space after the
    // prefix, none of them can match.
    bool needs_space_after = false;
    // The run's templates by what must follow the number. Every template of
    // a run reads its number at the same offset, the one after the prefix and
    // its white space, so the number and the character after it are the same
    // for all: a template taking a number can match only when there is one,
    // and one with a suffix only where that character, lower-cased, is the
    // suffix's first. Indices ascend, as the templates stand in the run.
    std::vector<std::uint16_t> without_number;  // the templates that take none
    std::vector<std::uint16_t> any_suffix;      // those, and the ones whose suffix is empty or blank
    std::vector<std::pair<char32_t, std::vector<std::uint16_t>>> by_suffix;  // sorted by character
};

// Fills the run's suffix lists from its templates.
void index_suffixes(PrefixRun& run) {
    for (std::size_t i = 0; i < run.templates.size(); ++i) {
        const Template& t = run.templates[i];
        const auto index = static_cast<std::uint16_t>(i);
        if (!t.takes_number) run.without_number.push_back(index);
        if (!t.takes_number || !t.suffix_first_char) {
            run.any_suffix.push_back(index);
            for (auto& [c, list] : run.by_suffix) list.push_back(index);
            continue;
        }
        const char32_t c = *t.suffix_first_char;
        auto it = std::lower_bound(run.by_suffix.begin(), run.by_suffix.end(), c,
                                   [](const auto& entry, char32_t key) { return entry.first < key; });
        if (it == run.by_suffix.end() || it->first != c) it = run.by_suffix.insert(it, {c, run.any_suffix});
        it->second.push_back(index);
    }
}

// The template index cut into prefix runs, with the runs of each ASCII
// first character at hand without a search.
struct RunIndex {
    std::vector<PrefixRun> unprefixed;
    std::vector<std::pair<char32_t, std::vector<PrefixRun>>> by_first_char;  // as the template index
    std::array<const std::vector<PrefixRun>*, 128> ascii{};
};

std::vector<PrefixRun> runs_of(const std::vector<Template>& list) {
    std::vector<PrefixRun> runs;
    for (std::size_t i = 0; i < list.size();) {
        std::size_t j = i + 1;
        while (j < list.size() && list[j].prefix == list[i].prefix) ++j;
        PrefixRun run;
        run.prefix = list[i].prefix;
        run.templates = std::span<const Template>(list).subspan(i, j - i);
        const std::string_view lead = run.prefix.substr(whitespace_len(run.prefix, 0));
        std::size_t k = 0;
        while (k < lead.size() && static_cast<unsigned char>(lead[k]) < 0x80 && !phrases::is_whitespace(lead[k])) {
            const char c = lead[k++];
            run.head.push_back(ascii_lower(c));
        }
        if (k > 0 && k < lead.size() && phrases::is_whitespace(lead[k])) {
            const std::string_view next = lead.substr(k + whitespace_len(lead, k));
            run.space_after_head = !next.empty() && is_word_glue(static_cast<unsigned char>(lead[k - 1])) &&
                                   is_word_glue(utf8::decode(next, 0).scalar);
        }
        if (!run.prefix.empty()) {
            const char32_t last =
                utf8::decode(run.prefix, utf8::floor_boundary(run.prefix, run.prefix.size() - 1)).scalar;
            run.needs_space_after =
                is_word_glue(last) && std::all_of(run.templates.begin(), run.templates.end(), [](const Template& t) {
                    return t.takes_number && t.space_before_number;
                });
        }
        index_suffixes(run);
        runs.push_back(std::move(run));
        i = j;
    }
    return runs;
}

RunIndex build_runs(const TemplateIndex& index) {
    RunIndex runs;
    runs.unprefixed = runs_of(index.unprefixed);
    for (const auto& [c, list] : index.by_first_char) runs.by_first_char.emplace_back(c, runs_of(list));
    for (const auto& [c, list] : runs.by_first_char)
        if (c < 0x80) runs.ascii[c] = &list;
    return runs;
}

const std::vector<PrefixRun>* bucket_of(const RunIndex& index, char32_t c) {
    if (c < 0x80) return index.ascii[c];
    const auto& b = index.by_first_char;
    const auto it = std::lower_bound(b.begin(), b.end(), c,
                                     [](const auto& entry, char32_t key) { return entry.first < key; });
    if (it == b.end() || it->first != c) return nullptr;
    return &it->second;
}

// Whether the run's prefix may be read at `m`: false only where the text's
// ASCII bytes there differ from the head, the text ends inside it, or an
// ASCII byte other than white space follows a head that needs white space.
bool may_open_run(std::string_view text, std::size_t m, const PrefixRun& run) {
    std::size_t k = 0;
    for (; k < run.head.size(); ++k) {
        if (m + k >= text.size()) return false;
        const auto c = static_cast<unsigned char>(text[m + k]);
        if (c >= 0x80) return true;
        if (ascii_lower(c) != static_cast<unsigned char>(run.head[k])) return false;
    }
    if (!run.space_after_head) return true;
    if (m + k >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[m + k]);
    return c >= 0x80 || phrases::is_whitespace(c);
}

bool is_one_word(std::string_view number) {
    if (number.size() > 3) return false;
    std::string lowered;
    for (const char c : number) lowered.push_back(ascii_lower(c));
    return lowered == "a" || lowered == "an" || lowered == "one";
}

std::optional<ZonedDateTime> date_after(const ZonedDateTime& now, DurationUnit unit, std::int64_t amount) {
    using namespace std::chrono;
    switch (unit) {
        case U::Second:
            return ZonedDateTime{now.utc + seconds{amount}, now.zone};
        case U::Minute:
            return ZonedDateTime{now.utc + minutes{amount}, now.zone};
        case U::Hour:
            return ZonedDateTime{now.utc + hours{amount}, now.zone};
        case U::Day:
            return at_wall_clock(now.zone, now.local() + seconds{amount * 86'400});
        case U::Month: {
            const auto ymd = now.local_date();
            const std::int64_t index = std::int64_t(int(ymd.year())) * 12 + (unsigned(ymd.month()) - 1) + amount;
            const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
            const unsigned month = unsigned(index - year * 12 + 1);
            if (year < -32767 || year > 32766) return std::nullopt;
            const unsigned length = calendar::month_length(int(year), month);
            const unsigned day = std::min(unsigned(ymd.day()), length);
            const date::year_month_day target{date::year{int(year)}, date::month{month}, date::day{day}};
            return at_wall_clock(now.zone, calendar::LocalDateTime{date::local_days{target}} + now.local_time_of_day());
        }
    }
    return std::nullopt;
}

}  // namespace

const TemplateIndex& templates() {
    static const TemplateIndex index = build_index();
    return index;
}

namespace {

const RunIndex& runs() {
    static const RunIndex index = build_runs(templates());
    return index;
}

// What the reading at one start offset keeps from one template to the next:
// the numbers read so far, and the lower-cased character last asked for.
struct DurationScan {
    std::string_view text;
    std::size_t m;
    // The number after a prefix is read once per offset; the list is reused
    // from one position to the next.
    std::vector<std::pair<std::size_t, std::optional<Quantity>>>& quantities;
    std::size_t lowered_at = std::string_view::npos;
    char32_t lowered_there = 0;

    // The reference holds until the next call.
    const std::optional<Quantity>& quantity_at(std::size_t at) {
        for (const auto& [offset, q] : quantities)
            if (offset == at) return q;
        quantities.emplace_back(at, eat_quantity(text, at));
        return quantities.back().second;
    }

    // A suffix can only match where the text's first character, lower-
    // cased, is the suffix's first one; kept for the last offset asked.
    bool may_begin_suffix(const Template& t, std::size_t at) {
        if (!t.suffix_first_char) return true;
        if (at >= text.size()) return false;
        if (at != lowered_at) {
            char32_t folded[3];
            detail::lower_scalar(utf8::decode(text, at).scalar, folded);
            lowered_at = at;
            lowered_there = folded[0];
        }
        return lowered_there == *t.suffix_first_char;
    }
};

// What the whole reading asks of every template.
struct DurationAsk {
    const ZonedDateTime& now;
    bool prefer_future;
    Protected shields;
    bool sieved;
};

// The run's templates that may match after its prefix: those of the
// character after the number read at `number_at`.
std::span<const std::uint16_t> sieved_templates(const PrefixRun& run, DurationScan& scan,
                                                std::size_t number_at) {
    const std::string_view text = scan.text;
    const auto& q = scan.quantity_at(number_at);
    if (!q) return run.without_number;
    const std::size_t after = q->end + whitespace_len(text, q->end);
    if (after >= text.size()) return run.any_suffix;
    char32_t folded[3];
    detail::lower_scalar(utf8::decode(text, after).scalar, folded);
    const auto& b = run.by_suffix;
    const auto it = std::lower_bound(b.begin(), b.end(), folded[0],
                                     [](const auto& entry, char32_t key) { return entry.first < key; });
    return it != b.end() && it->first == folded[0] ? std::span<const std::uint16_t>(it->second)
                                                   : std::span<const std::uint16_t>(run.any_suffix);
}

// Where a template's number and suffix end after the prefix read up to `p`
// with `ws` bytes of white space behind it, and the number read.
struct TemplateReach {
    std::size_t end;
    std::int64_t value;
};

std::optional<TemplateReach> template_reach(const Template& t, DurationScan& scan, std::size_t p,
                                            std::size_t ws, bool prefer_future) {
    const std::string_view text = scan.text;
    if (!t.takes_number) {
        if (!scan.may_begin_suffix(t, p)) return std::nullopt;
        const auto s = eat_literal_ws(text, p, t.suffix);
        if (!s) return std::nullopt;
        return TemplateReach{*s, 1};
    }
    if (t.space_before_number && !t.prefix.empty() && ws == 0) {
        const char32_t last =
            utf8::decode(t.prefix, utf8::floor_boundary(t.prefix, t.prefix.size() - 1)).scalar;
        if (is_word_glue(last)) return std::nullopt;
    }
    const std::size_t number_at = p + ws;
    const auto& q = scan.quantity_at(number_at);
    if (!q) return std::nullopt;
    if (t.digits_only && q->word) return std::nullopt;
    if (!prefer_future && is_one_word(text.substr(number_at, q->end - number_at)) &&
        (t.unit == U::Second || t.unit == U::Minute || (t.unit == U::Day && t.multiplier == 1)))
        return std::nullopt;
    const std::size_t after_number = q->end + whitespace_len(text, q->end);
    if (!scan.may_begin_suffix(t, after_number)) return std::nullopt;
    const auto s = eat_literal_ws(text, after_number, t.suffix);
    if (!s) return std::nullopt;
    // An empty suffix must not swallow the whitespace after the number.
    return TemplateReach{t.suffix.empty() ? q->end : *s, q->value};
}

// The template's match at the scan's offset: its reach, ending at a word's
// end, with an amount in the unit's range, outside the shielded spans.
std::optional<Match> template_match(const Template& t, DurationScan& scan, std::size_t p,
                                    std::size_t ws, const DurationAsk& ask) {
    const auto reach = template_reach(t, scan, p, ws, ask.prefer_future);
    if (!reach) return std::nullopt;
    const std::size_t end = reach->end;
    if (const auto next = detail::char_at(scan.text, end); next && is_word_glue(*next))
        return std::nullopt;
    std::int64_t amount = 0;
    if (__builtin_mul_overflow(reach->value, t.multiplier, &amount) ||
        __builtin_add_overflow(amount, t.fixed_amount, &amount))
        return std::nullopt;
    if (amount < 1 || amount > UNIT_LIMITS[std::size_t(t.unit)]) return std::nullopt;
    if (!t.future) amount = -amount;
    const auto when = date_after(ask.now, t.unit, amount);
    if (!when) return std::nullopt;
    if (quotes::overlaps_any(ask.shields, scan.m, end)) return std::nullopt;
    return Match{*when, scan.m, end, true};
}

// Keeps in `best` the longest match of the run's templates at the offset.
void read_prefix_run(const PrefixRun& run, DurationScan& scan, const DurationAsk& ask,
                     std::optional<Match>& best) {
    const bool sieved = ask.sieved;
    if (sieved && !may_open_run(scan.text, scan.m, run)) return;
    const auto p = eat_literal_ws(scan.text, scan.m, run.prefix);
    if (!p) return;
    const std::size_t ws = whitespace_len(scan.text, *p);
    if (sieved && run.needs_space_after && ws == 0) return;
    // The templates that may match here: every one without the sieve, else
    // those of the character after the number.
    std::span<const std::uint16_t> picked;
    if (sieved) picked = sieved_templates(run, scan, *p + ws);
    const std::size_t count = sieved ? picked.size() : run.templates.size();
    for (std::size_t k = 0; k < count; ++k) {
        const Template& t = run.templates[sieved ? picked[k] : k];
        const auto match = template_match(t, scan, *p, ws, ask);
        if (match && (!best || match->end > best->end)) best = match;
    }
}

std::optional<Match> read_duration(std::string_view text, const ZonedDateTime& now, bool prefer_future,
                                   Protected shields, bool sieved) {
    const RunIndex& index = runs();
    static const bool unprefixed_take_numbers =
        std::all_of(templates().unprefixed.begin(), templates().unprefixed.end(),
                    [](const Template& t) { return t.prefix.empty() && t.takes_number; });
    const DurationAsk ask{now, prefer_future, shields, sieved};
    std::vector<std::pair<std::size_t, std::optional<Quantity>>> quantities;
    for (std::size_t m = 0; m < text.size(); m = detail::next_char(text, m)) {
        // Patterns start at a word start, or anywhere after a CJK letter; an
        // ASCII letter or digit before glues without decoding.
        if (m > 0 && phrases::after_ascii_letter_or_digit(text, m)) continue;
        if (const auto before = detail::char_before(text, m); before && is_word_glue(*before)) continue;
        const char32_t c = utf8::decode(text, m).scalar;
        char32_t lowered[3];
        detail::lower_scalar(c, lowered);
        const std::vector<PrefixRun>* lists[2] = {bucket_of(index, lowered[0]),
                                                  phrases::is_alphanumeric(c) ? &index.unprefixed : nullptr};
        quantities.clear();
        DurationScan scan{text, m, quantities};

        std::optional<Match> best;
        for (const auto* list : lists) {
            if (!list) continue;
            // Templates without a prefix read their number right here: with
            // none, not one of them can match.
            if (list == &index.unprefixed && unprefixed_take_numbers &&
                !scan.quantity_at(m + whitespace_len(text, m))) {
                continue;
            }
            for (const PrefixRun& run : *list) read_prefix_run(run, scan, ask, best);
        }
        if (best) return best;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Match> relative_duration(std::string_view text, const ZonedDateTime& now,
                                       bool prefer_future, Protected shields) {
    return read_duration(text, now, prefer_future, shields, true);
}

std::optional<Match> relative_duration_unsieved(std::string_view text, const ZonedDateTime& now,
                                                bool prefer_future, Protected shields) {
    return read_duration(text, now, prefer_future, shields, false);
}

}  // namespace quorvane_parser::sources
