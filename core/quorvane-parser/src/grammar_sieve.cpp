// The readers' heads: for each reader, the words one of which the folded
// line must begin with at a position for the reader to read anything there.
//
// The readers compare two kinds of text with their words: the window, which
// is the line's fold from the position, and the line as it is (`starts`).
// A word the line begins with at a character start is also a word its fold
// begins with once folded, since the line's characters there are the
// word's. So a word looked for in the line as it is goes in as written and
// folded, one looked for in the window as written, and the sieve is sound
// for either comparison. That holds as well at an offset that is not
// a character start of the line's fold, whose window is folded from there
// on its own, the characters decoded from that offset as the readers see them.

#include "grammar_sieve.hpp"

#include <string>

#include "cldr.hpp"
#include "grammar.hpp"
#include "grammar_entry_words.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::grammar::sieve {

namespace {

// A table's keys as the probes return them: a key of two or more
// characters that is a whole prefix of the window and ends cleanly.
template <class V>
void add_keys(Heads& heads, const cldr::tables::WordTable<V>& table, Readers readers) {
    for (const auto lang : cldr::tables::ALL_LANGS) {
        for (const auto& row : table[static_cast<std::size_t>(lang)]) {
            if (quorvane_support::utf8::scalar_count(row.key) >= 2) heads.add_clean(row.key, readers);
        }
    }
}

Heads build_reader_heads() {
    using namespace cldr::tables;
    Heads heads;
    // A word the readers look for in the line as it is.
    auto add = [&](std::string_view word, Readers readers) {
        heads.add(word, readers);
        heads.add(folded_copy(word), readers);
    };
    // A word the window must begin with, followed by the end of the text or
    // a boundary (ends_cleanly; boundary_at, which literal() asks, is stricter).
    auto add_clean = [&](std::string_view word, Readers readers) { heads.add_clean(word, readers); };

    // relative_day: an English idiom, a word of its own or a relative-day
    // key, each a whole prefix of the window that ends cleanly; nothing
    // else returns a date.
    add_keys(heads, EN_DAY_IDIOMS, kRelativeDay);
    add_keys(heads, RELATIVE_DAYS, kRelativeDay);
    for (const auto& own : entry::kOwnRelativeDays) add_clean(own.word, kRelativeDay);

    // relative_weekday: a lead the line begins with (再, 下, 上, which the
    // Chinese prefixes also begin with), a Japanese or Korean week prefix
    // the line begins with, or a relative-weekday key of the window.
    for (const auto& lead : entry::kWeekLeads) add(lead.text, kRelativeWeekday);
    for (const auto& p : entry::kChineseWeeks) add(p.text, kRelativeWeekday);
    for (const auto& p : entry::kJapaneseWeeks) add(p.text, kRelativeWeekday);
    for (const auto& p : entry::kKoreanWeeks) add(p.text, kRelativeWeekday);
    add_keys(heads, RELATIVE_WEEKDAYS, kRelativeWeekday);

    // weekday_name: a weekday key of the window.
    add_keys(heads, WEEKDAYS, kWeekdayName);

    // other_weekday_word: one of its words at the start of the window, ending cleanly.
    for (const auto& word : entry::kOtherWeekdays) add_clean(word.text, kOtherWeekday);

    // portuguese_weekday: "próxima" before the weekday (a literal: a
    // boundary after it), or the weekday itself ending cleanly, at the start
    // of the window (the scanner asks only at a position that is not white
    // space, where the reader skips none).
    for (const auto word : entry::kPortugueseNext) add_clean(word, kPortugueseWeekday);
    for (const auto& word : entry::kPortugueseWeekdays) add_clean(word.text, kPortugueseWeekday);

    // day_and_month: a day number first (ASCII digits, or Chinese numerals
    // the line begins with), or else a month key of the window.
    heads.add_digits(kDayAndMonth);
    for (const char32_t numeral : entry::kDayNumerals) add(quorvane_support::utf8::encode(numeral), kDayAndMonth);
    add_keys(heads, MONTHS, kDayAndMonth);

    // english_month: a month key of the window, before the word before it is read.
    add_keys(heads, MONTHS, kEnglishMonth);

    // numeric_date: ASCII digits the line begins with.
    heads.add_digits(kNumericDate);

    // A time alone: a lead word ("this", a literal), an early day period
    // ending cleanly or a day-period key of the window, or a clock's digits.
    for (const auto word : entry::kTimeLeads) add_clean(word, kTime);
    for (const auto& early : entry::kEarlyPeriods) add_clean(early.word, kTime);
    add_keys(heads, DAY_PERIODS, kTime);
    heads.add_digits(kTime);
    heads.freeze();
    return heads;
}

}  // namespace

Heads::Heads() : nodes_(1), building_(1) {}

Heads::Node& Heads::node_for(std::string_view phrase) {
    auto fresh = [&] {
        nodes_.emplace_back();
        building_.emplace_back();
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    };
    std::uint32_t& first = root_[static_cast<unsigned char>(phrase[0])];
    if (first == 0) first = fresh();
    std::uint32_t node = first;
    for (std::size_t i = 1; i < phrase.size(); ++i) {
        const auto byte = static_cast<unsigned char>(phrase[i]);
        std::uint32_t next = 0;
        for (const auto& [b, target] : building_[node]) {
            if (b == byte) next = target;
        }
        if (next == 0) {
            next = fresh();
            building_[node].emplace_back(byte, next);
        }
        node = next;
    }
    return nodes_[node];
}

void Heads::freeze() {
    for (std::size_t node = 0; node < nodes_.size(); ++node) {
        nodes_[node].first_edge = static_cast<std::uint32_t>(edge_bytes_.size());
        nodes_[node].edge_count = static_cast<std::uint32_t>(building_[node].size());
        for (const auto& [byte, target] : building_[node]) {
            edge_bytes_.push_back(byte);
            edge_targets_.push_back(target);
        }
    }
    building_.clear();
    building_.shrink_to_fit();
}

void Heads::add(std::string_view phrase, Readers readers) {
    if (!phrase.empty()) node_for(phrase).ends |= readers;
}

void Heads::add_clean(std::string_view phrase, Readers readers) {
    if (!phrase.empty()) node_for(phrase).clean_ends |= readers;
}

Readers Heads::at(const Window& w) const {
    const std::string_view f = w.folded();
    if (f.empty()) return 0;
    const unsigned char first = static_cast<unsigned char>(f[0]);
    Readers found = (first >= '0' && first <= '9') ? digit_readers_ : 0;
    std::uint32_t node = root_[first];
    for (std::size_t i = 1; node != 0; ++i) {
        const Node& n = nodes_[node];
        found |= n.ends;
        if (n.clean_ends & ~found) {
            const auto end = w.whole_prefix_end(i);
            if (end && ends_cleanly(w.source, *end, f.substr(0, i))) found |= n.clean_ends;
        }
        if (i == f.size()) {
            if (w.cut_short && n.edge_count > 0) return kAllReaders;
            break;
        }
        node = child(node, static_cast<unsigned char>(f[i]));
    }
    return found;
}

const Heads& reader_heads() {
    static const Heads heads = build_reader_heads();
    return heads;
}

}  // namespace quorvane_parser::grammar::sieve
