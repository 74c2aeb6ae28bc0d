/*
 * Tests a question against the stored phrase tables in three independent ways: as a typed command
 * to create an entry, as a question that is not about notes, and as a question about the notebook
 * itself. The command path matches on a lowercased UTF-32 copy and then cuts the text as typed, so
 * the captured words keep their capitals. The other two paths work on the normalised question and
 * return no part of it. In all three the first hit decides, so the order of the tables and of the
 * kinds settles overlaps.
 */
#include "quorvane_ask/planner/v2_commands.hpp"

#include <array>
#include <string>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/trim.hpp"
#include "planner/v2.hpp"
#include "planner/v2_patterns.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

namespace utf8 = quorvane_support::utf8;
using localization::text::is_white_space;

// One set serves two steps: lead_cut accepts these marks in place of a lead's final space, and
// capture_after strips them from the front of the capture. A mark added here changes both.
bool is_lead_mark(char32_t c) {
    return c == U'-' || c == U':' || c == U'\u2014';
}

// The cut, in scalars, after which the capture starts, when `lead` opens
// `low`. A lead ending in a space also opens a question whose next scalar
// is a dash or a colon in the space's place ("note to self: ...").
std::optional<std::size_t> lead_cut(const std::u32string& low, const std::u32string& lead) {
    const std::size_t n = lead.size();
    // The whole lead is tried first, so a lead typed with its own space takes the longer cut. An
    // empty lead matches here with a cut of 0.
    if (low.size() >= n && low.compare(0, n, lead) == 0) return n;
    // The size test keeps low[n - 1] in range, since a question that ends right where the space
    // would stand has no scalar to look at. For the lead "note " (n = 5) and "note: milk", the
    // first four scalars agree and the fifth is a colon, so the cut is 4.
    if (n > 0 && lead.back() == U' ' && low.size() > n - 1 &&
        low.compare(0, n - 1, lead, 0, n - 1) == 0 && is_lead_mark(low[n - 1])) {
        // The mark stays on the capture's side of the cut, and capture_after removes it: a cut of
        // 4 in "note: milk" leaves ": milk", which ends as "milk".
        return n - 1;
    }
    return std::nullopt;
}

// The result is a view into `typed` and lives only as long as that text. It is empty when nothing
// but white space and marks follows the lead.
std::string_view capture_after(std::string_view typed, std::size_t cut) {
    // The cut counts scalars while the view is indexed in bytes, so it is converted first; used
    // directly it could split a multi-byte character.
    std::string_view rest = typed.substr(utf8::prefix_bytes(typed, cut));
    // White space goes first so that a mark behind it reaches the front, and again last for the
    // space behind the mark: " - milk" becomes "- milk", then " milk", then "milk".
    rest = trim::both_if(rest, is_white_space);
    rest = trim::start_if(rest, is_lead_mark);
    return trim::both_if(rest, is_white_space);
}

}  // namespace

std::optional<plan::TypedCommand> typed_command(std::string_view question) {
    const std::string_view s = trim::start_if(question, is_white_space);
    const std::u32string low = utf8::to_utf32(localization::text::lower(s));
    for (const auto& [language, leads] : v2_phrases().typed_command.leads) {
        const std::array<std::pair<const Rows*, TypedKind>, 3> lists = {
            std::pair{&leads.reminder, TypedKind::Reminder},
            std::pair{&leads.todo, TypedKind::Todo}, std::pair{&leads.note, TypedKind::Note}};
        for (const auto& [rows, kind] : lists) {
            for (const std::string& lead : *rows) {
                const auto cut = lead_cut(low, utf8::to_utf32(lead));
                if (!cut) continue;
                const std::string_view rest = capture_after(s, *cut);
                // A lead with nothing after it does not end the search: a later lead may still
                // leave text to capture. If none does, the question is no command.
                if (!rest.empty()) return plan::TypedCommand{std::string(rest), kind};
            }
        }
    }
    return std::nullopt;
}

// Prefixes are compared byte for byte with the normalised question and are not normalised here, so
// the table must hold them in that same form. No word boundary is checked: a prefix also matches
// when it ends inside a longer word.
bool not_about_notes(std::string_view question) {
    const std::string text = normalize::normalized(question);
    // The view points into `text`, which therefore has to be a named local that outlives the loop.
    // Opening quotes are dropped so that a quoted question still meets its prefix at position 0.
    const std::string_view t = trim::start_if(
        text, [](char32_t c) { return is_white_space(c) || c == U'"' || c == U'\''; });
    for (const auto& [language, prefixes] : v2_phrases().not_about_notes.prefixes) {
        for (const std::string& prefix : prefixes) {
            // substr stops at the end of the text, so a question shorter than the prefix simply
            // compares unequal.
            if (t.substr(0, prefix.size()) == prefix) return true;
        }
    }
    return false;
}

std::optional<NotebookMeasure> notebook(std::string_view question) {
    const std::string q = anchored(question);
    const MeasureMap& patterns = notebook_patterns();
    // The map would iterate by name, with "categories" before "total". This list fixes the
    // precedence instead: a question that fits patterns of both measures counts as Total.
    constexpr std::array<std::pair<std::string_view, NotebookMeasure>, 3> kOrder = {
        std::pair{std::string_view("total"), NotebookMeasure::Total},
        std::pair{std::string_view("categories"), NotebookMeasure::Categories},
        std::pair{std::string_view("started"), NotebookMeasure::Started}};
    for (const auto& [name, measure] : kOrder) {
        const auto list = patterns.find(std::string(name));
        // A measure name absent from the table ends the lookup with no answer, and the measures
        // after it are not tried.
        if (list == patterns.end()) return std::nullopt;
        for (const Regex& row : list->second) {
            if (row.find(q)) return measure;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane_ask::planner::v2
