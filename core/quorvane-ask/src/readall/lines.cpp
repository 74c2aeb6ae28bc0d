/*
 * Turns stored notes into single numbered lines for a prompt and estimates how many list items
 * each note holds. A note is cleaned, annotated and given ISO dates first; that one text then
 * feeds both the flattened line and the item count. The count splits the text into rows, strips
 * bullets and judges each row by its punctuation, script and phrase lengths. The result is an
 * estimate of at least one.
 */
#include "quorvane_ask/readall/lines.hpp"

#include <algorithm>
#include <array>

#include "quorvane_ask/composer/note_lines.hpp"
#include "readall/counts.hpp"
#include "readall/numbers.hpp"
#include "readall/scan.hpp"
#include "search/script.hpp"

namespace quorvane_ask::readall::lines {

namespace {

date::year_month_day local_date(quorvane_storage::domain::Timestamp at,
                                const date::time_zone* zone) {
    return date::year_month_day{date::floor<date::days>(zone->to_local(at))};
}

std::string iso(const date::year_month_day& day) {
    return date::format("%Y-%m-%d", day);
}

// The text split at each occurrence of any of `marks`.
std::vector<std::string_view> split_at(std::string_view text,
                                       std::initializer_list<std::string_view> marks) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        bool cut = false;
        for (auto mark : marks) {
            if (text.substr(i, mark.size()) == mark) {
                out.push_back(text.substr(from, i - from));
                i += mark.size();
                from = i;
                cut = true;
                break;
            }
        }
        // Stepping by whole characters keeps a cut from landing inside a multi-byte one.
        if (!cut) i += scan::at(text, i).length;
    }
    // The tail is kept even when empty, so a text without marks gives one piece and callers must
    // drop blanks themselves.
    out.push_back(text.substr(from));
    return out;
}

bool blank(std::string_view text) {
    return scan::trim_start(text).empty();
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = scan::at(text, i);
        if (scan::is_space(c.scalar)) {
            i += c.length;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size()) {
            const auto d = scan::at(text, i);
            if (scan::is_space(d.scalar)) break;
            i += d.length;
        }
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::uint64_t at_least_one(std::size_t n) {
    return std::max<std::uint64_t>(1, n);
}

bool is_bullet_mark(char32_t c) {
    return c == U'*' || c == U'-' || c == 0x00B7 || c == 0x2013 || c == 0x2014;
}

// A separator between two ASCII digits is a thousands mark ("1,500").
bool between_digits(std::string_view text, std::size_t at, std::size_t length) {
    return at > 0 && scan::is_ascii_digit(static_cast<unsigned char>(text[at - 1])) &&
           at + length < text.size() &&
           scan::is_ascii_digit(static_cast<unsigned char>(text[at + length]));
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string out;
    // Every run of whitespace, line breaks included, becomes one space, and none is left at either
    // end.
    for (auto word : words_of(text)) {
        if (!out.empty()) out += ' ';
        out.append(word);
    }
    return out;
}

std::string_view without_bullet(std::string_view text) {
    text = scan::trim_start(text);
    // A run of marks such as "--" goes as a whole, but the loop stops at a space, so "- - x"
    // becomes "- x".
    while (!text.empty()) {
        const auto c = scan::at(text, 0);
        if (!is_bullet_mark(c.scalar)) break;
        text = text.substr(c.length);
    }
    text = scan::trim_start(text);
    std::size_t digits = 0;
    while (digits < text.size() && scan::is_ascii_digit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits >= text.size() || (text[digits] != '.' && text[digits] != ')'))
        return text;
    const std::size_t after = digits + 1;
    // The space after the mark tells a list number from a decimal: "2) milk" gives " milk" with
    // its space, while "2.5 kg" stays whole.
    if (after < text.size() && scan::is_space(scan::at(text, after).scalar))
        return text.substr(after);
    return text;
}

std::vector<std::string> items(std::string_view text) {
    static constexpr std::array<std::string_view, 4> separators = {",", ";", "，", "；"};
    static constexpr std::array<std::string_view, 6> joiners = {"and", "und", "et", "y", "e", "и"};
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t cut = 0;
        for (auto s : separators) {
            // The digit test keeps "1,500" in one piece, while "1, 500" is still cut.
            if (text.substr(i, s.size()) == s && !between_digits(text, i, s.size())) cut = s.size();
        }
        if (cut > 0) {
            parts.push_back(text.substr(from, i - from));
            i += cut;
            from = i;
        } else {
            i += scan::at(text, i).length;
        }
    }
    parts.push_back(text.substr(from));

    std::vector<std::string> out;
    for (auto part : parts) {
        std::string item;
        auto close = [&] {
            if (!item.empty()) out.push_back(std::move(item));
            // A moved-from string has an unspecified value, so it is cleared before the next item
            // is built.
            item.clear();
        };
        for (auto word : words_of(part)) {
            const auto lowered = localization::text::lower(word);
            // Joiners cut only as whole words and in any letter case: "bread, milk And eggs" gives
            // three items, and "sandy" is untouched.
            if (std::find(joiners.begin(), joiners.end(), lowered) != joiners.end()) {
                close();
                continue;
            }
            if (!item.empty()) item += ' ';
            item.append(word);
        }
        close();
    }
    return out;
}

