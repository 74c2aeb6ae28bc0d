/*
 * Routes a question to one answer plan through a fixed series of tests, where the first that fits
 * returns at once. plan_bounded limits the length of the question and history before it hands them
 * to plan_question. The semantic plan is what remains when nothing else applies. Moving a test
 * changes which plan wins for a question that fits several, so the order is part of the behaviour.
 */
#include "quorvane_ask/planner/cascade.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/aggregate.hpp"
#include "planner/bare_window.hpp"
#include "planner/conversation.hpp"
#include "planner/dayparts.hpp"
#include "planner/normalize.hpp"
#include "planner/open_loops.hpp"
#include "planner/period_reader.hpp"
#include "planner/phrases.hpp"
#include "planner/recent_notes.hpp"
#include "planner/route_plans.hpp"
#include "planner/topic_terms.hpp"
#include "planner/trim.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/planner/category.hpp"
#include "quorvane_ask/planner/v2_commands.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner {

namespace {

using periods::Period;

// Matches substrings, not whole words. Rows have to be non-empty, since an empty one is found in
// any text.
bool contains_any(const std::vector<std::string>& rows, std::string_view n) {
    return std::any_of(rows.begin(), rows.end(), [n](const std::string& row) {
        return n.find(row) != std::string_view::npos;
    });
}

bool asks_for_the_date(std::string_view n) {
    const DateTodayTables& t = phrases().date_today;
    // The veto outranks every cue below. Its emptiness is checked because find reports an empty
    // string as present, which would turn every question away.
    if (n.find(t.veto) != std::string_view::npos && !t.veto.empty()) return false;
    if (contains_any(t.date_question_phrases, n)) return true;
    const std::u32string trim_chars = quorvane_support::utf8::to_utf32(t.trim_characters);
    const auto trimmed = [&trim_chars](char32_t c) {
        return trim_chars.find(c) != std::u32string::npos;
    };
    // Trimming lets the suffix and exact tests see past edge characters: if "?" is among the trim
    // characters, "date?" is compared as "date".
    const std::string_view m = trim::both_if(n, trimmed);
    for (const auto& suffix : t.date_question_suffixes) {
        if (m.size() >= suffix.size() && m.substr(m.size() - suffix.size()) == suffix) return true;
    }
    return std::find(t.bare_date_questions.begin(), t.bare_date_questions.end(), m) !=
           t.bare_date_questions.end();
}

// A period that lies ahead turns the route into a due list for that period; otherwise the given
// plan stands.
AskPlan due_or(const std::optional<Period>& forward, AskPlan otherwise) {
    if (forward) return due(*forward);
    return otherwise;
}

}  // namespace

AskPlan plan_bounded(std::string_view question, const std::vector<AskCategoryRef>& categories,
                     const calendar::ZonedDateTime& now, date::weekday first_weekday,
                     const std::vector<ChatMessage>& history) {
    // Tested on the full question, before the bound could cut a typed command short. plan_question
    // repeats the test for callers that reach it directly.
    if (auto typed = v2::typed_command(question)) return *typed;
    const std::string_view bounded = bounded_question(question);
    // The history is rebuilt only when it exceeds the bound; otherwise the caller's vector is
    // passed on as it is.
    if (!history_needs_bound(history)) {
        return plan_question(bounded, categories, now, first_weekday, history);
    }
    return plan_question(bounded, categories, now, first_weekday, bounded_history(history));
}

AskPlan plan_question(std::string_view q, const std::vector<AskCategoryRef>& categories,
                      const calendar::ZonedDateTime& now, date::weekday first_weekday,
                      const std::vector<ChatMessage>& history) {
    if (auto typed = v2::typed_command(q)) return *typed;
    const std::string n = normalize::normalized(q);
    const auto reads = [&](std::string_view text) {
        return periods::period(text, now, first_weekday, false);
    };

    if (const auto measure = v2::notebook(q)) return plan::Notebook{*measure};
    if (const auto reading = v2::aggregate_match(q)) {
        return plan::Aggregate{reading->topic, reading->measure, false};
    }
    if (const auto topic = v2::topic_done(q)) {
        // A topic that itself reads as a period is no topic, so the question falls through to the
        // later tests. A topic that points back needs earlier messages to make sense of it and
        // goes to the semantic plan when there are some.
        if (!reads(normalize::normalized(*topic))) {
            if (!history.empty() && v2::topic_points_back(*topic)) return plan::Semantic{};
            return plan::TopicDone{*topic};
        }
    }
    if (asks_for_the_date(n)) return plan::DateToday{};

    // Read once here, then used by the briefing and open-work routes and again by the bare-window
    // route at the end.
    const auto forward = periods::forward_period(n, now, first_weekday);
    if (contains_any(phrases().briefing_phrases, n)) return due_or(forward, plan::Briefing{});
    if (mentions_open_work(n)) return due_or(forward, plan::OpenItems{});
    if (auto due_route = due_plan(n, now, first_weekday)) return *due_route;
    if (auto completed = completed_plan(n, now, first_weekday, history, categories))
        return *completed;
    if (auto reminders = reminder_list_plan(n, categories)) return *reminders;
    if (auto category = category::category_plan(n, categories)) return *category;

    if (const auto index = matched_recap_phrase(n)) {
        const auto dayparts = v2::recap_dayparts(phrases().recap_phrases[*index], n);
        // A recap phrase alone is not enough. If more than a time is left once the dayparts are
        // taken out, the question goes on to the tests below.
        if (recap_is_a_bare_time_recap(dayparts.text, *index)) {
            return plan::Summary{
                periods::recap_window(recap_period(dayparts, now, first_weekday, history), now)};
        }
    }
    const auto named = reads(n);
    // Needs a readable period and no content word beyond the excluded tokens, so a question about
    // a subject is not answered with a plain summary.
    if (mentions_noted_recap(n) && named &&
        !normalize::has_content_words(n, noted_recap_excluded_tokens())) {
        return plan::Summary{periods::recap_window(*named, now)};
    }
    if (const auto index = matched_period_scoped_recap_phrase(n); index && named) {
        const auto& strippers = period_scoped_strippers();
        // The stripper is found by the index of the matched phrase; an index past the end leaves
        // the text unstripped. What remains after the recap phrase is removed must be a bare
        // window.
        const std::string rest =
            *index < strippers.size() ? strippers[*index].replace_all(n, " ") : n;
        if (bare_window::is_bare_window_question(rest)) {
            return plan::Summary{periods::recap_window(*named, now)};
        }
    }
    if (mentions_recent_notes(n) && !v2::recent_notes_names_a_topic(n, q))
        return plan::RecentNotes{};
    // A period ahead becomes a due list, and today becomes one under its own label with the same
    // start and end. Any other period is summarized with its bounds unchanged, without the
    // recap_window step used above.
    if (named && bare_window::is_bare_window_question(n)) {
        if (forward) return due(*forward);
        if (named->label == "today")
            return plan::Due{Period{"due today", named->start, named->end}};
        return plan::Summary{*named};
    }
    return plan::Semantic{};
}

}  // namespace quorvane_ask::planner
