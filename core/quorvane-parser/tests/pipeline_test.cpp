#include "quorvane_parser/pipeline.hpp"

#include <gtest/gtest.h>

#include <string>

#include <quorvane_support/utf8.hpp>

#include "pipeline_grammar.hpp"

namespace {

namespace pipeline = quorvane_parser::pipeline;
using quorvane_parser::types::EntryKind;
using quorvane_parser::types::KeywordSet;
using quorvane_parser::types::ParseConfig;
using quorvane_parser::types::ParseResult;
using quorvane_parser::types::TokenRole;

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
        ASSERT_TRUE(c);
        config = *c;
        keywords.add_type_shortcut("r", EntryKind::Reminder);
        keywords.add_type_shortcut("todo", EntryKind::Todo);
        keywords.category_shortcuts["w"] = "cat-work";
        keywords.category_names["work"] = "cat-work";
        keywords.category_names["work trips"] = "cat-trips";
    }
    ParseResult parse(std::string_view line) const { return pipeline::parse(line, keywords, config); }
    static std::string local(const ParseResult& r) {
        if (!r.due) return "none";
        return date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(r.due->local()));
    }
    ParseConfig config;
    KeywordSet keywords;
};

TEST_F(Pipeline, empty_line_is_an_empty_note) {
    const auto r = parse("");
    EXPECT_EQ(r.kind, EntryKind::Note);
    EXPECT_TRUE(r.tokens.empty());
    EXPECT_EQ(r.message, "");
    EXPECT_FALSE(r.stripped_text);
    EXPECT_FALSE(r.due);
    EXPECT_FALSE(r.needs_time_prompt);
}

TEST_F(Pipeline, type_shortcut_is_a_whole_first_word) {
    const auto r = parse("R  buy   milk ");
    EXPECT_EQ(r.kind, EntryKind::Reminder);
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.tokens[0].role, TokenRole::Type);
    EXPECT_EQ(r.tokens[0].start, 0u);
    EXPECT_EQ(r.tokens[0].end, 1u);
    EXPECT_EQ(r.stripped_text, "buy   milk ");
    EXPECT_EQ(r.message, "buy milk");
    EXPECT_TRUE(r.needs_time_prompt);

    const auto colon = parse("r: buy milk");
    EXPECT_EQ(colon.kind, EntryKind::Note);
    EXPECT_FALSE(colon.stripped_text);
}

TEST_F(Pipeline, category_shortcut_comes_first_or_right_after_a_type_shortcut) {
    const auto both = parse("r w call Ann");
    EXPECT_EQ(both.kind, EntryKind::Reminder);
    EXPECT_EQ(both.category_id, "cat-work");
    EXPECT_EQ(both.stripped_text, "call Ann");
    ASSERT_EQ(both.tokens.size(), 2u);
    EXPECT_EQ(both.tokens[1].role, TokenRole::Category);

    const auto swapped = parse("w r call Ann");
    EXPECT_EQ(swapped.category_id, "cat-work");
    EXPECT_EQ(swapped.kind, EntryKind::Note);  // "r" is no kind word
    EXPECT_EQ(swapped.stripped_text, "r call Ann");
}

TEST_F(Pipeline, kind_words_and_category_names_stay_in_the_message) {
    const auto r = parse("Remind me to call Ann");
    EXPECT_EQ(r.kind, EntryKind::Reminder);
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.tokens[0].text, "Remind me to");
    EXPECT_EQ(r.message, "Remind me to call Ann");
    EXPECT_FALSE(r.stripped_text);

    const auto trips = parse("plan work trips");
    EXPECT_EQ(trips.category_id, "cat-trips");
    ASSERT_EQ(trips.tokens.size(), 1u);
    EXPECT_EQ(trips.tokens[0].text, "work trips");

    // Inside quotation marks nothing is taken.
    const auto quoted = parse("note \"remind me\" about \"work\"");
    EXPECT_EQ(quoted.kind, EntryKind::Note);
    EXPECT_FALSE(quoted.category_id);

    auto established = config;
    established.established_kind = true;
    EXPECT_EQ(pipeline::parse("remind me to call", keywords, established).kind, EntryKind::Note);
}

