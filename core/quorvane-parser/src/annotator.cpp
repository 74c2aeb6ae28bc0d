/*
 * Writes the calendar day behind date phrases into the text, as in "tomorrow (= Thu, Mar 6,
 * 2025)". annotate_scanning collects hits from two sources: the date token the pipeline finds when
 * a due date is given, and a table of fixed phrases in several languages worked out from the day
 * of writing. Both add to one list of claimed byte ranges, so no words are read twice. If the
 * token did not place the due date, a phrase hit may take it over. splice then inserts the notes.
 * The phrase table and its two folded forms are built on first use and matched by index.
 */
#include "quorvane_parser/annotator.hpp"

#include <algorithm>
#include <array>

#include "phrases.hpp"
#include "quorvane_parser/pipeline.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::annotator {

namespace utf8 = quorvane_support::utf8;
using namespace std::string_view_literals;

namespace {

// Caps only what the pipeline parses; the phrase search below still covers the whole text.
constexpr std::size_t kParsedBytes = 8192;

// Half-open byte offsets into the text, `end` being one past the last byte.
struct Range {
    std::size_t start;
    std::size_t end;
};

// Ranges that merely touch, such as 0..5 and 5..8, do not overlap, so adjacent phrases can both be
// annotated.
bool overlaps(Range a, Range b) { return a.start < b.end && b.start < a.end; }

// Written on Wed, Mar 5, 2025: Days{1} gives Mar 6, Week{5, 1} gives Fri, Mar 14, Week without a
// weekday gives that week's Monday, Mar 10, and a month end gives Mar 31.
std::optional<date::year_month_day> day_of(const Meaning& meaning, date::local_days written) {
    date::local_days day = written;
    if (const auto* d = std::get_if<Days>(&meaning)) {
        day = written + date::days{d->n};
    } else if (const auto* w = std::get_if<Week>(&meaning)) {
        const unsigned index = date::weekday{written}.iso_encoding() - 1;  // Monday 0
        // Stepping back by the index lands on Monday of the written week, so offsets count
        // Monday-based weeks, not seven days from the written day.
        day = written - date::days{index} + date::days{7 * w->offset};
        if (w->weekday) day += date::days{*w->weekday - 1};
    } else {
        const date::year_month_day ymd{written};
        day = date::local_days{ymd.year() / ymd.month() / date::last};
    }
    const date::year_month_day out{day};
    if (!out.ok()) return std::nullopt;
    return out;
}

// Characters after a phrase that make it part of a longer word: 下周末 is
// next weekend, not next week.
bool refused_after(char32_t c) { return c == U'末' || c == U'말' || c == U'程' || c == U'日'; }
// Characters before a month end that name another month (来月末).
bool refused_before_month_end(char32_t c) { return c == U'来' || c == U'先' || c == U'翌'; }

// Compares the table's own spelling, so only these three rows get the check on the character
// before them.
bool is_month_end_word(std::string_view phrase) {
    return phrase == "月末" || phrase == "月底" || phrase == "월말";
}

// Names are English whatever the language of the text. The day must be valid, because its month
// indexes the array directly.
std::string format_day(const date::year_month_day& day) {
    static constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const date::weekday wd{date::sys_days{day}};
    std::string out(kWeekdays[wd.c_encoding()]);
    out += ", ";
    out += kMonths[static_cast<unsigned>(day.month()) - 1];
    out += ' ';
    out += std::to_string(static_cast<unsigned>(day.day()));
    out += ", ";
    out += std::to_string(static_cast<int>(day.year()));
    return out;
}

// Which phrase hit may take the due date when the date token did not: the first in the text, only
// one overlapping the token, or none.
enum class Fallback { Earliest, OverlappingT, None };

}  // namespace

