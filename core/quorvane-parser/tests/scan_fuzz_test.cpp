// Random lines through the normalizer and the grammar scanner: neither may
// crash, and every range they report lies on character boundaries inside
// the text it refers to.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorvane_parser/grammar.hpp"
#include "quorvane_parser/normalize.hpp"
#include "quorvane_support/utf8.hpp"

namespace {

namespace utf8 = quorvane_support::utf8;
namespace grammar = quorvane_parser::grammar;
namespace normalize = quorvane_parser::normalize;

// Fragments that steer random lines into the readers' interesting paths.
const std::vector<std::string> kFragments{
    "tomorrow", "at", "5pm", "half past", "three", "quarter to", "mañana", "por la tarde", "Morgen", "um",
    "10.30", "12/5", "3/4", "5.6.", "2026-07-20", "下下周一", "下周三", "来週の金曜日", "明天", "下午",
    "三点半", "3시", "반", "3時間", "后天性", "以外", "next monday", "mon", "segunda", "às", "de", "mayo",
    "1430h", "9h30", "#", "№", "10m", "полтретьего", "пятницу", "'", "\u2019", "\"", "\u00A0", "\u3000",
    "e\u0301", "ß", "İ", "\u0308", "tonight", "o'clock", "uhr", "pm", "am", "in", "March", "2027", "st",
};

std::string random_line(std::mt19937& rng, bool punctuation_soup) {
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
            utf8::append(line, kChars[pick_char(rng)]);
        }
    }
    return line;
}

void check_line(const std::string& line, const quorvane_parser::types::ParseConfig& config) {
    const auto n = normalize::normalize(line);
    ASSERT_TRUE(utf8::is_valid(n.text)) << line;
    for (const auto& p : n.pieces) {
        ASSERT_LE(p.source_end, line.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(line, p.source_start) && utf8::is_boundary(line, p.source_end)) << line;
        ASSERT_TRUE(utf8::is_boundary(n.text, p.start) && utf8::is_boundary(n.text, p.end)) << line;
    }
    for (const auto& m : grammar::scan(n.text, config)) {
        ASSERT_LT(m.start, m.end) << line;
        ASSERT_LE(m.end, n.text.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(n.text, m.start) && utf8::is_boundary(n.text, m.end)) << line;
        if (const auto r = n.original_range(m.start, m.end)) {
            ASSERT_LE(r->start, r->end) << line;
            ASSERT_LE(r->end, line.size()) << line;
            ASSERT_TRUE(utf8::is_boundary(line, r->start) && utf8::is_boundary(line, r->end)) << line;
        }
    }
    for (const auto& m : grammar::scan(line, config)) {
        ASSERT_TRUE(m.start < m.end && m.end <= line.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(line, m.start) && utf8::is_boundary(line, m.end)) << line;
    }
}

TEST(ScanFuzz, random_lines_never_crash_and_stay_on_boundaries) {
    const auto config = quorvane_parser::types::ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    ASSERT_TRUE(config);
    std::mt19937 rng(20260715);
    for (int i = 0; i < 4000; ++i) check_line(random_line(rng, false), *config);
    for (int i = 0; i < 1500; ++i) check_line(random_line(rng, true), *config);
}

}  // namespace
