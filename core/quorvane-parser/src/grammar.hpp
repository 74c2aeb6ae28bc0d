// The general date and time reader: walks a normalized line from left to
// right and, wherever a date or time may begin, tries relative days,
// relative weekdays, weekday names, day-and-month dates, "in" a month,
// all-numeric dates and clock times in nine languages.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cldr.hpp"
#include "grammar_fold.hpp"
#include "quorvane_parser/calendar.hpp"
#include "quorvane_parser/types.hpp"

namespace quorvane_parser::grammar {

struct DateMatch {
    calendar::ZonedDateTime when;  // 12:00 local on the date when no time was read
    std::size_t start = 0;
    std::size_t end = 0;
    bool has_time = false;
    bool year_given = false;
    bool date_given = false;  // false for a bare time, which means today
};

// Every match in text order, without overlaps. `text` is normalized text.
// Each reader is asked only where the sieve (grammar_sieve.hpp) says it may
// read something.
std::vector<DateMatch> scan(std::string_view text, const types::ParseConfig& config);
// The same matches handed to `take` one by one, in text order, until it
// answers false: a reader that needs the first few of a long line stops
// there, and none is kept that the reader does not keep.
void scan_each(std::string_view text, const types::ParseConfig& config,
               const std::function<bool(DateMatch&&)>& take);

// For the tests that hold the sieve sound: scan asking every reader at every
// position, and, at each position that is not white space, the readers
// that read something there when asked alone and those the sieve asks.
std::vector<DateMatch> scan_asking_every_reader(std::string_view text, const types::ParseConfig& config);
struct ReadersAt {
    std::size_t pos = 0;
    std::uint16_t read = 0;
    std::uint16_t asked = 0;
};
std::vector<ReadersAt> readers_by_position(std::string_view text, const types::ParseConfig& config);

// The languages attested by a word of four or more characters that is a key
// of the month, weekday, relative-day or day-period tables: a mask of
// cldr::tables::lang_bit values. It settles short words read differently by
// several languages ("mar", "mi", "do").
std::uint16_t attest(const FoldedLine& line);

// The greatest character length of a key the probes look for (24).
std::size_t max_key_chars();

// The end of the text, a CJK letter, or anything that is not alphanumeric.
bool boundary_at(std::string_view text, std::size_t pos);
// boundary_at, or a digit right after a word ending in a CJK letter (明天3点).
bool ends_cleanly(std::string_view text, std::size_t end, std::string_view word);
// At most three characters and no CJK letter: "mon", "lu", "пн".
bool is_short_form(std::string_view word);

// A lower-cased look at up to max_key_chars() characters from a position:
// a view into the fold of the line (FoldedLine), made anew at every
// position at the cost of a few look-ups.
struct Window {
    static constexpr std::size_t kMaxChars = 32;

    std::string_view source;
    std::string_view folded_text;
    // ends[k], for k up to folded_text.size(): the offset, counted from
    // `ends_origin` in `source`, just after the character whose fold ends k
    // bytes into the window, or FoldedLine::kNone inside a character's fold;
    // none when every byte is a character folded to one byte, where it is k.
    const std::uint32_t* ends = nullptr;
    std::size_t ends_origin = 0;
    std::size_t char_count = 0;
    bool cut_short = false;     // the character limit ended it before the text's end
    // With no `ends`: the fold keeps the text's offsets, but not always one
    // byte a character, and a character of `source` from `ends_origin` ends
    // before every byte that is no continuation byte.
    bool aligned = false;
    std::size_t first_len = 0;  // bytes of the first character's fold

    std::string_view folded() const { return folded_text; }
    // Where a prefix of `folded` of this many bytes ends in the text, when
    // the prefix is made of whole characters.
    std::optional<std::size_t> whole_prefix_end(std::size_t bytes) const {
        if (bytes > folded_text.size()) return std::nullopt;
        if (!ends) {
            if (aligned && bytes < folded_text.size() &&
                (static_cast<unsigned char>(source[ends_origin + bytes]) & 0xC0) == 0x80) {
                return std::nullopt;
            }
            return ends_origin + bytes;
        }
        if (ends[bytes] == FoldedLine::kNone) return std::nullopt;
        return ends_origin + ends[bytes];
    }
    // The text end of `literal` when the window starts with it as a whole
    // prefix. Inline: the scanner asks it for dozens of literals at every
    // position, and most differ from the window in their first byte.
    std::optional<std::size_t> starts_with(std::string_view literal) const {
        const std::string_view f = folded();
        if (literal.empty() || f.empty() || f[0] != literal[0]) return std::nullopt;
        if (f.substr(0, literal.size()) != literal) return std::nullopt;
        return whole_prefix_end(literal.size());
    }
};

inline Window FoldedLine::window(std::string_view source, std::size_t pos, std::size_t max_chars) const {
    const std::size_t local = pos - origin_;
    if (plain_ && pos >= origin_ && local <= text_.size()) {
        const std::size_t end = std::min(local + max_chars, text_.size());
        Window w;
        w.source = source;
        w.folded_text = std::string_view(folded_).substr(local, end - local);
        w.ends_origin = pos;
        w.char_count = end - local;
        w.cut_short = end < text_.size();
        w.first_len = w.char_count > 0 ? 1 : 0;
        return w;
    }
    if (aligned_ && pos >= origin_ && local <= text_.size()) return aligned_window(source, pos, local, max_chars);
    if (pos < origin_ || local >= at_.size() || at_[local].folded == kNone) {
        return spare_window(source, pos, max_chars);
    }
    const At a = at_[local];
    const std::size_t count = starts_.size() - 1;
    const std::size_t end_ordinal = std::min<std::size_t>(a.ordinal + max_chars, count);
    const std::uint32_t folded_end = at_[starts_[end_ordinal]].folded;
    Window w;
    w.source = source;
    w.folded_text = std::string_view(folded_).substr(a.folded, folded_end - a.folded);
    w.ends = text_at_.data() + a.folded;
    w.ends_origin = origin_;
    w.char_count = end_ordinal - a.ordinal;
    w.cut_short = end_ordinal < count;
    w.first_len = w.char_count > 0 ? at_[starts_[a.ordinal + 1]].folded - a.folded : 0;
    return w;
}

template <class V>
struct Probe {
    std::array<std::pair<cldr::Lang, V>, cldr::tables::LANG_COUNT> hits{};
    std::size_t hit_count = 0;
    std::string_view key;  // a view into the window's folded text
    std::size_t end = 0;

    std::span<const std::pair<cldr::Lang, V>> all() const { return {hits.data(), hit_count}; }
};

// The longest whole prefix of two or more characters that is a key of the
// table in one or more languages and that ends cleanly.
std::optional<Probe<std::uint8_t>> probe_with(const Window& w,
                                              const cldr::tables::WordTable<std::uint8_t>& table);
std::optional<Probe<std::int8_t>> probe_with(const Window& w,
                                             const cldr::tables::WordTable<std::int8_t>& table);
std::optional<Probe<std::string_view>> probe_with(
    const Window& w, const cldr::tables::WordTable<std::string_view>& table);
std::optional<Probe<cldr::tables::RelativeWeekday>> probe_with(
    const Window& w, const cldr::tables::WordTable<cldr::tables::RelativeWeekday>& table);

// English day idioms ("the day after tomorrow"), laid out per language like
// the relative-day table; only English has rows.
extern const cldr::tables::WordTable<std::int8_t> EN_DAY_IDIOMS;

}  // namespace quorvane_parser::grammar