// The text a capture keeps is the stripped text when a shortcut was taken
// off, else the line as typed: kind words and date words are marked, never
// cut out, so the note still reads as it was written and its date follows
// its words when the note is edited later.
TEST_F(Pipeline, the_kept_text_loses_only_a_leading_shortcut_while_kind_and_date_words_are_marked) {
    struct Case {
        const char* line;
        const char* kept;
        const char* type_words;
        const char* date_words;  // empty: no date
        const char* due;
    } cases[] = {
        {"remind me to call mom in 2 minutes", "remind me to call mom in 2 minutes", "remind me to", "in 2 minutes",
         "2026-07-15 09:02"},
        {"Remind me to call Ann", "Remind me to call Ann", "Remind me to", "", "none"},
        {"r call mom in 2 minutes", "call mom in 2 minutes", "r", "in 2 minutes", "2026-07-15 09:02"},
        {"r remind me to call mom in 2 minutes", "remind me to call mom in 2 minutes", "r", "in 2 minutes",
         "2026-07-15 09:02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = parse(c.line);
        EXPECT_EQ(r.kind, EntryKind::Reminder);
        EXPECT_EQ(r.stripped_text.value_or(c.line), c.kept);
        std::string type_words, date_words;
        for (const auto& token : r.tokens) {
            if (token.role == TokenRole::Type) type_words = token.text;
            if (token.role == TokenRole::Date) date_words = token.text;
        }
        EXPECT_EQ(type_words, c.type_words);
        EXPECT_EQ(date_words, c.date_words);
        EXPECT_EQ(local(r), c.due);
    }
}

TEST_F(Pipeline, reminders_without_a_date_ask_for_a_time_and_dated_ones_get_the_default) {
    EXPECT_TRUE(parse("r call Ann").needs_time_prompt);
    EXPECT_FALSE(parse("todo call Ann").needs_time_prompt);

    const auto dated = parse("r call Ann tomorrow");
    EXPECT_EQ(local(dated), "2026-07-16 09:07");
    EXPECT_TRUE(dated.has_time);
    ASSERT_EQ(dated.tokens.size(), 2u);
    EXPECT_EQ(dated.tokens[1].role, TokenRole::Date);
    EXPECT_EQ(dated.tokens[1].text, "tomorrow");
    EXPECT_EQ(dated.tokens[1].start, 11u);
    EXPECT_EQ(dated.date_source_text("r call Ann tomorrow"), "tomorrow");

    const auto note = parse("call Ann tomorrow");
    EXPECT_EQ(local(note), "2026-07-16 12:00");
    EXPECT_FALSE(note.has_time);

    auto unbaked = config;
    unbaked.bake_default_time = false;
    const auto kept = pipeline::parse("r call Ann tomorrow", keywords, unbaked);
    EXPECT_EQ(local(kept), "2026-07-16 12:00");
    EXPECT_FALSE(kept.has_time);

    auto late = config;
    late.reminder_hour = 24;
    const auto out_of_range = pipeline::parse("r call Ann tomorrow", keywords, late);
    EXPECT_EQ(local(out_of_range), "2026-07-16 12:00");
    EXPECT_TRUE(out_of_range.has_time);

    auto no_dates = config;
    no_dates.suppress_date = true;
    const auto suppressed = pipeline::parse("r call Ann tomorrow", keywords, no_dates);
    EXPECT_FALSE(suppressed.due);
    EXPECT_EQ(suppressed.tokens.size(), 1u);
}

TEST_F(Pipeline, grammar_dates_map_back_to_the_line_as_typed) {
    // Fullwidth digits and a spoken clock are rewritten before the scan.
    const std::string line = "todo dentist tomorrow at \uFF15pm";
    const auto r = parse(line);
    EXPECT_EQ(local(r), "2026-07-16 17:00");
    EXPECT_TRUE(r.has_time);
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[1].text, "tomorrow at \uFF15pm");

    const auto half = parse("call half past three");
    EXPECT_EQ(local(half), "2026-07-15 03:30");
    EXPECT_EQ(half.tokens.back().text, "half past three");

    // A year-less date of a to-do lands on its coming occurrence.
    const auto march = parse("todo taxes March 3");
    EXPECT_EQ(local(march), "2027-03-03 09:07");
    // A date inside quotation marks is not a due date.
    EXPECT_FALSE(parse("read \"tomorrow never dies\"").due);
}

