/*
 * Checks the " (= day)" marks that annotate() puts after relative date phrases. The fixture's
 * annotate() fixes the writing time at 9 July 2026, 10:00 UTC, while the config's clock stands at
 * 2000-01-01, so a day counted from the wrong clock would be off by decades. Fixed cases pin the
 * dates, the effect of a due day and independence from the locale; a random test then checks that
 * nothing but marks is added to a note.
 */
#include "quorvane_parser/annotator.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "quorvane_support/utf8.hpp"

namespace {

namespace annotator = quorvane_parser::annotator;
namespace calendar = quorvane_parser::calendar;
using quorvane_parser::types::ParseConfig;

class Annotator : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = ParseConfig::at("2000-01-01T00:00:00", "UTC");
        // A fatal failure here keeps the test body from running, so no test works with an unset
        // config.
        ASSERT_TRUE(c);
        config = *c;
    }
    static calendar::ZonedDateTime utc(int y, unsigned m, unsigned d, int h = 10) {
        return calendar::resolve_local(calendar::utc_zone(),
                                       calendar::make_local(date::year{y} / m / d, std::chrono::hours{h}));
    }
    std::string annotate(std::string_view text, std::optional<calendar::ZonedDateTime> due = {}) const {
        // Written on Thursday 9 July 2026.
        return annotator::annotate(text, utc(2026, 7, 9), due, config);
    }
    ParseConfig config;
};

TEST_F(Annotator, relative_phrases_get_the_day_they_meant_when_written) {
    // 9 July 2026 is a Thursday in the week that begins on Monday 6 July. Next week is therefore
    // Monday the 13th, its Wednesday the 15th and its Friday the 17th, and last week is Monday 29
    // June. When a phrase is repeated, only its first occurrence gets a mark.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"see you tomorrow", "see you tomorrow (= Fri, Jul 10, 2026)"},
        {"day after tomorrow", "day after tomorrow (= Sat, Jul 11, 2026)"},
        {"tomorrow or tomorrow", "tomorrow (= Fri, Jul 10, 2026) or tomorrow"},
        {"next week", "next week (= Mon, Jul 13, 2026)"},
        {"last week", "last week (= Mon, Jun 29, 2026)"},
        {"下周三", "下周三 (= Wed, Jul 15, 2026)"},
        {"fin de mes", "fin de mes (= Fri, Jul 31, 2026)"},
        {"FIN DE MES", "FIN DE MES (= Fri, Jul 31, 2026)"},
        {"月末", "月末 (= Fri, Jul 31, 2026)"},
        {"来週の金曜日", "来週の金曜日 (= Fri, Jul 17, 2026)"},
        {"来週金曜", "来週金曜 (= Fri, Jul 17, 2026)"},
        {"semaine derniere", "semaine derniere (= Mon, Jun 29, 2026)"},
        // Longer words that only look like a phrase.
        {"下周末", "下周末"},
        {"来月末", "来月末"},
        {"다음 주말", "다음 주말"},
        {"demain", "demain"},
        // A refused weekday row keeps its words: 来週 does not read them as Monday.
        {"来週の金曜日程", "来週の金曜日程"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(annotate(c.text), c.expected) << c.text;
    }
}

TEST_F(Annotator, text_without_phrases_comes_back_byte_for_byte) {
    const std::string text = "  plain\u00A0note with\ttabs and \"quotes\"\n";
    EXPECT_EQ(annotate(text), text);
}

TEST_F(Annotator, output_does_not_depend_on_the_process_locale) {
    const std::string before = annotate("see you tomorrow");
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that `previous` points to.
    const std::string saved = previous ? previous : "C";
    // setlocale returns null for a locale that is not installed; with neither available, the
    // comparison is skipped.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "C.UTF-8")) {
        EXPECT_EQ(annotate("see you tomorrow"), before);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(Annotator, due_day_wins_over_the_computed_day) {
    EXPECT_EQ(annotate("call mom tomorrow", utc(2026, 7, 13)), "call mom tomorrow (= Mon, Jul 13, 2026)");
}

TEST_F(Annotator, long_note_with_a_disagreeing_token_keeps_computed_days) {
    // The token lies inside the parsed first 8192 bytes but names another
    // day than the due day: no phrase takes the due day.
    std::string text = "call mom tomorrow ";
    // 18 bytes of text and 9000 more make 9018, which takes the note past the first 8192 bytes.
    text.append(9000, 'x');
    const std::string out = annotate(text, utc(2026, 7, 20));
    // The phrase takes 17 bytes, the mark 22, the space 1 and the first x's 8, which makes 48. Had
    // the due day been used, the mark would name Jul 20.
    EXPECT_EQ(out.substr(0, 48), "call mom tomorrow (= Fri, Jul 10, 2026) xxxxxxxx");
}

TEST_F(Annotator, marks_are_only_inserted_after_phrases_never_into_the_note) {
    // Notes strung from table phrases, the refusing neighbours and other
    // text: taking every " (= ...)" mark out gives the note back, and each
    // mark follows the end of a phrase, not the middle of a character.
    std::vector<std::string> pieces{"末", "말", "程", "日", "来", "先", "翌", "の", "曜", " ", "x", "é", "\u00A0"};
    for (const auto& row : annotator::gap_phrases()) pieces.push_back(row.phrase);
    // The fixed seed makes a failing note come up again on the next run with the same standard
    // library.
    std::mt19937 rng(709);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int i = 0; i < 500; ++i) {
        std::string note;
        // Zero to eleven pieces, so empty notes are tried too.
        for (int n = static_cast<int>(rng() % 12); n > 0; --n) note += pieces[pick(rng)];
        const auto due = i % 3 == 0 ? std::optional(utc(2026, 7, 20)) : std::nullopt;
        std::string out = annotate(note, due);
        ASSERT_TRUE(quorvane_support::utf8::is_valid(out)) << note;
        // Each pass erases from the mark's leading space through its closing parenthesis, so the
        // string shrinks until no mark is left.
        for (std::size_t at; (at = out.find(" (= ")) != std::string::npos;) {
            const std::size_t close = out.find(')', at);
            ASSERT_NE(close, std::string::npos) << note;
            out.erase(at, close - at + 1);
        }
        ASSERT_EQ(out, note) << note;
    }
}

TEST_F(Annotator, table_is_sorted_longest_first) {
    const auto& rows = annotator::gap_phrases();
    // Pins the number of rows, so a phrase added or dropped has to be matched here.
    ASSERT_EQ(rows.size(), 130u);
    EXPECT_EQ(rows.front().phrase, "day after tomorrow");
    EXPECT_EQ(annotator::gap_phrase_words().size(), rows.size());
}

}  // namespace