std::uint64_t line_pieces(std::string_view text) {
    // The checks run from the clearest list signs to the weakest, and the first that applies
    // decides. These two marks come before the colons, so such a row is counted whole, heading
    // included.
    if (text.find("・") != std::string_view::npos || text.find("、") != std::string_view::npos) {
        std::size_t kept = 0;
        for (auto piece : split_at(text, {"・", "、"}))
            if (!blank(piece)) ++kept;
        return at_least_one(kept);
    }
    // The text before the colon is a heading and does not count. The full-width colon needs no
    // space after it, unlike the ASCII one below.
    if (const auto colon = text.find("："); colon != std::string_view::npos)
        return at_least_one(items(text.substr(colon + std::string_view("：").size())).size());
    for (std::size_t at = text.find(':'); at != std::string_view::npos;
         at = text.find(':', at + 1)) {
        // The required space passes over colons in times, so "10:30" starts no list.
        if (at + 1 < text.size() && scan::is_space(scan::at(text, at + 1).scalar))
            return at_least_one(items(text.substr(at + 1)).size());
    }
    const auto script = search::script::Script::dominant(text);
    // Without a list mark, a row mainly in these scripts counts as one, because the word limits
    // below depend on spaces.
    if (script == search::script::Script::Han || script == search::script::Script::Kana) return 1;
    const auto found = items(text);
    if (found.size() < 2) return 1;
    if (words_of(found.front()).size() > 6) return 1;
    for (std::size_t i = 1; i < found.size(); ++i)
        if (words_of(found[i]).size() > 4) return 1;
    return found.size();
}

LeanNote LeanNote::of(const quorvane_storage::repository::Entry& entry,
                      const date::time_zone* zone) {
    auto readable = entry;
    // Invalid bytes are replaced in a copy, so the annotator and the patterns work on valid UTF-8
    // and the stored entry is unchanged.
    readable.text = scan::utf8::sanitize(entry.text);
    // The creation time serves as "now" for the annotator, so relative dates are read as of the
    // day of writing.
    const composer::prompt::ZonedDateTime now{entry.createdAt, zone};
    const auto tagged =
        numbers::iso_annotation_tags(composer::prompt::annotated_text(readable, now));

    LeanNote note;
    note.id = entry.id.text();
    note.created = entry.createdAt;
    note.date = local_date(entry.createdAt, zone);
    if (entry.dueDate) note.due = local_date(*entry.dueDate, zone);
    note.pinned = entry.isPinned;
    note.status = entry.kind == quorvane_storage::domain::EntryKind::Todo
                      ? (entry.done ? Status::Done : Status::Open)
                      : Status::NotTodo;
    // Only the line is flattened; the count below needs the line breaks that are still in the
    // tagged text.
    note.line = one_line(tagged);
    std::uint64_t sum = 0;
    for (auto piece : split_at(tagged, {"\n", "•"})) {
        const auto rest = without_bullet(piece);
        // Blank rows are skipped here because the row counter would return one for each of them.
        if (blank(rest)) continue;
        const auto n = line_pieces(rest);
        sum = counts::saturating_add(sum, n);
    }
    // An empty note still counts as one item.
    note.items = at_least_one(sum);
    return note;
}

std::string LeanNote::numbered(std::uint64_t n) const {
    std::string out = "[" + std::to_string(n) + "] " + iso(date);
    if (status == Status::Open) out += " · open";
    if (status == Status::Done) out += " · done";
    if (due) out += " · due " + iso(*due);
    out += " · ";
    out += line;
    return out;
}

std::string serialise(const std::vector<LeanNote>& notes) {
    std::string out;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) out += '\n';
        // Numbers start at one and follow the vector's order, so mapping a number back to its note
        // needs the same order.
        out += notes[i].numbered(i + 1);
    }
    return out;
}

}  // namespace quorvane_ask::readall::lines
