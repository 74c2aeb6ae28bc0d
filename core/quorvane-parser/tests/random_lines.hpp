// Random capture lines for the fuzz tests: a mix of characters from every
// script the parser reads and fragments that steer into its readers, or an
// ASCII punctuation soup.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "quorvane_parser/types.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::testing {

// Fragments that steer random lines into the readers' interesting paths.
inline const std::vector<std::string> kFragments{
    "tomorrow", "at", "5pm", "half past", "three", "quarter to", "mañana", "por la tarde", "Morgen", "um",
    "10.30", "12/5", "3/4", "5.6.", "2026-07-20", "下下周一", "下周三", "来週の金曜日", "明天", "下午",
    "三点半", "3시", "반", "3時間", "后天性", "以外", "next monday", "mon", "segunda", "às", "de", "mayo",
    "1430h", "9h30", "#", "№", "10m", "полтретьего", "пятницу", "'", "\u2019", "\"", "\u00A0", "\u3000",
    "e\u0301", "ß", "İ", "\u0308", "tonight", "o'clock", "uhr", "pm", "am", "in", "March", "2027", "st",
};

inline std::string random_line(std::mt19937& rng, bool punctuation_soup) {
    static const std::u32string kChars =
        U"abcxyzAMPH0123456789 \t\n.,:;/-'\"()[]{}<>#№!?*&%$@^~`|\\+=_"
        U"éñüçàÿŸ日月年時点點分半시분반간間일월요一二十五下上周週来先曜の에는쯤"
        U"пятницуПнВ\u0301\u3099\u1100\u1161\uFF19\uFF1A\u2010\u00AD\U0001F600";
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick_char(0, kChars.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_fragment(0, kFragments.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    std::string line;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        if (punctuation_soup) {
            static const std::string kPunct = " .,:;/-'\"()[]{}<>#!?*&%$@^~`|\\+=_0123456789";
            line.push_back(kPunct[pick_char(rng) % kPunct.size()]);
        } else if (coin(rng) == 0) {
            line += kFragments[pick_fragment(rng)];
            if (coin(rng) != 0) line.push_back(' ');
        } else {
            quorvane_support::utf8::append(line, kChars[pick_char(rng)]);
        }
    }
    return line;
}

// The pipeline fuzz corpus: every fourth line punctuation soup, every fifth
// behind the reminder shortcut of `fuzz_keywords`.
inline std::vector<std::string> pipeline_fuzz_lines(int count = 3000) {
    std::mt19937 rng(715);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = random_line(rng, i % 4 == 3);
        if (i % 5 == 0) line = "r " + line;
        lines.push_back(std::move(line));
    }
    return lines;
}

inline types::KeywordSet fuzz_keywords() {
    types::KeywordSet keywords;
    keywords.add_type_shortcut("r", types::EntryKind::Reminder);
    keywords.category_shortcuts["w"] = "1";
    keywords.category_names["work"] = "1";
    keywords.category_names["明天"] = "2";
    return keywords;
}

}  // namespace quorvane_parser::testing