std::vector<GapPhrase> build_gap_phrases() {
    std::vector<GapPhrase> rows;
    auto days = [&](std::string_view p, std::int64_t n) { rows.push_back({std::string(p), Days{n}}); };
    auto week = [&](std::string_view p, std::int64_t off) { rows.push_back({std::string(p), Week{std::nullopt, off}}); };
    auto month_end = [&](std::string_view p) { rows.push_back({std::string(p), MonthEnd{}}); };

    days("day after tomorrow", 2);
    days("tomorrow", 1);
    days("tmrw", 1);
    days("tmr", 1);
    days("tonight", 0);
    days("today", 0);
    days("yesterday", -1);
    days("last night", -1);
    days("明天", 1);
    days("后天", 2);
    days("昨天", -1);
    days("前天", -2);
    days("今天", 0);
    month_end("月底");
    month_end("月末");
    days("明日", 1);
    days("明後日", 2);
    days("昨日", -1);
    days("一昨日", -2);
    days("今日", 0);
    for (const auto& [p, off] : std::initializer_list<std::pair<std::string_view, int>>{
             {"next week", 1},        {"last week", -1},        {"nächste woche", 1},   {"nächsten woche", 1},
             {"letzte woche", -1},    {"letzten woche", -1},    {"semana que viene", 1}, {"próxima semana", 1},
             {"semana pasada", -1},   {"semana que vem", 1},    {"semana passada", -1}, {"semaine prochaine", 1},
             {"semaine dernière", -1}, {"следующей неделе", 1}, {"прошлой неделе", -1}, {"다음 주", 1},
             {"다음주", 1},           {"지난 주", -1},          {"지난주", -1}}) {
        week(p, off);
    }
    for (const auto p : {"fin de mes"sv, "fim do mês"sv, "fin du mois"sv, "ende des monats"sv, "monatsende"sv,
                         "конце месяца"sv, "월말"sv}) {
        month_end(p);
    }

    // Weekdays count from Monday 1 to Sunday 7, as day_of expects; 日 and 天 both mean Sunday.
    static constexpr std::array<std::pair<std::string_view, unsigned>, 8> kZhDays{
        {{"一", 1}, {"二", 2}, {"三", 3}, {"四", 4}, {"五", 5}, {"六", 6}, {"日", 7}, {"天", 7}}};
    static constexpr std::array<std::pair<std::string_view, int>, 6> kZhWeeks{
        {{"下周", 1}, {"下週", 1}, {"下星期", 1}, {"上周", -1}, {"上週", -1}, {"上星期", -1}}};
    for (const auto& [ch, wd] : kZhDays) {
        for (const auto& [prefix, off] : kZhWeeks) {
            rows.push_back({std::string(prefix) + std::string(ch), Week{wd, off}});
        }
    }
    for (const auto& [prefix, off] : kZhWeeks) week(prefix, off);

    static constexpr std::array<std::pair<std::string_view, unsigned>, 7> kJaDays{
        {{"月", 1}, {"火", 2}, {"水", 3}, {"木", 4}, {"金", 5}, {"土", 6}, {"日", 7}}};
    for (const auto& [ch, wd] : kJaDays) {
        // Stopping at 曜 lets one row match both 来週の金曜 and 来週の金曜日; annotate_scanning adds the
        // closing 日.
        const std::string day = std::string(ch) + "曜";
        rows.push_back({"来週の" + day, Week{wd, 1}});
        rows.push_back({"来週" + day, Week{wd, 1}});
        rows.push_back({"先週の" + day, Week{wd, -1}});
        rows.push_back({"先週" + day, Week{wd, -1}});
    }
    week("来週", 1);
    week("先週", -1);

    // Longer phrases must come first, since the search claims ranges in row order: "day after
    // tomorrow" has to claim its words before "tomorrow" is tried, and 一昨日 before 昨日. Length is
    // counted in characters, not bytes, and ties keep the order above.
    std::stable_sort(rows.begin(), rows.end(), [](const GapPhrase& a, const GapPhrase& b) {
        return utf8::scalar_count(a.phrase) > utf8::scalar_count(b.phrase);
    });
    return rows;
}

