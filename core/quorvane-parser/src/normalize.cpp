#include "normalize.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <unicode/uchar.h>

#include "cldr.hpp"
#include "date_words.hpp"
#include "phrases.hpp"
#include "quorvane_support/utf8.hpp"
#include "text.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::normalize {

namespace utf8 = quorvane_support::utf8;
using namespace std::string_view_literals;

namespace {

// Offsets into a line, or indices of its drafts and words, kept in 32 bits
// unless the line is too long for them. A pasted page has hundreds of
// thousands of drafts, and the memory they take is most of what it costs.
class Offsets {
public:
    // Lower-cased text may run to three times the bytes of its source.
    static constexpr std::size_t kNarrowText = std::numeric_limits<std::uint32_t>::max() / 4;

    void reset(std::size_t text_size) {
        wide_ = text_size > kNarrowText;
        narrow_.clear();
        wide_values_.clear();
    }
    void reserve(std::size_t n) { wide_ ? wide_values_.reserve(n) : narrow_.reserve(n); }
    void push_back(std::size_t v) {
        if (wide_) {
            wide_values_.push_back(v);
        } else {
            narrow_.push_back(static_cast<std::uint32_t>(v));
        }
    }
    // Sets every value to `v`, `n` of them.
    void assign(std::size_t n, std::size_t v) {
        if (wide_) {
            wide_values_.assign(n, v);
        } else {
            narrow_.assign(n, static_cast<std::uint32_t>(v));
        }
    }
    void set(std::size_t i, std::size_t v) {
        if (wide_) {
            wide_values_[i] = v;
        } else {
            narrow_[i] = static_cast<std::uint32_t>(v);
        }
    }
    std::size_t operator[](std::size_t i) const { return wide_ ? wide_values_[i] : narrow_[i]; }
    std::size_t size() const { return wide_ ? wide_values_.size() : narrow_.size(); }
    std::size_t capacity() const { return wide_ ? wide_values_.capacity() : narrow_.capacity(); }

private:
    bool wide_ = false;
    std::vector<std::uint32_t> narrow_;
    std::vector<std::uint64_t> wide_values_;
};

// What a rule wrote in place of a draft's source: its text is held in one
// buffer for all of a line's rewrites.
struct Rewrite {
    std::size_t draft = 0;  // the draft it stands for
    std::size_t text_at = 0;
    std::size_t text_size = 0;
    std::size_t kept = 0;  // one more than the index of its kept ends, 0 for none
};

// Bytes at either end of a rewritten word that the rewrite kept as written:
// CJK words around a clock time in a line without spaces.
struct KeptEnds {
    std::size_t front = 0;
    std::size_t back = 0;
};

// The runs of the source the rules see as one piece each. They tile the
// source, so a draft is only where it starts; what a rule writes is held
// apart, as few drafts are rewritten.
struct Drafts {
    std::string_view text;
    Offsets starts;   // each draft's first byte, then the end of the text
    // In the order made; each rule rewrites from the start of the line on,
    // so they fall into a few runs of ascending drafts: where each run
    // starts, the first at 0 once there is a rewrite.
    std::vector<Rewrite> rewrites;
    std::vector<std::size_t> runs;
    std::string written;  // the rewrites' texts, one after another
    std::vector<KeptEnds> kept;

