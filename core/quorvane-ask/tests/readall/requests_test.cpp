/*
 * Checks how a read-all question becomes chat messages. The two helpers build notes and a plan,
 * and preview turns them into requests: Count is split into extraction batches, while Summary
 * gives one answer request that also carries the chat history. The limit on an answer's size is
 * tested on answer_messages directly. The rounding in calls has its own table, because the call
 * figure in a preview must agree with it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "readall/request.hpp"

namespace quorvane_ask::readall::request {
namespace {

using namespace std::chrono;

// The id is n padded with zeros to twelve digits. Both date fields count from 1 January 2026, so
// day 3 gives 2026-01-04; day 0 is the first of the month.
LeanNote lean(int n, std::string line, int day, bool pinned = false) {
    LeanNote note;
    note.id = "00000000-0000-0000-0000-" + std::string(12 - std::to_string(n).size(), '0') +
              std::to_string(n);
    note.line = std::move(line);
    // The instant and the calendar date use different date libraries but the same offset. Change
    // them together, or the order of the notes and the dates printed in the message would
    // disagree.
    note.created = quorvane_storage::domain::Timestamp{sys_days{2026y / 1 / 1} + days{day}};
    note.date = date::year_month_day{date::sys_days{date::year{2026} / 1 / 1} + date::days{day}};
    note.pinned = pinned;
    return note;
}

plan::ReadAllPlan plan_of(ReadAllMeasure measure, std::string topic = "roof") {
    plan::ReadAllPlan p;
    p.measure = measure;
    p.topic = std::move(topic);
    return p;
}

// The edges matter here: a sum of zero still costs one call, a call size of zero acts like a size
// of one (123 gives 123), and a quotient beyond 32 bits stops at UINT32_MAX instead of wrapping.
TEST(Calls, the_token_sum_over_the_call_size_rounded_up) {
    const struct {
        std::uint64_t sum;
        std::uint32_t call_tokens;
        std::uint32_t expected;
    } cases[] = {
        {4000, 4000, 1}, {4001, 4000, 2}, {0, 4000, 1},
        {123, 0, 123},   {0, 0, 1},       {UINT64_MAX, 1, UINT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calls(c.sum, c.call_tokens), c.expected) << c.sum << "/" << c.call_tokens;
}

TEST(Requests, the_user_message_carries_question_topic_and_numbered_notes) {
    const auto text =
        user_message("how much did I spend on the roof?", "roof", {lean(1, "240 € tiles", 3)});
    EXPECT_EQ(text,
              "Question: how much did I spend on the roof?\nTopic: roof\n\nNotes:\n[1] 2026-01-04 "
              "· 240 € tiles");
    // Without notes the heading and its newline stay, so the message keeps its shape.
    EXPECT_EQ(user_message("q", "t", {}), "Question: q\nTopic: t\n\nNotes:\n");
}

TEST(Requests, the_extraction_prompt_asks_for_the_kinds_records) {
    for (const auto kind : {RecordKind::Events, RecordKind::Amounts, RecordKind::Items}) {
        const auto prompt = extraction_prompt(kind);
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test.
        EXPECT_EQ(prompt.rfind("You read a person's notes about one topic", 0), 0u);
        EXPECT_TRUE(
            prompt.ends_with("\nNever write a number or a date the note does not contain."));
        EXPECT_EQ(prompt.find("\n\n"), std::string::npos);
    }
    EXPECT_NE(
        extraction_prompt(RecordKind::Amounts)
            .find("otherwise the note's own date.\nh: true if it already happened (a payment"),
        std::string::npos);
    EXPECT_NE(extraction_prompt(RecordKind::Items).find("\nw: the item in the note's own words"),
              std::string::npos);
    EXPECT_TRUE(answer_prompt(ReadAllMeasure::State)
                    .ends_with("\nSay where things stand now — the latest decision or state — and "
                               "what changed on the way there, with dates."));
    EXPECT_TRUE(answer_prompt(ReadAllMeasure::Total)
                    .ends_with("\nGive a short recap of what happened, in date order, with the "
                               "dates that matter."));
}

TEST(Requests, an_extraction_numbers_each_batch_from_one) {
    std::vector<LeanNote> notes;
    for (int i = 0; i < 130; ++i) notes.push_back(lean(i + 1, "ran 5 km", i));
    // 130 notes make two requests of 65. Each user message therefore holds a [65] but no [66],
    // which shows that numbering restarts per batch.
    const auto p = preview(plan_of(ReadAllMeasure::Count), "how often did I run?", notes, {}, 4000);
    ASSERT_EQ(p.requests.size(), 2u);
    ASSERT_EQ(p.ranges.size(), 2u);
    EXPECT_EQ(p.order.size(), 130u);
    EXPECT_TRUE(p.answer_notes.empty());
    for (const auto& r : p.requests) {
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].role, Role::System);
        EXPECT_EQ(r[0].content, extraction_prompt(RecordKind::Events));
        EXPECT_NE(r[1].content.find("Notes:\n[1] "), std::string::npos);
        EXPECT_NE(r[1].content.find("\n[65] "), std::string::npos);
        EXPECT_EQ(r[1].content.find("\n[66] "), std::string::npos);
    }
    EXPECT_EQ(p.tokens.size(), 2u);
    // The call count is taken from the summed tokens of both requests, not rounded up per request.
    EXPECT_EQ(p.calls, calls(p.tokens[0] + p.tokens[1], 4000));
}

TEST(Requests, a_summary_holds_the_history_and_the_notes_oldest_first) {
    const std::vector<ChatMessage> history = {{"earlier question", Role::User},
                                              {"earlier answer", Role::Assistant}};
    // The notes go in newest first, with days 9, 5 and 1, and must appear in the message as 2, 6
    // and 10 January.
    const std::vector<LeanNote> notes = {lean(1, "newest", 9), lean(2, "middle", 5),
                                         lean(3, "oldest", 1)};
    const auto p =
        preview(plan_of(ReadAllMeasure::Summary), "what happened?", notes, history, 4000);
    ASSERT_EQ(p.requests.size(), 1u);
    const auto& r = p.requests[0];
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].content, answer_prompt(ReadAllMeasure::Summary));
    EXPECT_EQ(r[1], history[0]);
    EXPECT_EQ(r[2], history[1]);
    EXPECT_TRUE(r[3].content.ends_with(
        "Notes:\n[1] 2026-01-02 · oldest\n[2] 2026-01-06 · middle\n[3] 2026-01-10 · newest"));
    // These are indexes into the input list in the order the message numbers them: [1] is input
    // note 2. The order field keeps the input sequence.
    EXPECT_EQ(p.answer_notes, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(p.order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(p.ranges.empty());
}

TEST(Requests, the_answer_limit_keeps_pinned_then_newest_notes) {
    const std::string big(12000, 'w');  // about 3,000 tokens each
    std::vector<LeanNote> notes;
    notes.push_back(lean(1, big, 0, true));  // the oldest, pinned
    // Here the list runs oldest first, so index 9 holds the newest note (day 10), and indexes 6 to
    // 9 are the four newest.
    for (int i = 2; i <= 10; ++i) notes.push_back(lean(i, big, i));
    const auto [messages, kept] =
        answer_messages(ReadAllMeasure::State, "where are we?", "roof", notes, {});
    EXPECT_LE(measured(messages), answer_limit);
    // Five fit: the pinned note, oldest of all, and the four newest.
    EXPECT_EQ(kept, (std::vector<std::size_t>{0, 6, 7, 8, 9}));

    // A single note too large for the limit is dropped whole rather than cut, which leaves the
    // system and user messages without any note.
    const auto [none_messages, none] =
        answer_messages(ReadAllMeasure::State, "q", "t", {lean(1, std::string(80000, 'w'), 0)}, {});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none_messages.size(), 2u);
}

}  // namespace
}  // namespace quorvane_ask::readall::request
