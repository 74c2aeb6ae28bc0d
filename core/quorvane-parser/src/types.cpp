/*
 * Builds the moment a parse runs from out of a wall time and a zone name, looks words up in
 * keyword tables, and cuts the date text out of a line. ParseConfig::at chains parse_local,
 * find_zone and calendar::resolve_local, and a failed step yields nullopt instead of an exception
 * for bad text or an unknown zone. Shortcut lookups lower-case the word they are given, so a table
 * key that is not already lower-cased can't be found.
 */
#include "quorvane_parser/types.hpp"

#include <algorithm>
#include <exception>

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::types {

namespace {

// Reads exactly `n` ASCII digits at `at`.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t n) {
    // Reads without a bounds check, so the caller must know that at + n fits; parse_local tests
    // for 19 bytes before it calls. For "07" the value goes 0, then 0 * 10 + 7 = 7.
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

std::optional<calendar::LocalDateTime> parse_local(std::string_view s) {
    // "YYYY-MM-DDTHH:MM:SS", nothing more and nothing less.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
    const date::year_month_day ymd{date::year{*y}, date::month(unsigned(*mo)),
                                   date::day(unsigned(*d))};
    if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
    return calendar::make_local(ymd, std::chrono::hours{*h}, std::chrono::minutes{*mi},
                                std::chrono::seconds{*se});
}

const date::time_zone* find_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(std::string(name));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::optional<ParseConfig> ParseConfig::at(std::string_view local, std::string_view zone) {
    const auto wall = parse_local(local);
    if (!wall) return std::nullopt;
    const date::time_zone* tz = find_zone(zone);
    if (!tz) return std::nullopt;
    // Only a wall time skipped by a clock change is refused: 2026-03-29T02:30:00 in Europe/Berlin
    // gives nullopt, although resolve_local alone would move it to 03:00. A repeated time passes
    // and is left to resolve_local.
    const auto info = tz->get_info(*wall);
    if (info.result == date::local_info::nonexistent) return std::nullopt;
    ParseConfig config;
    config.now = calendar::resolve_local(tz, *wall);
    return config;
}

std::string lower(std::string_view text) { return detail::full_lower(text); }

void KeywordSet::add_type_shortcut(std::string_view word, EntryKind kind) {
    type_shortcuts.insert_or_assign(lower(word), kind);
}

std::optional<EntryKind> KeywordSet::type_shortcut(std::string_view word) const {
    const auto it = type_shortcuts.find(lower(word));
    if (it == type_shortcuts.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> KeywordSet::category_shortcut(std::string_view word) const {
    const auto it = category_shortcuts.find(lower(word));
    if (it == category_shortcuts.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::string, std::string>> KeywordSet::category_names_longest_first() const {
    std::vector<std::pair<std::string, std::string>> names(category_names.begin(),
                                                           category_names.end());
    // Length counts UTF-8 bytes, not characters. Longest first puts a name ahead of any shorter
    // name that is its prefix, and the tie-break fixes the order of equal lengths.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
        return a.first < b.first;
    });
    return names;
}

std::optional<std::string> ParseResult::date_source_text(std::string_view line) const {
    for (const auto& token : tokens) {
        if (token.role != TokenRole::Date) continue;
        // The offsets are bytes of the line that was parsed. A first date token that does not fit
        // `line` ends the search; later date tokens are not tried.
        if (token.start > token.end || token.end > line.size()) return std::nullopt;
        return std::string(line.substr(token.start, token.end - token.start));
    }
    return std::nullopt;
}

}  // namespace quorvane_parser::types