    std::size_t size() const { return starts.size() - 1; }
    std::size_t start(std::size_t i) const { return starts[i]; }
    std::string_view source(std::size_t i) const { return text.substr(starts[i], starts[i + 1] - starts[i]); }
};

// White space drafts are whole runs of it; every other draft starts with
// something else.
bool is_space_text(std::string_view source) noexcept {
    if (source.empty()) return false;
    if (const auto b = static_cast<unsigned char>(source[0]); b < 0x80) return phrases::is_whitespace(b);
    return phrases::is_whitespace(utf8::decode(source, 0).scalar);
}

bool is_space(const Drafts& drafts, std::size_t i) noexcept { return is_space_text(drafts.source(i)); }

// The rewrite of draft `i`, made when there is none yet. Looked up in each
// run of ascending drafts by bisection; none per draft is kept, as most
// drafts of a line are never rewritten.
Rewrite& rewrite_of(Drafts& drafts, std::size_t i) {
    auto& rewrites = drafts.rewrites;
    if (!rewrites.empty() && rewrites.back().draft == i) return rewrites.back();
    for (std::size_t k = 0; k < drafts.runs.size(); ++k) {
        const auto first = rewrites.begin() + static_cast<std::ptrdiff_t>(drafts.runs[k]);
        const auto last = k + 1 < drafts.runs.size() ? rewrites.begin() + static_cast<std::ptrdiff_t>(drafts.runs[k + 1])
                                                     : rewrites.end();
        // The last run holds nothing past its end, where the new ones go.
        if (last == rewrites.end() && i > rewrites.back().draft) break;
        const auto it = std::partition_point(first, last, [&](const Rewrite& r) { return r.draft < i; });
        if (it != last && it->draft == i) return *it;
    }
    if (rewrites.empty()) {
        // Reserved, not touched: a line cannot have more rewrites than drafts,
        // and growing a pasted page's by doubling copies them again and again.
        rewrites.reserve(drafts.size());
    }
    if (rewrites.empty() || i < rewrites.back().draft) drafts.runs.push_back(rewrites.size());
    rewrites.emplace_back().draft = i;
    return rewrites.back();
}

void replace_text(Drafts& drafts, std::size_t i, std::string_view text) {
    Rewrite& r = rewrite_of(drafts, i);
    r.text_at = drafts.written.size();
    r.text_size = text.size();
    drafts.written += text;
}

void keep_ends(Drafts& drafts, std::size_t i, KeptEnds ends) {
    Rewrite& r = rewrite_of(drafts, i);
    if (r.kept == 0) {
        drafts.kept.push_back(ends);
        r.kept = drafts.kept.size();
    } else {
        drafts.kept[r.kept - 1] = ends;
    }
}

// The lower-cased words, one after another in one buffer.
class LowerWords {
public:
    void reset(std::size_t text_size) {
        text_.clear();
        ends_.reset(text_size);
        ends_.push_back(0);
    }
    void reserve(std::size_t bytes) {
        text_.reserve(bytes);
        ends_.reserve(bytes + 1);  // a word is a byte or more
    }
    // Appends the lower case of `word` and answers it.
    std::string_view append(std::string_view word) {
        const std::size_t at = text_.size();
        detail::full_lower_into(word, text_);  // as types::lower, without a string per word
        ends_.push_back(text_.size());
        return std::string_view(text_).substr(at);
    }
    std::string_view operator[](std::size_t i) const {
        return std::string_view(text_).substr(ends_[i], ends_[i + 1] - ends_[i]);
    }
    std::size_t size() const { return ends_.size() - 1; }

private:
    std::string text_;
    Offsets ends_;  // where each word starts, then the end of the last
};

// The pieces rules look at: every draft that is not white space, word cores
// and punctuation alike, with its lower-cased source text.
struct Words {
    Offsets indices;  // each word's draft
    LowerWords lower;
    // Looked up once per word: rules ask for them again and again.
    std::vector<std::optional<std::uint8_t>> hour;    // clock_hour
    std::vector<std::optional<std::uint8_t>> number;  // a spelled number (at most 31) as phase 3 counts it
};

bool is_letter_or_digit(char32_t c) noexcept { return phrases::is_alphanumeric(c); }

bool all_ascii_digits(std::string_view s) noexcept {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> parse_u32(std::string_view s) noexcept {
    if (!all_ascii_digits(s)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> list) noexcept {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool ends_with(std::string_view s, std::string_view suffix) noexcept {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

unsigned shifted_back(unsigned hour) noexcept { return hour == 1 ? 12 : hour - 1; }

// ---- Phase 1 -----------------------------------------------------------

// Cuts every unit into drafts: white space whole, other units into the run
// of letters and digits and the runs of other characters around it. Each
// draft is handed to `push` as (start, end).
template <class Push>
void for_each_draft(std::string_view text, Push&& push) {
    for (std::size_t at = 0; at < text.size();) {
        const text::Unit unit = text::unit_at(text, at);
        at = unit.end;
        if (unit.is_space) {
            push(unit.start, unit.end);
            continue;
        }
        // Leading run of characters that are neither letters nor digits.
        std::size_t core_start = unit.start;
        while (core_start < unit.end) {
            const auto d = utf8::decode(text, core_start);
            if (is_letter_or_digit(d.scalar)) break;
            core_start += d.length;
        }
        if (core_start == unit.end) {
            push(unit.start, unit.end);
            continue;
        }
        std::size_t core_end = unit.end;
        while (core_end > core_start) {
            const std::size_t prev = utf8::floor_boundary(text, core_end - 1);
            if (is_letter_or_digit(utf8::decode(text, prev).scalar)) break;
            core_end = prev;
        }
        if (core_start > unit.start) push(unit.start, core_start);
        push(core_start, core_end);
        if (core_end < unit.end) push(core_end, unit.end);
    }
}

// The clock hour of a word whose reading as a spelled number is `spelled`:
// digits 1..23, or a number word 1..12.
std::optional<unsigned> hour_from(std::string_view word, std::optional<unsigned> spelled) {
    if (word.empty()) return std::nullopt;
    if (all_ascii_digits(word)) {
        const auto v = parse_u32(word);
        if (!v || *v < 1 || *v > 23) return std::nullopt;
        return *v;
    }
    if (!spelled || *spelled < 1 || *spelled > 12) return std::nullopt;
    return spelled;
}

// A spelled number as phase 3 counts it, given the word's reading.
std::optional<unsigned> number_from(std::string_view lower, std::optional<unsigned> spelled) {
    if (lower == "um") return std::nullopt;  // a preposition far more often than "one"
    if (!spelled || words::has_sense_other_than_number(lower)) return std::nullopt;
    return spelled;
}

// Cuts the drafts and reads the words among them in one walk of the line:
// a pasted page's drafts are many, and every further walk over them reads
// memory the caches no longer hold. Each word gets both readings from one
// spelled-number lookup.
void cut_drafts(std::string_view text, Drafts& drafts, Words& words) {
    drafts.text = text;
    drafts.starts.reset(text.size());
    drafts.rewrites.clear();
    drafts.runs.clear();
    drafts.written.clear();
    drafts.kept.clear();
    words.indices.reset(text.size());
    words.lower.reset(text.size());
    words.hour.clear();
    words.number.clear();
    // Lower case rarely lengthens a word; a line has fewer drafts than bytes.
    // Reserved, not touched: only what the line uses is paid for.
    words.lower.reserve(text.size() + 16);
    drafts.starts.reserve(text.size() + 1);
    words.indices.reserve(text.size());
    words.hour.reserve(text.size());
    words.number.reserve(text.size());
    for_each_draft(text, [&](std::size_t s, std::size_t e) {
        const std::size_t index = drafts.starts.size();
        drafts.starts.push_back(s);
        const std::string_view source = text.substr(s, e - s);
        if (is_space_text(source)) return;
        words.indices.push_back(index);
        const std::string_view w = words.lower.append(source);
        const auto spelled = words::spelled_number(w);
        const auto hour = hour_from(w, spelled);  // at most 23
        words.hour.push_back(hour ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*hour)) : std::nullopt);
        const auto number = number_from(w, spelled);  // from a table of 1..31
        words.number.push_back(number ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*number))
                                      : std::nullopt);
    });
    drafts.starts.push_back(text.size());
}

// ---- Shared readers ------------------------------------------------------

bool is_cjk_numeral(char32_t c) noexcept {
    return std::u32string_view(U"〇一二三四五六七八九十两兩").find(c) != std::u32string_view::npos;
}

bool all_cjk_letters(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size();) {
        const auto d = utf8::decode(s, i);
        if (!phrases::is_cjk_letter(d.scalar)) return false;
        i += d.length;
    }
    return true;
}

