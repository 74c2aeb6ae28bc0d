// Writes the generated part of the parser's CLDR word tables (months,
// weekdays, spelled numbers, relative weekdays, relative-time patterns) as
// C++ source, from the unpacked npm packages cldr-core, cldr-dates-full,
// cldr-numbers-full and cldr-rbnf of one release.
//
//   quorvane-cldr-tables CLDR_DIR VERSION > core/quorvane-parser/src/cldr_generated.cpp
//
// CLDR_DIR holds one folder per package (cldr-dates-full/, cldr-rbnf/, ...).
// Spelled numbers come from evaluating each language's public spell-out rule
// sets for 1..31 with ICU's rule-based formatter fed CLDR's own rule text, so
// the forms follow the pinned release rather than the ICU on this machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/parseerr.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include "ask_display.hpp"

namespace {

using nlohmann::json;

const char* const kLangs[] = {"en", "es", "pt", "fr", "de", "ru", "ko", "zh", "ja"};
const char* const kLangNames[] = {"En", "Es", "Pt", "Fr", "De", "Ru", "Ko", "Zh", "Ja"};
constexpr int kLangCount = 9;

std::string g_root;

json load(const std::string& path) {
    std::ifstream in(g_root + "/" + path);
    if (!in) {
        std::cerr << "cannot read " << g_root << "/" << path << "\n";
        std::exit(1);
    }
    return json::parse(in);
}

std::string read_text(const std::string& path) {
    std::ifstream in(g_root + "/" + path);
    if (!in) {
        std::cerr << "cannot read " << g_root << "/" << path << "\n";
        std::exit(1);
    }
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Full lower-case mapping in the root locale, the form every key is kept in.
std::string lower(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::size_t scalar_count(const std::string& text) {
    return std::size_t(icu::UnicodeString::fromUTF8(text).countChar32());
}

// Soft hyphens mark syllable breaks in rule output; they are no part of a word.
std::string strip_soft_hyphens(std::string text) {
    const std::string soft = "\xC2\xAD";
    for (std::size_t at; (at = text.find(soft)) != std::string::npos;) text.erase(at, soft.size());
    return text;
}

// A list of (key, value) rows: keys unique (the first value seen, or the
// smallest when `keep_smallest`), sorted by UTF-8 bytes.
template <class V>
struct Rows {
    std::map<std::string, V> rows;  // std::string orders by unsigned bytes
    bool keep_smallest = false;
    void add(const std::string& key, V value) {
        if (key.empty()) return;
        auto [it, inserted] = rows.emplace(key, value);
        if (!inserted && keep_smallest && value < it->second) it->second = value;
    }
};

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

const json& gregorian(const json& doc, const char* lang) {
    return doc["main"][lang]["dates"]["calendars"]["gregorian"];
}

Rows<std::uint8_t> months(const char* lang) {
    const json cal = gregorian(load(std::string("cldr-dates-full/main/") + lang + "/ca-gregorian.json"), lang);
    Rows<std::uint8_t> out;
    // A narrow letter several months share stands for the earliest of them.
    out.keep_smallest = true;
    for (const char* context : {"format", "stand-alone"})
        for (const char* width : {"wide", "abbreviated", "narrow"})
            for (int m = 1; m <= 12; ++m) {
                const std::string word =
                    lower(cal["months"][context][width][std::to_string(m)].get<std::string>());
                // Chinese and Japanese give bare digits as narrow months; a
                // bare number is read by the date grammar, never as a name.
                if (word.find_first_not_of("0123456789") == std::string::npos) continue;
                out.add(word, std::uint8_t(m));
            }
    return out;
}

Rows<std::uint8_t> weekdays(const char* lang) {
    const json cal = gregorian(load(std::string("cldr-dates-full/main/") + lang + "/ca-gregorian.json"), lang);
    static const char* const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    Rows<std::uint8_t> out;
    for (const char* context : {"format", "stand-alone"})
        for (const char* width : {"wide", "abbreviated", "short"})
            for (int d = 0; d < 7; ++d) {
                const std::string word = lower(cal["days"][context][width][days[d]].get<std::string>());
                // One-letter forms are too ambiguous to read as weekdays.
                if (scalar_count(word) >= 2) out.add(word, std::uint8_t(d + 1));
            }
    return out;
}

Rows<std::uint8_t> spelled_numbers(const char* lang) {
    const std::string rules_text = read_text(std::string("cldr-rbnf/rbnf/") + lang + "-SpelloutRules.txt");
    UParseError perr{};
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::UnicodeString::fromUTF8(rules_text), icu::Locale(lang),
                                      perr, status);
    if (U_FAILURE(status)) {
        std::cerr << lang << ": rule text refused (" << u_errorName(status) << ") at line "
                  << perr.line << "\n";
        std::exit(1);
    }
    Rows<std::uint8_t> out;
    out.keep_smallest = true;
    for (int32_t i = 0; i < format.getNumberOfRuleSetNames(); ++i) {
        const icu::UnicodeString name = format.getRuleSetName(i);
        std::string utf8;
        name.toUTF8String(utf8);
        // Numbering-year sets read digits as years; only cardinals and
        // ordinals (every gender, number and case) name days of the month.
        if (utf8.rfind("%spellout-cardinal", 0) != 0 && utf8.rfind("%spellout-ordinal", 0) != 0 &&
            utf8 != "%spellout-numbering")
            continue;
        for (int n = 1; n <= 31; ++n) {
            icu::UnicodeString result;
            UErrorCode st = U_ZERO_ERROR;
            icu::FieldPosition pos;
            format.format(int32_t(n), name, result, pos, st);
            if (U_FAILURE(st)) continue;
            std::string word;
            result.toUTF8String(word);
            out.add(lower(strip_soft_hyphens(word)), std::uint8_t(n));
        }
    }
    return out;
}


std::map<std::string, std::pair<int, int>> relative_weekdays(const char* lang) {
    const json fields = load(std::string("cldr-dates-full/main/") + lang + "/dateFields.json")["main"][lang]["dates"]["fields"];
    static const char* const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    std::map<std::string, std::pair<int, int>> out;
    for (int d = 0; d < 7; ++d)
        for (const auto& [key, offset] : {std::pair{"relative-type--1", -1}, {"relative-type-0", 0}, {"relative-type-1", 1}})
            out.emplace(lower(fields[days[d]][key].get<std::string>()), std::pair{offset, d + 1});
    return out;
}

struct RelativeTime {
    std::string unit, direction, category, pattern;
};

std::vector<RelativeTime> relative_time(const char* lang) {
    const json fields = load(std::string("cldr-dates-full/main/") + lang + "/dateFields.json")["main"][lang]["dates"]["fields"];
    std::vector<RelativeTime> out;
    for (const char* unit : {"day", "hour", "minute", "month", "quarter", "second", "week", "year"})
        for (const char* direction : {"future", "past"}) {
            const json& patterns = fields[unit][std::string("relativeTime-type-") + direction];
            for (const auto& [key, value] : patterns.items()) {
                const std::string prefix = "relativeTimePattern-count-";
                if (key.rfind(prefix, 0) != 0) continue;
                out.push_back({unit, direction, key.substr(prefix.size()), value.get<std::string>()});
            }
        }
    std::sort(out.begin(), out.end(), [](const RelativeTime& a, const RelativeTime& b) {
        return std::tie(a.unit, a.direction, a.category) < std::tie(b.unit, b.direction, b.category);
    });
    return out;
}

template <class V>
void emit_word_table(std::ostream& out, const char* name, const char* type,
                     const std::vector<Rows<V>>& per_lang) {
    for (int l = 0; l < kLangCount; ++l) {
        out << "constexpr Row<" << type << "> " << name << "_" << kLangs[l] << "[] = {\n";
        for (const auto& [key, value] : per_lang[l].rows)
            out << "    {" << quote(key) << ", " << int(value) << "},\n";
        out << "};\n";
    }
    out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--ask-display") return write_ask_display(argv[2], argv[3]);
    if (argc != 3) {
        std::cerr << "usage: quorvane-cldr-tables CLDR_DIR VERSION\n"
                     "       quorvane-cldr-tables --ask-display CLDR_DIR VERSION\n";
        return 2;
    }
    g_root = argv[1];
    const std::string version = argv[2];
    const std::string packaged = load("cldr-dates-full/package.json")["version"].get<std::string>();
    if (packaged != version) {
        std::cerr << "cldr-dates-full is " << packaged << ", not " << version << "\n";
        return 1;
    }

    std::vector<Rows<std::uint8_t>> month_rows, weekday_rows, number_rows;
    std::vector<std::map<std::string, std::pair<int, int>>> relweek_rows;
    std::vector<std::vector<RelativeTime>> reltime_rows;
    for (const char* lang : kLangs) {
        month_rows.push_back(months(lang));
        weekday_rows.push_back(weekdays(lang));
        number_rows.push_back(spelled_numbers(lang));
        relweek_rows.push_back(relative_weekdays(lang));
        reltime_rows.push_back(relative_time(lang));
    }

    std::ostream& out = std::cout;
    out << "// Generated by tools/cldr-tables from CLDR " << version
        << " (npm cldr-dates-full, cldr-rbnf). Do not edit.\n"
        << "// clang-format off\n"
        << "#include \"cldr.hpp\"\n\n"
        << "namespace quorvane_parser::cldr::tables {\n\n"
        << "namespace {\n\n";
    emit_word_table(out, "months", "std::uint8_t", month_rows);
    emit_word_table(out, "weekdays", "std::uint8_t", weekday_rows);
    emit_word_table(out, "spelled_numbers", "std::uint8_t", number_rows);
    for (int l = 0; l < kLangCount; ++l) {
        out << "constexpr Row<RelativeWeekday> relative_weekdays_" << kLangs[l] << "[] = {\n";
        for (const auto& [key, value] : relweek_rows[l])
            out << "    {" << quote(key) << ", {" << value.first << ", " << value.second << "}},\n";
        out << "};\n";
    }
    out << "\n";
    for (int l = 0; l < kLangCount; ++l) {
        out << "constexpr RelativeTimeRow relative_time_" << kLangs[l] << "[] = {\n";
        for (const auto& r : reltime_rows[l])
            out << "    {" << quote(r.unit) << ", " << quote(r.direction) << ", " << quote(r.category)
                << ", " << quote(r.pattern) << "},\n";
        out << "};\n";
    }
    out << "\n}  // namespace\n\n";
    out << "const std::string_view CLDR_VERSION = " << quote(version) << ";\n\n";
    for (const auto& [table, prefix, type] :
         {std::tuple{"MONTHS", "months", "std::uint8_t"}, {"WEEKDAYS", "weekdays", "std::uint8_t"},
          {"SPELLED_NUMBERS", "spelled_numbers", "std::uint8_t"},
          {"RELATIVE_WEEKDAYS", "relative_weekdays", "RelativeWeekday"}}) {
        out << "const WordTable<" << type << "> " << table << " = {{\n";
        for (int l = 0; l < kLangCount; ++l) out << "    " << prefix << "_" << kLangs[l] << ",\n";
        out << "}};\n";
    }
    out << "const std::array<std::span<const RelativeTimeRow>, LANG_COUNT> RELATIVE_TIME = {{\n";
    for (int l = 0; l < kLangCount; ++l) out << "    relative_time_" << kLangs[l] << ",\n";
    out << "}};\n\n}  // namespace quorvane_parser::cldr::tables\n";

    std::cerr << "rows (en es pt fr de ru ko zh ja):\n";
    auto report = [](const char* name, auto sizes) {
        std::cerr << "  " << name;
        std::size_t total = 0;
        for (auto s : sizes) {
            std::cerr << " " << s;
            total += s;
        }
        std::cerr << " = " << total << "\n";
    };
    auto sizes = [](const auto& v) {
        std::vector<std::size_t> s;
        for (const auto& x : v) {
            if constexpr (requires { x.rows; }) s.push_back(x.rows.size());
            else s.push_back(x.size());
        }
        return s;
    };
    report("MONTHS", sizes(month_rows));
    report("WEEKDAYS", sizes(weekday_rows));
    report("SPELLED_NUMBERS", sizes(number_rows));
    report("RELATIVE_WEEKDAYS", sizes(relweek_rows));
    report("RELATIVE_TIME", sizes(reltime_rows));
    (void)kLangNames;
    return 0;
}
