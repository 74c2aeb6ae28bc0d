/*
 * Turns the planner's English period and due labels into phrases of the answer's language and sets
 * them into scope and empty-result lines. window_label recognises a label by its shape;
 * period_label and due_scope look in row tables of their own first and fall back to the English
 * text when nothing matches. The wording comes from the pack, the month names and the range joiner
 * from the dates tables. The helpers that pick a language column have no case for English, so it
 * has to be dealt with before they are reached.
 */
#include "localization/labels.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "dates/window.hpp"
#include "localization/render.hpp"
#include "localization/text.hpp"
#include "quorvane_ask/dates/label.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask::localization {

namespace {

// English would land in the default and get the Korean text, so callers must rule out
// AskLanguage::En first. A language added to the enum also reads Korean until it has a case here.
const Text& non_english(const NonEnglish& row, AskLanguage language) {
    switch (language) {
        case AskLanguage::Es:
            return row.es;
        case AskLanguage::Pt:
            return row.pt;
        case AskLanguage::Fr:
            return row.fr;
        case AskLanguage::De:
            return row.de;
        case AskLanguage::Ru:
            return row.ru;
        case AskLanguage::Zh:
            return row.zh;
        case AskLanguage::Ja:
            return row.ja;
        default:
            return row.ko;
    }
}

// English would get the Korean pairs, which is why empty_summary asks for joins only when the
// language is not English.
const JoinPairs& joins_of(const Joins& joins, AskLanguage language) {
    switch (language) {
        case AskLanguage::Es:
            return joins.es;
        case AskLanguage::Pt:
            return joins.pt;
        case AskLanguage::Fr:
            return joins.fr;
        case AskLanguage::De:
            return joins.de;
        case AskLanguage::Ru:
            return joins.ru;
        case AskLanguage::Zh:
            return joins.zh;
        case AskLanguage::Ja:
            return joins.ja;
        default:
            return joins.ko;
    }
}

// A whole signed decimal integer: an optional "+" or "-", then digits.
template <class Int>
std::optional<Int> whole_number(std::string_view s, bool allow_minus) {
    // std::from_chars reads a minus but not a plus, so the plus is dropped by hand. That alone
    // would let "+-5" through as -5, hence the check for a minus right after it.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-') return std::nullopt;
    } else if (!s.empty() && s[0] == '-' && !allow_minus) {
        return std::nullopt;
    }
    // Catches empty text, a lone "+" and a doubled sign such as "++5".
    if (s.empty() || s[0] == '+') return std::nullopt;
    Int value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The parse must use up the whole text, so "12x" is refused and not read as 12. A number too
    // large for Int comes back as an error and is refused as well.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Matches the full name exactly as the table spells it, case included. The index is zero-based, so
// "March" is 2 in a table in calendar order; bare_day adds one where it needs the month's number.
std::optional<std::size_t> english_month(std::string_view name) {
    const auto& names = dates::window::months().english_month_names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

std::optional<std::string> counted(std::string_view label, AskLanguage language) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    // "3 days ago" splits into "3", "days" and "ago". Two spaces in a row leave an empty part
    // between them, so the test for exactly three parts fails.
    for (std::size_t space = label.find(' '); space != std::string_view::npos;
         space = label.find(' ', at)) {
        parts.push_back(label.substr(at, space - at));
        at = space + 1;
    }
    parts.push_back(label.substr(at));
    if (parts.size() != 3 || parts[2] != "ago") return std::nullopt;
    const WindowLabels& w = pack().templates.window_label;
    // Only the plural units are read. "1 day ago" finds no form here, so window_label can answer
    // it from a fixed row but not by counting.
    const NonEnglish* form = parts[1] == "days"     ? &w.days_ago
                             : parts[1] == "weeks"  ? &w.weeks_ago
                             : parts[1] == "months" ? &w.months_ago
                                                    : nullptr;
    if (!form) return std::nullopt;
    const auto n = whole_number<std::int64_t>(parts[0], true);
    if (!n) return std::nullopt;
    // The count settles the wording before its digits are filled in. The digits come from the
    // parsed value, so "+3" and "03" both print as "3".
    return render(resolve_counts(non_english(*form, language), {{"n", *n}}),
                  {{"n", std::to_string(*n)}});
}

// One half of a range: a bare day, or a month name in its stand-alone form.
std::optional<std::string> range_half(std::string_view half, AskLanguage language) {
    // The halves go without the on_day and in_month templates that window_label puts around a lone
    // day or month.
    if (auto day = bare_day(half, language)) return day;
    if (const auto month = english_month(half))
        return dates::label::wide_month(language, *month, true);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> bare_day(std::string_view label, AskLanguage language) {
    if (language == AskLanguage::En) return std::nullopt;
    const std::size_t space = label.find(' ');
    // "Jun 12" has its space at index 3, while "June 12" has it at 4 and is refused. The test also
    // proves the label has at least four characters, so substr(4) below cannot throw.
    if (space != 3) return std::nullopt;
    const std::string_view abbreviation = label.substr(0, 3);
    std::optional<std::size_t> month;
    const auto& names = dates::window::months().english_month_names;
    for (std::size_t i = 0; i < names.size() && !month; ++i) {
        if (names[i].compare(0, 3, abbreviation) == 0 && names[i].size() >= 3) month = i;
    }
    if (!month) return std::nullopt;
    const auto day = whole_number<unsigned>(label.substr(4), false);
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    // "Jun 12" gives month index 5, so the template is offered d "12", mm "6" and the month name
    // in its form beside a day, and can use the number or the name.
    return render(non_english(pack().templates.window_label.day, language),
                  {{"d", std::to_string(*day)},
                   {"mm", std::to_string(*month + 1)},
                   {"month", dates::label::wide_month(language, *month, false)}});
}

std::optional<std::string> window_label(std::string_view label, AskLanguage language) {
    if (language == AskLanguage::En) return std::nullopt;
    const WindowLabels& w = pack().templates.window_label;
    // Fixed rows come first, so a row in the pack overrides whatever the forms below would build
    // for the same label.
    if (const auto row = w.rows.find(std::string(label)); row != w.rows.end()) {
        return non_english(row->second, language);
    }
    if (auto n = counted(label, language)) return n;
    if (const auto month = english_month(label)) {
        return render(non_english(w.in_month, language),
                      {{"month", dates::label::wide_month(language, *month, true)}});
    }
    if (const auto day = bare_day(label, language)) {
        return render(non_english(w.on_day, language), {{"day", *day}});
    }
    const std::string& joiner = dates::window::months().label_format.range_joiner;
    // An empty joiner would be found at position 0 and cut off an empty left half, so it counts as
    // not found. The halves are not trimmed: with " – " as joiner, "Jun 12 – Jul 3" is cut at 6
    // into "Jun 12" and "Jul 3", but a bare dash would leave a space that bare_day refuses.
    if (const std::size_t cut = joiner.empty() ? std::string_view::npos : label.find(joiner);
        cut != std::string_view::npos) {
        const auto left = range_half(label.substr(0, cut), language);
        const auto right = range_half(label.substr(cut + joiner.size()), language);
        // Both halves must be readable; otherwise the whole range is refused, so no label comes
        // out half translated.
        if (left && right) return *left + joiner + *right;
    }
    return std::nullopt;
}

std::string period_label(std::string_view label, AskLanguage language) {
    if (language == AskLanguage::En) return std::string(label);
    const LabelRows& rows = pack().period_label.rows;
    // These rows win over the window rows, so a label can have a wording of its own for use inside
    // a sentence.
    if (const auto row = rows.find(std::string(label)); row != rows.end())
        return non_english(row->second, language);
    return window_label(label, language).value_or(std::string(label));
}

std::string due_scope(std::string_view label, AskLanguage language) {
    const LabelRows& rows = pack().due_scope.rows;
    if (const auto row = rows.find(std::string(label)); row != rows.end()) {
        return language == AskLanguage::En ? std::string(label)
                                           : non_english(row->second, language);
    }
    constexpr std::string_view due = "due ";
    // "due Friday" leaves "Friday" for window_label. If that has no answer, the label is returned
    // whole, with its "due " still in front.
    if (language != AskLanguage::En && label.substr(0, due.size()) == due) {
        if (const auto window = window_label(label.substr(due.size()), language)) {
            return text::upper_first(
                render(non_english(pack().templates.window_label.due_scope, language),
                       {{"periodLabel", *window}}));
        }
    }
    return std::string(label);
}

std::string completed_scope(std::string_view label, AskLanguage language) {
    // The template gets the English label and the translated period, and each language's text can
    // use either.
    return render(pack().templates.completed_scope.get(language),
                  {{"label", std::string(label)}, {"periodLabel", period_label(label, language)}});
}

std::string empty_completed(std::string_view label, AskLanguage language) {
    // The capital is set after rendering, so it also reaches a line that opens with the period
    // label.
    return text::upper_first(
        render(pack().templates.empty_completed.get(language),
               {{"label", std::string(label)}, {"periodLabel", period_label(label, language)}}));
}

std::string empty_summary(std::string_view label, AskLanguage language) {
    const std::string period = period_label(label, language);
    const Slots slots = {{"label", std::string(label)}, {"periodLabel", period}};
    const Text& templ = pack().templates.empty_summary.get(language);
    constexpr std::string_view slot = "{periodLabel}";
    const std::size_t cut = templ.find(slot);
    if (cut == Text::npos) return render(templ, slots);
    // Head and tail are rendered apart so that the byte offset where the period begins is known.
    // Any further {periodLabel} in the tail is filled by this same render.
    const std::string head = render(std::string_view(templ).substr(0, cut), slots);
    const std::string tail = render(std::string_view(templ).substr(cut + slot.size()), slots);
    std::string joined = head + period;
    const std::size_t junction = head.size();
    if (language != AskLanguage::En) {
        // Only a contraction across the junction applies: the words of the
        // head and of the label are each left as written.
        for (const auto& [from, to] :
             joins_of(pack().templates.window_label.from_joins, language)) {
            if (from.empty()) continue;
            std::size_t hit = joined.find(from);
            // A hit counts only if it starts before the junction and ends after it. With the head
            // ending in "de " and the period "el viernes", "de el" covers the junction and becomes
            // "del". A hit wholly inside the head moves the search on by one byte; one at or past
            // the junction ends it, since later hits lie further right.
            while (hit != std::string::npos && !(hit < junction && hit + from.size() > junction)) {
                hit = hit >= junction ? std::string::npos : joined.find(from, hit + 1);
            }
            if (hit != std::string::npos) {
                joined.replace(hit, from.size(), to);
                // One contraction at most is made, so the order of the pairs decides when several
                // would fit.
                break;
            }
        }
    }
    return joined + tail;
}

std::string empty_due(std::string_view label, AskLanguage language) {
    const EmptyDue& e = pack().empty_due;
    // Only this exact label has a line of its own. Any other label is put in as given, with no
    // translation here.
    if (label == "overdue") return e.overdue.get(language);
    return render(e.other.get(language), {{"label", std::string(label)}});
}

}  // namespace quorvane_ask::localization