struct CjkHour {
    unsigned hour = 0;
    std::string_view lead;   // CJK words written straight before the hour (下午 in 下午三点)
    std::string_view after;  // what follows the hour mark
};

// A word split at its first hour mark. The hour is the whole part before the
// mark or, in scripts written without spaces, the numeral run that ends it:
// 明天下午三点半 reads 三 as the hour after 明天下午, as 3点 would be read.
std::optional<CjkHour> split_at_hour_mark(std::string_view lower_word) {
    const std::string_view word = strip_korean_particle(lower_word);
    std::size_t at = std::string_view::npos;
    std::size_t mark_len = 0;
    for (const auto mark : {"시"sv, "時"sv, "点"sv, "點"sv}) {
        at = word.find(mark);
        if (at != std::string_view::npos) {
            mark_len = mark.size();
            break;
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view before = word.substr(0, at);
    const std::string_view after = word.substr(at + mark_len);
    if (auto h = clock_hour(before)) return CjkHour{*h, {}, after};

    // The numeral run at the end of the part before the mark.
    std::size_t run = before.size();
    while (run > 0) {
        const std::size_t prev = utf8::floor_boundary(before, run - 1);
        const char32_t c = utf8::decode(before, prev).scalar;
        if (!(is_cjk_numeral(c) || (c >= '0' && c <= '9'))) break;
        run = prev;
    }
    if (run == 0 || run == before.size()) return std::nullopt;
    const std::string_view lead = before.substr(0, run);
    if (!all_cjk_letters(lead)) return std::nullopt;
    if (auto h = clock_hour(before.substr(run))) return CjkHour{*h, lead, after};
    return std::nullopt;
}

// Words that, written straight before an hour, show that the numeral is a
// time of day (下午三点) rather than a count (有一点, "a little").
bool ends_with_time_word(std::string_view lead) {
    for (const auto word : {"上午"sv, "下午"sv, "晚上"sv, "早上"sv, "中午"sv, "凌晨"sv, "今天"sv, "明天"sv,
                            "后天"sv, "後天"sv, "午前"sv, "午後"sv, "夕方"sv, "今日"sv, "明日"sv, "오전"sv,
                            "오후"sv, "아침"sv, "저녁"sv, "오늘"sv, "내일"sv}) {
        if (ends_with(lead, word)) return true;
    }
    return false;
}

std::optional<unsigned> minutes_before_mark(std::string_view after);

struct AfterMark {
    unsigned minute = 0;
    std::string_view tail;  // CJK words written straight after the time
};

// What follows an hour mark: nothing, a half hour or minutes. Inside a run of
// CJK letters (明天下午三点半开会) the time may be followed by further words,
// kept as they are; never a duration (3時間, 3시간).
std::optional<AfterMark> read_after_mark(const CjkHour& hour) {
    const std::string_view after = hour.after;
    if (after.empty()) {
        if (!hour.lead.empty() && !ends_with_time_word(hour.lead)) return std::nullopt;
        return AfterMark{0, {}};
    }
    for (const auto half : {"반"sv, "半"sv}) {
        if (after.starts_with(half)) {
            const std::string_view tail = after.substr(half.size());
            if (tail.empty() || all_cjk_letters(tail)) return AfterMark{30, tail};
            return std::nullopt;
        }
    }
    if (after.starts_with("간") || after.starts_with("間")) return std::nullopt;
    for (const auto mark : {"분"sv, "分"sv}) {
        const std::size_t at = after.find(mark);
        if (at == std::string_view::npos) continue;
        const auto minute = minutes_before_mark(after.substr(0, at + mark.size()));
        const std::string_view tail = after.substr(at + mark.size());
        if (minute && (tail.empty() || all_cjk_letters(tail))) return AfterMark{*minute, tail};
        return std::nullopt;
    }
    // 下午三点开会: a whole hour, then other words.
    if (!hour.lead.empty() && ends_with_time_word(hour.lead) && all_cjk_letters(after)) {
        return AfterMark{0, after};
    }
    return std::nullopt;
}

std::optional<unsigned> minutes_before_mark(std::string_view after) {
    for (const auto mark : {"분"sv, "分"sv}) {
        if (!ends_with(after, mark)) continue;
        const std::string_view number = after.substr(0, after.size() - mark.size());
        if (all_ascii_digits(number)) {
            const auto v = parse_u32(number);
            if (v && *v <= 59) return *v;
            return std::nullopt;
        }
        if (const auto v = words::spelled_number(number); v && *v <= 59) return *v;
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- Phase 2 -------------------------------------------------------------

constexpr std::array kDurationWords{
    "in"sv,      "en"sv,     "em"sv,     "for"sv,      "por"sv,     "dans"sv,
    "за"sv,      "after"sv,  "within"sv, "dentro"sv,   "pendant"sv, "durante"sv,
    "während"sv, "innerhalb"sv, "через"sv,
};

std::optional<std::string> four_digit_time(std::string_view w) {
    if (w.size() < 4 || !all_ascii_digits(w.substr(0, 4))) return std::nullopt;
    const std::string_view suffix = w.substr(4);
    if (!suffix.empty() && !one_of(suffix, {"h", "hr", "hrs", "hour", "hours"})) return std::nullopt;
    const unsigned hh = (w[0] - '0') * 10 + (w[1] - '0');
    const unsigned mm = (w[2] - '0') * 10 + (w[3] - '0');
    if (hh > 23 || mm > 59) return std::nullopt;
    const unsigned value = hh * 100 + mm;
    if (suffix.empty() && value >= 1900 && value <= 2099) return std::nullopt;  // a year
    return clock(hh, mm);
}

std::optional<std::string> hour_with_h(std::string_view w, std::string_view previous) {
    const std::size_t h = w.find('h');
    if (h == std::string_view::npos || h == 0) return std::nullopt;
    const auto hours = parse_u32(w.substr(0, h));
    if (!hours) return std::nullopt;
    const std::string_view rest = w.substr(h + 1);
    if (rest.empty()) {
        const bool duration =
            std::find(kDurationWords.begin(), kDurationWords.end(), previous) != kDurationWords.end();
        if (duration || *hours > 23) return std::to_string(*hours) + " hours";
        return clock(*hours, 0);
    }
    if (rest.size() > 2) return std::nullopt;
    const auto minutes = parse_u32(rest);
    if (!minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
    return clock(*hours, *minutes);
}

std::optional<std::string> minutes_or_months(std::string_view w) {
    if (ends_with(w, "mo") && all_ascii_digits(w.substr(0, w.size() - 2))) {
        return std::string(w.substr(0, w.size() - 2)) + " months";
    }
    if (ends_with(w, "m") && all_ascii_digits(w.substr(0, w.size() - 1))) {
        return std::string(w.substr(0, w.size() - 1)) + " minutes";
    }
    return std::nullopt;
}

std::optional<std::string> day_marker(std::string_view w) {
    if (w.size() <= 2 || !(ends_with(w, "am") || ends_with(w, "pm"))) return std::nullopt;
    const std::string_view marker = w.substr(w.size() - 2);
    const std::string_view rest = w.substr(0, w.size() - 2);
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        const auto hours = rest.substr(0, colon);
        const auto minutes = rest.substr(colon + 1);
        if (all_ascii_digits(hours) && all_ascii_digits(minutes)) {
            return std::string(hours) + ":" + std::string(minutes) + " " + std::string(marker);
        }
    }
    if (all_ascii_digits(rest)) return std::string(rest) + " " + std::string(marker);
    return std::nullopt;
}

std::optional<std::string> russian_half_hour(std::string_view w) {
    static constexpr std::string_view kHalf = "пол";
    if (w.size() <= 6 || w.substr(0, kHalf.size()) != kHalf) return std::nullopt;
    const auto h = clock_hour(w.substr(kHalf.size()));
    if (!h || *h < 1 || *h > 12) return std::nullopt;
    return clock(shifted_back(*h), 30);
}

struct CjkClock {
    std::string text;
    std::size_t lead = 0;  // bytes of CJK words kept before the clock
    std::size_t tail = 0;  // and after it
};

std::optional<CjkClock> cjk_hour_mark(std::string_view w) {
    const auto split = split_at_hour_mark(w);
    if (!split) return std::nullopt;
    const auto after = read_after_mark(*split);
    if (!after) return std::nullopt;
    return CjkClock{std::string(split->lead) + clock(split->hour, after->minute) + std::string(after->tail),
                    split->lead.size(), after->tail.size()};
}

// Each single-word rule reads an ASCII digit (the four-digit time, "9h",
// "20m", "5pm") or a mark outside ASCII ("пол", 시, 時, 点, 點): an ASCII word
// without a digit fires none of them.
bool may_fire_single_word_rule(std::string_view lower) noexcept {
    for (const char c : lower) {
        if ((c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

void single_word_rules(Drafts& drafts, const Words& words) {
    for (std::size_t i = 0; i < words.indices.size(); ++i) {
        if (!may_fire_single_word_rule(words.lower[i])) continue;
        const std::size_t at = words.indices[i];
        if (at > 0 && !is_space(drafts, at - 1)) {
            const std::string_view before = drafts.source(at - 1);
            if (ends_with(before, "#") || ends_with(before, "\u2116")) continue;  // #1230, №5
        }
        const std::string_view w = words.lower[i];
        const std::string_view previous = i > 0 ? words.lower[i - 1] : "";
        std::optional<std::string> out = four_digit_time(w);
        if (!out) out = hour_with_h(w, previous);
        if (!out) out = minutes_or_months(w);
        if (!out) out = day_marker(w);
        if (!out) out = russian_half_hour(w);
        if (!out) {
            if (auto cjk = cjk_hour_mark(w)) {
                // Its text is set below, with the other rules' rewrites.
                keep_ends(drafts, at, {cjk->lead, cjk->tail});
                out = std::move(cjk->text);
            }
        }
        if (out) replace_text(drafts, at, *out);
    }
}

// ---- Phase 3 -------------------------------------------------------------

std::optional<unsigned> as_number(std::string_view lower) {
    return number_from(lower, words::spelled_number(lower));
}

bool is_street_word(std::string_view w) {
    static constexpr std::array kStreets{
        "rua"sv,    "rue"sv,      "calle"sv,   "avenida"sv, "avenue"sv, "av"sv,     "av."sv,
        "street"sv, "st"sv,       "st."sv,     "road"sv,    "rd"sv,     "praça"sv,  "praca"sv,
        "plaza"sv,  "platz"sv,    "straße"sv,  "strasse"sv, "str"sv,    "str."sv,   "via"sv,
        "viale"sv,  "piazza"sv,   "улица"sv,   "ул"sv,      "ул."sv,    "проспект"sv, "거리"sv,
        "路"sv,     "街"sv,       "通り"sv,    "boulevard"sv, "blvd"sv, "bulevar"sv, "allee"sv,
        "gasse"sv,  "weg"sv,      "camino"sv,  "carrer"sv,  "largo"sv,  "travessa"sv,
    };
    return std::find(kStreets.begin(), kStreets.end(), w) != kStreets.end();
}

bool starts_upper(std::string_view source) {
    if (source.empty()) return false;
    const char32_t c = utf8::decode(source, 0).scalar;
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return c >= 0xC0 && u_isUUppercase(static_cast<UChar32>(c));
}

bool portuguese_weekday_phrase(const Words& words, std::size_t i) {
    if (!one_of(words.lower[i], {"terca", "terça", "quarta", "quinta", "sexta", "segunda"})) {
        return false;
    }
    if (i + 1 >= words.lower.size()) return false;
    // "às" as well as "à": "segunda às 10" names Monday at ten.
    return one_of(words.lower[i + 1],
                  {"que", "vem", "vêm", "vem.", "passada", "próxima", "proxima", "passado",
                   "feira", "manhã", "manha", "tarde", "noite", "pela", "de", "na", "à", "às"});
}

// A number standing next to a month is a day of the month; inside a street
// name or a capitalised proper name it keeps its spelling.
bool names_a_proper_day(const Drafts& drafts, const Words& words, std::size_t i) {
    const std::size_t n = words.lower.size();
    bool month_near = false;
    for (std::size_t k = i >= 2 ? i - 2 : 0; k < std::min(n, i + 3); ++k) {
        if (k != i && words::is_month_name(words.lower[k])) month_near = true;
    }
    if (!month_near) return false;
    for (std::size_t k = i >= 3 ? i - 3 : 0; k < i; ++k) {
        if (is_street_word(words.lower[k])) return true;
    }
    return i > 0 && starts_upper(drafts.source(words.indices[i]));
}

// The folded first parts of the spelled numbers written in two words
// ("twenty one", "vingt-et-un"): every key's bytes before each of its spaces
// and hyphens, in every language.
const std::unordered_set<std::string_view>& two_word_openers() {
    static const std::unordered_set<std::string_view> openers = [] {
        std::unordered_set<std::string_view> out;
        for (const auto& rows : cldr::tables::SPELLED_NUMBERS) {
            for (const auto& row : rows) {
                for (std::size_t k = 0; k < row.key.size(); ++k) {
                    if (row.key[k] == ' ' || row.key[k] == '-') out.emplace(row.key.substr(0, k));
                }
            }
        }
        return out;
    }();
    return openers;
}

// Whether "w next" or "w-next" may be a spelled number. The lookup folds a
// word scalar by scalar, so the fold of the joined text is the fold of `w`,
// the separator, then the fold of `next`: a key equal to it has the fold of
// `w` before one of its spaces or hyphens. A fold too long for the buffer is
// longer than any key.
bool may_open_two_word_number(std::string_view w) {
    // The fold of a word opening with an ASCII byte other than the
    // apostrophe opens with that byte lower-cased, as the lower-cased word does.
    static const std::array<bool, 128> ascii_firsts = [] {
        std::array<bool, 128> out{};
        for (const auto opener : two_word_openers())
            if (!opener.empty() && static_cast<unsigned char>(opener.front()) < 0x80)
                out[static_cast<unsigned char>(opener.front())] = true;
        return out;
    }();
    if (!w.empty()) {
        if (const auto b = static_cast<unsigned char>(w.front()); b < 0x80 && b != '\'' && !ascii_firsts[b]) return false;
    }
    cldr::FoldedKey folded;
    if (!cldr::fold_key(w, folded)) return false;
    return two_word_openers().contains(folded.view());
}

void empty_through(Drafts& drafts, std::size_t first_draft, std::size_t last_draft) {
    for (std::size_t k = first_draft + 1; k <= last_draft; ++k) replace_text(drafts, k, {});
}

void spelled_numbers(Drafts& drafts, const Words& words) {
    const std::size_t n = words.lower.size();
    for (std::size_t i = 0; i < n;) {
        const std::string_view w = words.lower[i];
        if (i + 1 < n && may_open_two_word_number(w)) {
            const std::string_view next = words.lower[i + 1];
            auto joined_by = [&](char separator) {
                std::string joined(w);
                joined += separator;
                joined += next;
                return joined;
            };
            auto joined = as_number(joined_by(' '));
            if (!joined) joined = as_number(joined_by('-'));
            if (joined) {
                replace_text(drafts, words.indices[i], std::to_string(*joined));
                empty_through(drafts, words.indices[i], words.indices[i + 1]);
                i += 2;
                continue;
            }
        }
        const auto value = words.number[i];
        if (value && i + 1 < n && *value >= 20 && *value % 10 == 0) {
            // "thirty two" is no day of a month: leave both words alone.
            const auto m = words.number[i + 1];
            if (m && *m <= 9 && *value + *m >= 32) {
                i += 2;
                continue;
            }
        }
        if (value && !portuguese_weekday_phrase(words, i) && !names_a_proper_day(drafts, words, i)) {
            replace_text(drafts, words.indices[i], std::to_string(*value));
        }
        ++i;
    }
}

// Over any sequence of lower-cased words with size() and operator[].
template <class Lower>
std::optional<Minutes> spelled_minutes_in(const Lower& lower, std::size_t i) {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 6> kTens{{
        {"ten", 10}, {"fifteen", 15}, {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50},
    }};
    static constexpr std::array<std::string_view, 9> kOnes{
        "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    if (i >= lower.size()) return std::nullopt;
    for (const auto& [word, value] : kTens) {
        if (lower[i] != word) continue;
        if (value > 19 && i + 1 < lower.size()) {
            for (std::size_t k = 0; k < kOnes.size(); ++k) {
                if (lower[i + 1] == kOnes[k]) return Minutes{value + static_cast<unsigned>(k) + 1, i + 1};
            }
        }
        return Minutes{value, i};
    }
    return std::nullopt;
}


// ---- Phase 4 -------------------------------------------------------------

struct FractionRow {
    std::string_view first;
    std::string_view second;  // empty for one-word rows
    unsigned minute;
    bool back;
};

constexpr std::array<FractionRow, 9> kFractionFirst{{
    {"half", "past", 30, false},
    {"quarter", "past", 15, false},
    {"quarter", "to", 45, true},
    {"halb", "", 30, true},
    {"viertel", "nach", 15, false},
    {"viertel", "vor", 45, true},
    {"dreiviertel", "", 45, true},
    {"половина", "", 30, true},
    {"пол", "", 30, true},
}};

struct ConnectorRow {
    std::string_view connector;
    std::string_view fraction;
    unsigned minute;
    bool back;
};

constexpr std::array<ConnectorRow, 10> kHourFirst{{
    {"y", "media", 30, false},
    {"y", "cuarto", 15, false},
    {"menos", "cuarto", 45, true},
    {"e", "meia", 30, false},
    {"e", "quarto", 15, false},
    {"menos", "quarto", 45, true},
    {"et", "demie", 30, false},
    {"et", "demi", 30, false},
    {"et", "quart", 15, false},
    {"moins", "quart", 45, true},
}};

struct Fired {
    std::size_t first = 0;  // word positions replaced
    std::size_t last = 0;
    std::string text;
};

std::optional<Fired> fraction_first(const Words& w, std::size_t i) {
    const std::size_t n = w.lower.size();
    for (const auto& row : kFractionFirst) {
        if (w.lower[i] != row.first) continue;
        std::size_t hour_at = i + 1;
        if (!row.second.empty()) {
            if (hour_at >= n || w.lower[hour_at] != row.second) continue;
            ++hour_at;
        }
        if (hour_at >= n) continue;
        const auto h = w.hour[hour_at];
        if (!h) continue;
        if (spelled_minutes_in(w.lower, hour_at + 1)) return std::nullopt;  // "half past three fifteen"
        return Fired{i, hour_at, clock(row.back ? shifted_back(*h) : *h, row.minute)};
    }
    return std::nullopt;
}

std::optional<Fired> hour_first(const Words& w, std::size_t i) {
    const std::size_t n = w.lower.size();
    const auto h = w.hour[i];
    if (!h || i + 1 >= n) return std::nullopt;
    std::size_t k = i + 1;
    if (one_of(w.lower[k], {"uhr", "hora", "horas", "heure", "heures"})) ++k;
    if (k >= n) return std::nullopt;
    const std::string_view connector = w.lower[k++];
    if (k < n && one_of(w.lower[k], {"une", "una", "uma", "le", "la", "un", "um"})) ++k;
    if (k >= n) return std::nullopt;
    const std::string_view fraction = w.lower[k];
    for (const auto& row : kHourFirst) {
        if (row.connector == connector && row.fraction == fraction) {
            return Fired{i, k, clock(row.back ? shifted_back(*h) : *h, row.minute)};
        }
    }
    return std::nullopt;
}

std::optional<Fired> after_preposition(const Words& w, std::size_t i) {
    if (!one_of(w.lower[i], {"at", "à", "às", "vers", "um"}) || i + 1 >= w.lower.size()) {
        return std::nullopt;
    }
    const std::string_view next = w.lower[i + 1];
    if (next.size() == 5 && next[2] == '.' && all_ascii_digits(next.substr(0, 2)) &&
        all_ascii_digits(next.substr(3))) {
        const unsigned hh = (next[0] - '0') * 10 + (next[1] - '0');
        const unsigned mm = (next[3] - '0') * 10 + (next[4] - '0');
        if (hh <= 23 && mm <= 59) return Fired{i + 1, i + 1, clock(hh, mm)};
    }
    const auto h = w.hour[i + 1];
    if (!h) return std::nullopt;
    const auto m = spelled_minutes_in(w.lower, i + 2);
    if (!m) return std::nullopt;
    return Fired{i + 1, m->last, clock(*h, m->minutes)};
}

std::optional<Fired> spelled_with_marker(const Words& w, std::size_t i) {
    const auto h = w.hour[i];
    if (!h) return std::nullopt;
    const auto m = spelled_minutes_in(w.lower, i + 1);
    if (!m || m->last + 1 >= w.lower.size()) return std::nullopt;
    if (!one_of(w.lower[m->last + 1], {"am", "pm"})) return std::nullopt;
    return Fired{i, m->last, clock(*h, m->minutes)};
}

std::optional<Fired> cjk_half_hour(const Words& w, std::size_t i) {
    if (i + 1 >= w.lower.size() || !one_of(w.lower[i + 1], {"반", "半"})) return std::nullopt;
    // A whole hour, with nothing after its mark, read as such: 半 is the next word.
    const auto split = split_at_hour_mark(w.lower[i]);
    if (!split || !split->after.empty() || !read_after_mark(*split)) return std::nullopt;
    return Fired{i, i + 1, std::string(split->lead) + clock(split->hour, 30)};
}

// The first bytes of the words a clock phrase can open with when its first
// word is no clock hour: the fraction rows' first words and the prepositions.
const std::array<bool, 256>& phrase_openers() {
    static const std::array<bool, 256> openers = [] {
        std::array<bool, 256> out{};
        for (const auto& row : kFractionFirst) out[static_cast<unsigned char>(row.first.front())] = true;
        for (const auto word : {"at"sv, "à"sv, "às"sv, "vers"sv, "um"sv}) out[static_cast<unsigned char>(word.front())] = true;
        return out;
    }();
    return openers;
}

// Whether any clock phrase rule may fire at word i: the hour-first rules
// need a clock hour there, the fraction and preposition rules one of their
// words, the CJK half hour a half-hour mark next.
bool may_open_clock_phrase(const Words& w, std::size_t i) {
    if (w.hour[i]) return true;
    if (!w.lower[i].empty() && phrase_openers()[static_cast<unsigned char>(w.lower[i].front())]) return true;
    return i + 1 < w.lower.size() && one_of(w.lower[i + 1], {"반", "半"});
}

void clock_phrases(Drafts& drafts, const Words& words) {
    for (std::size_t i = 0; i < words.lower.size();) {
        if (!may_open_clock_phrase(words, i)) {
            ++i;
            continue;
        }
        std::optional<Fired> fired = fraction_first(words, i);
        if (!fired) fired = hour_first(words, i);
        if (!fired) fired = after_preposition(words, i);
        if (!fired) fired = spelled_with_marker(words, i);
        if (!fired) fired = cjk_half_hour(words, i);
        if (!fired) {
            ++i;
            continue;
        }
        replace_text(drafts, words.indices[fired->first], fired->text);
        empty_through(drafts, words.indices[fired->first], words.indices[fired->last]);
        i = fired->last + 1;
    }
}

}  // namespace

std::string clock(unsigned hour, unsigned minute) {
    std::string out = std::to_string(hour);
    out.push_back(':');
    if (minute < 10) out.push_back('0');
    out += std::to_string(minute);
    return out;
}

std::optional<unsigned> clock_hour(std::string_view word) {
    if (word.empty() || all_ascii_digits(word)) return hour_from(word, std::nullopt);
    return hour_from(word, words::spelled_number(word));
}


std::optional<Minutes> spelled_minutes(std::span<const std::string> lower, std::size_t i) {
    return spelled_minutes_in(lower, i);
}

std::optional<Minutes> spelled_minutes(std::span<const std::string_view> lower, std::size_t i) {
    return spelled_minutes_in(lower, i);
}

std::string_view strip_korean_particle(std::string_view word) {
    if (word.size() > 6) {
        for (const auto particle : {"에는"sv, "에도"sv, "까지"sv, "부터"sv, "마다"sv}) {
            if (ends_with(word, particle)) return word.substr(0, word.size() - particle.size());
        }
    }
    if (word.size() > 3) {
        for (const auto particle : {"쯤"sv, "엔"sv, "에"sv}) {
            if (ends_with(word, particle)) return word.substr(0, word.size() - particle.size());
        }
    }
    return word;
}

namespace {

// Appends a piece of normalized text made from the source bytes from `at`;
// `rewritten` when its text differs from its source. Text left as written
// joins the piece before it when that too is unchanged and both texts run on
// without a gap: such a run maps back offset by offset whether it is one
// piece or many.
void add_piece(Normalized& out, std::string_view text, std::string_view source, std::size_t at, bool rewritten) {
    const std::size_t start = out.text.size();
    out.text += text;
    if (!rewritten && !text.empty() && !out.pieces.empty()) {
        Piece& last = out.pieces.back();
        if (!last.rewritten && last.start < last.end && last.end == start && last.source_end == at) {
            last.end = out.text.size();
            last.source_end = at + source.size();
            return;
        }
    }
    Piece& piece = out.pieces.emplace_back();
    piece.start = start;
    piece.end = out.text.size();
    piece.rewritten = rewritten;
    piece.source_start = at;
    piece.source_end = at + source.size();
}

void add_rewritten_piece(Normalized& out, std::string_view text, std::string_view source, std::size_t at) {
    add_piece(out, text, source, at, text != source);
}

// A rewritten word whose ends were kept as written becomes up to three
// pieces, so that a match maps back to the words it read: a clock time inside
// a run of CJK letters no longer stretches a date over the whole run. The
// kept ends are checked against both texts, since a later rule may have
// rewritten the word again. The last part is left in `source` (from
// `source_start` on) and `written` for the caller to add.
void split_kept_ends(std::string_view& source, std::size_t& source_start, std::string_view& written, KeptEnds kept,
                     Normalized& out) {
    const std::size_t front = kept.front, back = kept.back;
    const std::string_view text = written;
    if (front + back >= source.size() || front + back >= text.size()) return;
    if (text.substr(0, front) != source.substr(0, front) ||
        text.substr(text.size() - back) != source.substr(source.size() - back)) {
        return;
    }
    if (front > 0) add_rewritten_piece(out, text.substr(0, front), source.substr(0, front), source_start);
    const std::string_view middle = text.substr(front, text.size() - front - back);
    const std::string_view middle_source = source.substr(front, source.size() - front - back);
    std::size_t last = text.size() - back, last_source = source.size() - back;
    if (back > 0) {
        add_rewritten_piece(out, middle, middle_source, source_start + front);
    } else {
        last = front;
        last_source = front;
    }
    source = source.substr(last_source);
    source_start += last_source;
    written = text.substr(last);
}

// The pieces of the drafts in order: each rewritten draft's own, and the run
// of drafts left as written between two of them as one piece, as adding them
// one by one would join them.
void lay_pieces(std::string_view text, const Drafts& drafts, Normalized& out) {
    // A piece per rewritten draft and one per run between, as a rule (kept
    // ends add a few).
    out.pieces.reserve(2 * drafts.rewrites.size() + 1);
    out.text.reserve(text.size() + 16);  // rewrites lengthen a line by a few bytes at most, as a rule
    std::size_t laid = 0;  // source bytes laid so far
    auto lay = [&](const Rewrite& r) {
        std::size_t at = drafts.start(r.draft);
        if (at > laid) {
            const std::string_view run = text.substr(laid, at - laid);
            add_piece(out, run, run, laid, false);
        }
        std::string_view source = drafts.source(r.draft);
        laid = at + source.size();
        std::string_view written = std::string_view(drafts.written).substr(r.text_at, r.text_size);
        if (r.kept != 0) {
            if (const KeptEnds kept = drafts.kept[r.kept - 1]; kept.front + kept.back > 0) {
                split_kept_ends(source, at, written, kept, out);
            }
        }
        add_rewritten_piece(out, written, source, at);
    };
    // In one run the rewrites are in line order already.
    if (drafts.runs.size() <= 1) {
        for (const Rewrite& r : drafts.rewrites) lay(r);
    } else {
        std::vector<std::pair<std::size_t, std::size_t>> order;  // (draft, index)
        order.reserve(drafts.rewrites.size());
        for (std::size_t k = 0; k < drafts.rewrites.size(); ++k) order.emplace_back(drafts.rewrites[k].draft, k);
        std::sort(order.begin(), order.end());
        for (const auto& entry : order) lay(drafts.rewrites[entry.second]);
    }
    if (laid < text.size()) {
        const std::string_view run = text.substr(laid);
        add_piece(out, run, run, laid, false);
    }
}

}  // namespace

Normalized normalize(std::string_view text) {
    // Reused from line to line: their capacity, not their contents, carries over.
    thread_local Drafts drafts;
    thread_local Words words;
    cut_drafts(text, drafts, words);
    single_word_rules(drafts, words);
    spelled_numbers(drafts, words);
    clock_phrases(drafts, words);

    Normalized out;
    lay_pieces(text, drafts, out);
    // A pasted page would otherwise keep its buffers for the rest of the thread.
    constexpr std::size_t kKeptText = 4096;
    if (drafts.starts.capacity() > kKeptText + 1) {
        drafts = {};
        words = {};
    }
    return out;
}

std::optional<Range> Normalized::original_range(std::size_t start, std::size_t end) const {
    std::optional<Range> out;
    auto take = [&](std::size_t s, std::size_t e) {
        if (!out) {
            out = Range{s, e};
        } else {
            out->start = std::min(out->start, s);
            out->end = std::max(out->end, e);
        }
    };
    // Pieces tile the normalized text in order, so both their starts and
    // their ends ascend: the first piece that can touch the range is found by
    // bisection, and the walk stops at the first piece past it. A scan from
    // the front would make mapping every match of a long line quadratic.
    const auto first = std::partition_point(pieces.begin(), pieces.end(),
                                            [&](const Piece& p) { return p.end <= start; });
    if (start < end) {
        for (auto it = first; it != pieces.end() && it->start <= end; ++it) {
            const Piece& p = *it;
            if (p.start == p.end) {
                // Swallowed at the end of a multi-word replacement.
                if (start < p.start && p.start <= end) take(p.source_start, p.source_end);
                continue;
            }
            if (!(p.start < end && start < p.end)) continue;
            // Known from the build: comparing here would read a whole piece,
            // which in a line without spaces is the line, for every match.
            if (!p.rewritten) {
                take(p.source_start + (std::max(start, p.start) - p.start),
                     p.source_start + (std::min(end, p.end) - p.start));
            } else {
                take(p.source_start, p.source_end);
            }
        }
    } else {
        for (auto it = first; it != pieces.end() && it->start <= start; ++it) {
            if (it->start <= start && start < it->end) take(it->source_start, it->source_end);
        }
    }
    return out;
}

}  // namespace quorvane_parser::normalize