TEST_F(Pipeline, every_date_stage_offers_a_date_and_the_earliest_then_longest_wins) {
    // Wednesday 15 July 2026 in Berlin; notes keep the stage's noon.
    struct Case {
        const char* line;
        const char* due;
        const char* token;
    } cases[] = {
        {"trip early March", "2026-03-05 12:00", "early March"},          // anchored month phrase
        {"garden mi-mars", "2026-03-15 12:00", "mi-mars"},
        {"hike this weekend", "2026-07-18 12:00", "this weekend"},        // weekend idiom
        {"週末に掃除", "2026-07-18 12:00", "週末に"},
        {"gifts for christmas", "2026-12-25 12:00", "christmas"},         // holiday
        {"réveillon de noël", "2026-12-24 12:00", "réveillon de noël"},  // the longer name
        // The earlier phrase wins whichever stage found it.
        {"this weekend or christmas", "2026-07-18 12:00", "this weekend"},
        {"christmas or this weekend", "2026-12-25 12:00", "christmas"},
        {"early March or tomorrow", "2026-03-05 12:00", "early March"},
        // A hyphenated first name is no holiday.
        {"call Jean-Noël", "none", ""},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.line);
        EXPECT_EQ(local(r), c.due) << c.line;
        const auto token = r.date_source_text(c.line);
        EXPECT_EQ(token.value_or(""), c.token) << c.line;
    }
    // A to-do looks ahead: the anchored month and the holiday move on a year
    // when they have passed.
    EXPECT_EQ(local(parse("todo taxes early March")).substr(0, 10), "2027-03-05");
    EXPECT_EQ(local(parse("todo call grandma on christmas")).substr(0, 10), "2026-12-25");
}

TEST_F(Pipeline, names_a_day_needs_more_than_two_cased_letters) {
    EXPECT_TRUE(pipeline::names_a_day("Friday,"));
    EXPECT_TRUE(pipeline::names_a_day("TMRW"));
    EXPECT_TRUE(pipeline::names_a_day("明天"));
    EXPECT_FALSE(pipeline::names_a_day("3pm"));
    EXPECT_FALSE(pipeline::names_a_day("on"));
    EXPECT_FALSE(pipeline::names_a_day("call"));
}

}  // namespace

namespace {

class PipelineTimes : public Pipeline {};

TEST_F(PipelineTimes, a_separate_bare_time_joins_a_date_found_without_one) {
    // "end of the month" comes from a date stage without a time of day.
    const auto joined = parse("todo pay rent end of the month at 5pm");
    EXPECT_EQ(local(joined), "2026-07-31 17:00");
    EXPECT_TRUE(joined.has_time);
    EXPECT_EQ(joined.tokens.back().text, "end of the month");

    // The time belongs to the date right after it, which is not the winner.
    const auto other = parse("todo pay rent end of the month at 5pm on Friday");
    EXPECT_EQ(local(other), "2026-07-31 09:07");

    // A word next to the time that names a day keeps it for that day.
    const auto named = parse("todo pay rent end of the month, Friday 5pm");
    EXPECT_EQ(local(named), "2026-07-31 09:07");
}

TEST_F(PipelineTimes, the_grammar_alone_keeps_a_date_without_a_time) {
    // No stage found a date: the scanner's first match counts alone, so a
    // later bare time is not attached.
    const auto r = parse("call Ann tomorrow, then at 5");
    EXPECT_EQ(local(r), "2026-07-16 12:00");
    EXPECT_FALSE(r.has_time);
}

}  // namespace

