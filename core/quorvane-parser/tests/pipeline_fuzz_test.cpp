// Random lines through the whole parse, with shortcuts, kind words and
// category names in play: no line may crash it, and every token lies on
// character boundaries inside the line and holds the line's text there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorvane_parser/annotator.hpp"
#include "quorvane_parser/pipeline.hpp"
#include "quorvane_support/utf8.hpp"

namespace {

namespace utf8 = quorvane_support::utf8;
namespace pipeline = quorvane_parser::pipeline;
using quorvane_parser::types::EntryKind;
using quorvane_parser::types::KeywordSet;
using quorvane_parser::types::ParseConfig;

// Words that steer random lines into every stage: shortcuts, kind words,
// category names, sources, month phrases, weekends, holidays and times.
const std::vector<std::string> kFragments{
    "r", "w", "remind me to", "todo", "work", "work trips", "\"", "\u201C", "\u201D", "tomorrow", "at 5pm",
    "on Friday", "next week", "in 3 days", "early March", "mi-mars", "end of the month", "this weekend",
    "週末に", "christmas", "noël", "Jean-Noël", "new year's eve", "3/4", "March 3", "the 3rd", "2027年3月3日",
    "来週の金曜日", "下周三", "다음 주", "3시 반", "mañana", "fin de mes", "nächste Woche", "в пятницу",
    "\uFF15pm", "half past three", "e\u0301", "\u00A0", "\u3000", "\u2010", "-", "\U0001F600", "ß", "İ",
};

std::string random_line(std::mt19937& rng) {
    static const std::u32string kChars =
        U"abcxyzRW0123456789 \t.,:;/-'\"()#!?_éñüç日月年時点分半시분반일월요一二三下上周週来先曜の"
        U"пятницуВ\u0301\u3099\u1100\u1161\uFF19\u00AD\u200B";
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick_char(0, kChars.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_fragment(0, kFragments.size() - 1);
    std::uniform_int_distribution<int> coin(0, 2);
    std::string line;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        if (coin(rng) == 0) {
            utf8::append(line, kChars[pick_char(rng)]);
        } else {
            line += kFragments[pick_fragment(rng)];
            if (coin(rng) != 0) line.push_back(' ');
        }
    }
    return line;
}

void check_line(const std::string& line, const KeywordSet& keywords, const ParseConfig& config) {
    const auto r = pipeline::parse(line, keywords, config);
    for (const auto& t : r.tokens) {
        ASSERT_LT(t.start, t.end) << line;
        ASSERT_LE(t.end, line.size()) << line;
        ASSERT_TRUE(utf8::is_boundary(line, t.start) && utf8::is_boundary(line, t.end)) << line;
        ASSERT_EQ(t.text, line.substr(t.start, t.end - t.start)) << line;
    }
    ASSERT_TRUE(utf8::is_valid(r.message)) << line;
    if (r.stripped_text) {
        ASSERT_TRUE(line.ends_with(*r.stripped_text)) << line;
    }
    ASSERT_FALSE(r.has_time && !r.due) << line;
}

TEST(PipelineFuzz, random_lines_never_crash_and_tokens_stay_on_boundaries) {
    auto config = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    ASSERT_TRUE(config);
    KeywordSet keywords;
    keywords.add_type_shortcut("r", EntryKind::Reminder);
    keywords.category_shortcuts["w"] = "cat-work";
    keywords.category_names["work"] = "cat-work";
    keywords.category_names["work trips"] = "cat-trips";

    std::mt19937 rng(20260715);
    for (int i = 0; i < 3000; ++i) {
        config->honor_quote_shields = i % 3 != 0;
        check_line(random_line(rng), keywords, *config);
    }
}

TEST(PipelineFuzz, annotated_random_notes_keep_every_byte_of_the_note) {
    // Removing the inserted " (= Day, Mon D, YYYY)" marks gives the note back.
    auto config = ParseConfig::at("2000-01-01T00:00:00", "UTC");
    ASSERT_TRUE(config);
    const auto written = *ParseConfig::at("2026-07-09T10:00:00", "UTC");
    std::mt19937 rng(709);
    for (int i = 0; i < 800; ++i) {
        const std::string note = random_line(rng);
        const auto due = i % 2 ? std::optional(written.now) : std::nullopt;
        std::string out = quorvane_parser::annotator::annotate(note, written.now, due, *config);
        ASSERT_TRUE(utf8::is_valid(out)) << note;
        for (std::size_t at; (at = out.find(" (= ")) != std::string::npos;) {
            const std::size_t close = out.find(')', at);
            ASSERT_NE(close, std::string::npos) << note;
            ASSERT_TRUE(close - at == 20 || close - at == 21) << note;  // " (= Fri, Jul 3, 2026"
            out.erase(at, close - at + 1);
        }
        ASSERT_EQ(out, note) << note;
    }
}

}  // namespace