const std::vector<GapPhrase>& gap_phrases() {
    static const std::vector<GapPhrase> rows = build_gap_phrases();
    return rows;
}

// Entry i belongs to row i of gap_phrases(), so the order must stay the same.
const std::vector<std::vector<std::string>>& gap_phrase_words() {
    static const auto words = [] {
        std::vector<std::vector<std::string>> out;
        for (const auto& row : gap_phrases()) out.push_back(phrases::folded_parts(row.phrase, true));
        return out;
    }();
    return words;
}

namespace {

// Each row's phrase folded once for the repeated searches of a line.
const std::vector<phrases::FoldedPhrase>& gap_phrase_folds() {
    static const auto folds = [] {
        std::vector<phrases::FoldedPhrase> out;
        for (const auto& row : gap_phrases()) out.push_back(phrases::fold_phrase(row.phrase, true));
        return out;
    }();
    return folds;
}

}  // namespace

// Hits may come in any order but must not overlap: `from` has to move only forward, or the
// unsigned `hit.end - from` would wrap.
std::string splice(std::string_view text, std::span<const Hit> hits) {
    if (hits.empty()) return std::string(text);
    std::vector<Hit> sorted(hits.begin(), hits.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
    std::string out;
    // A note with a four-digit year takes at most 22 bytes, 4 for " (= ", 17 for the day and 1 for
    // the bracket, so 24 avoids regrowth.
    out.reserve(text.size() + sorted.size() * 24);
    std::size_t from = 0;
    for (const auto& hit : sorted) {
        out.append(text.substr(from, hit.end - from));
        out += " (= ";
        out += format_day(hit.day);
        out += ')';
        from = hit.end;
    }
    out.append(text.substr(from));
    return out;
}

std::string annotate(std::string_view text, const calendar::ZonedDateTime& written,
                     const std::optional<calendar::ZonedDateTime>& due, const types::ParseConfig& config) {
    return annotate_scanning(text, written, due, config, false);
}

std::string annotate_scanning(std::string_view text, const calendar::ZonedDateTime& written,
                              const std::optional<calendar::ZonedDateTime>& due,
                              const types::ParseConfig& config, bool scanning) {
    // The same instant seen in the configured zone, which can change the day: 23:30 UTC on Mar 5
    // is already Mar 6 in Tokyo, so "tomorrow" then means Mar 7.
    const calendar::ZonedDateTime written_here{written.utc, config.now.zone};
    const date::local_days written_day = written_here.local_day();

    std::vector<Hit> hits;
    std::vector<Range> claimed;
    std::optional<Range> t_range;
    Fallback fallback = Fallback::None;
    std::optional<date::year_month_day> due_day;
    bool due_hit = false;

    if (due) {
        due_day = date::year_month_day{calendar::ZonedDateTime{due->utc, config.now.zone}.local_day()};
        // The cut falls on a character boundary, and as it is a prefix, token offsets in it hold
        // for the full text too.
        const std::size_t cut_len =
            text.size() > kParsedBytes ? utf8::floor_boundary(text, kParsedBytes) : text.size();
        const std::string_view cut = text.substr(0, cut_len);
        types::ParseConfig parse_config = config;
        // Relative words are read from the moment of writing, not from the caller's present.
        parse_config.now = written_here;
        parse_config.suppress_type = true;
        const auto parsed = pipeline::parse_scanning(cut, types::KeywordSet{}, parse_config, scanning);
        const types::ParsedToken* t = nullptr;
        for (const auto& token : parsed.tokens) {
            if (token.role == types::TokenRole::Date) {
                t = &token;
                break;
            }
        }
        // Copied out because `t` points into `parsed`, which ends with this block, while the
        // fallback still needs the range.
        if (t) t_range = Range{t->start, t->end};
        const bool agrees = parsed.due && date::year_month_day{calendar::ZonedDateTime{
                                              parsed.due->utc, config.now.zone}.local_day()} == *due_day;
        // With the whole text parsed, the first date token takes the due day even if this parse
        // arrives at another day.
        if (cut_len == text.size()) {
            if (t) {
                hits.push_back({t->start, t->end, *due_day});
                due_hit = true;
            }
            fallback = Fallback::Earliest;
        } else if (t && t->end == cut_len) {
            fallback = Fallback::OverlappingT;  // the token may go on past the cut
        } else {
            // Text past the cut was not parsed, so the token counts only if the parse of the
            // prefix falls on the due day.
            fallback = Fallback::None;
            if (t && agrees) {
                hits.push_back({t->start, t->end, *due_day});
                due_hit = true;
            }
        }
        // A token that got no hit stays unclaimed, which leaves its words open to the phrase rows
        // and to the OverlappingT fallback.
        if (due_hit) claimed.push_back({hits.back().start, hits.back().end});
    }

    const std::size_t first_phrase_hit = hits.size();
    const auto& rows = gap_phrases();
    const auto& words = gap_phrase_words();
    const auto& folds = gap_phrase_folds();
    // Folded once for the cheap word test that skips rows; when scanning, that test is off and
    // this stays empty.
    const std::string folded = scanning ? std::string() : phrases::folded(text, true);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!scanning && !phrases::may_occur(words[r], folded)) continue;
        const std::string_view phrase = rows[r].phrase;
        for (std::size_t from = 0; from <= text.size();) {
            const auto m = phrases::find_folded(text, folds[r], true, from);
            if (!m) break;
            // The range may grow by 日 below. That must happen before the refusal test, which
            // rejects a following 日 and would drop 来週の金曜日.
            Range range{m->start, m->end};
            from = m->end;
            // 来週の金曜日: a weekday row takes the 曜日 ending in.
            if (phrase.ends_with("曜") && text.substr(range.end).starts_with("日")) range.end += "日"sv.size();
            // A claimed occurrence is passed over, but the same row goes on looking further along
            // the text.
            if (std::any_of(claimed.begin(), claimed.end(), [&](Range c) { return overlaps(c, range); })) continue;
            bool refused = range.end < text.size() && refused_after(utf8::decode(text, range.end).scalar);
            if (!refused && is_month_end_word(phrase) && range.start > 0) {
                // One byte back lies inside the previous character, so the offset is floored to
                // its start: in 来月末 the phrase starts at byte 3, and 2 floors to 0, which decodes
                // as 来.
                refused = refused_before_month_end(
                    utf8::decode(text, utf8::floor_boundary(text, range.start - 1)).scalar);
            }
            const auto day = refused ? std::nullopt : day_of(rows[r].meaning, written_day);
            if (!day) {
                // A refused phrase keeps its words: a shorter row inside it
                // (来週 in 来週の金曜日) must not read them another way.
                claimed.push_back(range);
                continue;
            }
            hits.push_back({range.start, range.end, *day});
            claimed.push_back(range);
            // Each row annotates at most its first accepted occurrence; a later repeat of the
            // phrase gets no note.
            break;
        }
    }

    if (due && !due_hit && fallback != Fallback::None) {
        std::optional<std::size_t> chosen;
        for (std::size_t i = first_phrase_hit; i < hits.size(); ++i) {
            if (fallback == Fallback::OverlappingT &&
                !(t_range && overlaps(*t_range, Range{hits[i].start, hits[i].end}))) {
                continue;
            }
            // Hits stand in row order, not text order, so the smallest start is searched for: in
            // "today or day after tomorrow" the longer phrase was added first, yet "today" is
            // chosen.
            if (!chosen || hits[i].start < hits[*chosen].start) chosen = i;
        }
        // Only the day is replaced, so the phrase shows the due date instead of its own reading.
        // With no candidate, the due date is not shown.
        if (chosen) hits[*chosen].day = *due_day;
    }
    return splice(text, hits);
}

}  // namespace quorvane_parser::annotator