namespace {

TEST_F(PipelineTimes, spoken_and_local_clock_forms_reach_the_due_date) {
    struct Case {
        const char* line;
        const char* due;
    } cases[] = {
        {"明天下午三点半开会", "2026-07-16 15:30"},
        {"segunda às 10 reunião", "2026-07-20 10:00"},
        {"quarter to one lunch", "2026-07-15 12:45"},
        {"Morgen um 8 Zahnarzt", "2026-07-16 08:00"},
        {"guten Morgen Welt", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(local(parse(c.line)), c.due) << c.line;

    // Read on a Monday, 下周三 is the Wednesday of the following week.
    auto monday = ParseConfig::at("2026-07-13T09:00:00", "Europe/Berlin");
    ASSERT_TRUE(monday);
    EXPECT_EQ(local(pipeline::parse("下周三开会", keywords, *monday)), "2026-07-22 12:00");
}

}  // namespace

namespace {

std::string repeated_to(std::string_view piece, std::size_t size) {
    std::string line;
    while (line.size() + piece.size() <= size) line += piece;
    return line;
}

struct LongLine {
    std::string line;
    std::size_t token_start;
    const char* token;
    const char* due;
};

constexpr std::size_t kMegabyte = 1'000'000;

// A pasted line of a megabyte parses whole (no cut, no cap) and its date maps
// back onto the line as typed, however deep in the line it stands.
class LongLines : public Pipeline {
protected:
    void expect_parsed_whole(const LongLine& c) const {
        const auto r = pipeline::parse(c.line, KeywordSet{}, config);
        ASSERT_EQ(r.tokens.size(), 1u) << c.token;
        EXPECT_EQ(r.tokens[0].role, TokenRole::Date);
        EXPECT_EQ(r.tokens[0].start, c.token_start);
        EXPECT_EQ(r.tokens[0].text, c.token);
        EXPECT_EQ(r.tokens[0].end, c.token_start + r.tokens[0].text.size());
        EXPECT_EQ(local(r), c.due) << c.token;
    }
};

TEST_F(LongLines, a_line_of_a_megabyte_parses_whole) {
    const std::string filler = repeated_to("buy milk, \"Friday\" ", kMegabyte);
    const LongLine cases[] = {
        // Every phrase is a grammar match to be mapped back.
        {repeated_to("tomorrow at 5pm ", kMegabyte), 0, "tomorrow at 5pm", "2026-07-16 17:00"},
        // One date at the very end, through a rewritten clock phrase, after a
        // megabyte of quoted day names that must not count.
        {filler + "tomorrow at half past four", filler.size(), "tomorrow at half past four",
         "2026-07-16 04:30"},
    };
    for (const auto& c : cases) expect_parsed_whole(c);
}

TEST_F(LongLines, a_megabyte_without_spaces_parses_whole) {
    // Written without spaces, the line is one word, and after every CJK
    // letter a date may begin.
    const std::string filler = repeated_to("ab北", kMegabyte);
    const LongLine cases[] = {
        {repeated_to("明天", kMegabyte), 0, "明天", "2026-07-16 12:00"},
        {filler + "明天", filler.size(), "明天", "2026-07-16 12:00"},
    };
    for (const auto& c : cases) expect_parsed_whole(c);
}

}  // namespace

// In scripts written without spaces a clock time sits inside a run of letters;
// the date token covers the words that make the date and nothing after them.
TEST_F(Pipeline, cjk_date_tokens_end_where_the_date_words_end) {
    struct Case {
        const char* line;
        std::size_t start, end;  // UTF-16, as the capture card tints them
        const char* due;
    } const cases[] = {
        {"后天下午4点去机场接人", 0, 6, "2026-07-17 16:00"},
        {"后天去机场接人", 0, 2, "2026-07-17 12:00"},
        {"明天下午3点开会", 0, 6, "2026-07-16 15:00"},
        {"我明天下午三点开会", 1, 7, "2026-07-16 15:00"},
        {"明天10点半去机场", 0, 6, "2026-07-16 10:30"},
        {"今天晚上8点半吃饭", 0, 7, "2026-07-15 20:30"},
        {"3月5日下午2点见面吧", 0, 8, "2026-03-05 14:00"},
        {"明日の午後3時に会議", 0, 7, "2026-07-16 15:00"},
        {"明日午前10時30分に歯医者", 0, 10, "2026-07-16 10:30"},
        {"내일오후3시회의", 0, 6, "2026-07-16 15:00"},
        {"내일 오후 3시 회의", 0, 8, "2026-07-16 15:00"},
    };
    for (const auto& c : cases) {
        const std::string line = c.line;
        const auto r = parse(line);
        ASSERT_EQ(r.tokens.size(), 1u) << line;
        const auto& t = r.tokens[0];
        EXPECT_EQ(t.role, TokenRole::Date) << line;
        EXPECT_EQ(quorvane_support::utf8::utf16_length(line, t.start), c.start) << line;
        EXPECT_EQ(quorvane_support::utf8::utf16_length(line, t.end), c.end) << line;
        EXPECT_EQ(t.text, line.substr(t.start, t.end - t.start)) << line;
        EXPECT_EQ(local(r), c.due) << line;
    }
}

namespace {

// Read in mid-December (a dated to-do without a time gets the default time,
// 09:07), so that a March date written without a year moves on
// to next year while one written with its year stays where it was written.
class PipelineWrittenYears : public Pipeline {
protected:
    void SetUp() override {
        Pipeline::SetUp();
        auto december = ParseConfig::at("2026-12-16T09:00:00", "Europe/Berlin");
        ASSERT_TRUE(december);
        config = *december;
    }
};

TEST_F(PipelineWrittenYears, the_year_written_is_the_year_read_in_every_script) {
    struct Case {
        const char* line;
        const char* due;
        const char* token;
    } const cases[] = {
        {"todo 2 March 2026 send the report", "2026-03-02 09:07", "2 March 2026"},
        {"todo 2026年3月2日提交报告", "2026-03-02 09:07", "2026年3月2日"},
        {"todo 2026年3月2日に報告書を出す", "2026-03-02 09:07", "2026年3月2日"},
        {"todo 2026년 3월 2일 보고서 제출", "2026-03-02 09:07", "2026년 3월 2일"},
        {"todo 2028年3月2日提交报告", "2028-03-02 09:07", "2028年3月2日"},
        // Without a year the date still moves to the coming March.
        {"todo 3月2日提交报告", "2027-03-02 09:07", "3月2日"},
        {"todo 3월 2일 보고서 제출", "2027-03-02 09:07", "3월 2일"},
        // A four-digit run that is part of a longer number names no year.
        {"todo 12026年3月2日提交报告", "2027-03-02 09:07", "3月2日"},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.line);
        EXPECT_EQ(local(r), c.due) << c.line;
        ASSERT_FALSE(r.tokens.empty()) << c.line;
        EXPECT_EQ(r.tokens.back().role, TokenRole::Date) << c.line;
        EXPECT_EQ(r.tokens.back().text, c.token) << c.line;
    }
}

TEST_F(PipelineWrittenYears, a_time_right_after_a_cjk_day_of_month_is_read_as_after_a_weekday) {
    struct Case {
        const char* line;
        const char* due;
    } const cases[] = {
        {"todo 火曜日9:30会議", "2026-12-22 09:30"},
        {"todo 3月2日9:30开会", "2027-03-02 09:30"},
        {"todo 3月2日9時半に会議", "2027-03-02 09:30"},
        {"todo 2026年3月2日9:30开会", "2026-03-02 09:30"},
        {"todo 3월2일9:30 회의", "2027-03-02 09:30"},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.line);
        EXPECT_EQ(local(r), c.due) << c.line;
        EXPECT_EQ(r.has_time, std::string(c.due) != "none") << c.line;
    }
}

}  // namespace
