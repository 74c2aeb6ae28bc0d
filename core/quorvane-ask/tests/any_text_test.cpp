// Every reader of the planner answers any text: empty, very long, control
// characters, emoji with modifiers, full-width punctuation, lone combining
// marks and ill-formed bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dates/window.hpp"
#include "planner/aggregate.hpp"
#include "planner/bare_window.hpp"
#include "planner/completed_items.hpp"
#include "planner/conversation.hpp"
#include "planner/dayparts.hpp"
#include "planner/normalize.hpp"
#include "planner/open_loops.hpp"
#include "planner/period_reader.hpp"
#include "planner/phrase_spans.hpp"
#include "planner/question_classes.hpp"
#include "planner/retrieval_query.hpp"
#include "planner/topic_terms.hpp"
#include "planner/unhonoured_scope.hpp"
#include "planner/v2_patterns.hpp"
#include "quorvane_ask/planner/cascade.hpp"
#include "quorvane_ask/planner/category.hpp"
#include "quorvane_ask/planner/open_items_topic.hpp"
#include "quorvane_ask/planner/v2_commands.hpp"
#include "quorvane_ask/readall/recognition.hpp"
#include "quorvane_ask/rerank/guards.hpp"
#include "search/script.hpp"

namespace {

using namespace quorvane_ask::planner;
using quorvane_ask::AskLanguage;

std::vector<std::string> awkward_texts() {
    std::string ten_thousand;
    // Whole phrases are added until the size reaches 10000 bytes, so the text ends on a character
    // boundary. In UTF-8 one phrase is 39 bytes, which makes 257 rounds and 10023 bytes. Each
    // round repeats an English period, a Chinese day word and an emoji with a skin tone, so the
    // readers meet hundreds of matches in a single text.
    while (ten_thousand.size() < 10000)
        ten_thousand += "remind me to last week \u6628\u5929 \U0001F44D\U0001F3FD ";
    // The two texts that begin with a zero byte pass their length, since a std::string built from
    // the bare literal would stop at that byte and be empty. The ill-formed text mixes bytes that
    // UTF-8 never uses, a lead byte followed by "(" and a three-byte character cut after two. The
    // 5000 digits before "days ago" are more than an integer type holds, so a reader that turns
    // them into a number has to cope with overflow.
    return {
        "",
        std::string("\0", 1),
        std::string("\0\x01\x1b[31m\x7f", 8),
        "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D\U0001F3FD",
        "\uff01\uff1f\u3002\uff0c\uff1a",
        "\u0301\u0308 e\u0301",
        "\xff\xfe\xc3(\xe2\x82",
        "   \t\n ",
        ten_thousand,
        std::string(10000, 'a'),
        std::string(5000, '9') + " days ago",
    };
}

// The results are dropped on purpose: the test asks only that a call returns, not what it says. A
// new reader of free text belongs in this list, with the raw text or the normalized n, whichever
// it takes.
TEST(AnyText, EveryReaderAnswers) {
    const auto now = quorvane_ask::calendar::resolve_local(
        date::locate_zone("Europe/Berlin"),
        quorvane_ask::calendar::LocalDateTime{date::local_days{date::year{2025} / 3 / 12}});
    const std::vector<quorvane_ask::AskCategoryRef> categories{{"W", "Work", "garden compost"}};
    for (const std::string& text : awkward_texts()) {
        // The trace names the text in a failure message. Its first 40 bytes are enough, and substr
        // from 0 is valid for the empty text too.
        SCOPED_TRACE(text.substr(0, 40));
        // One check wraps all the calls, so the first that throws ends the block for this text and
        // the readers after it do not run; the loop then goes on with the next text. The
        // preprocessor does not treat braces as grouping, so a comma added in here must stand
        // inside parentheses or it splits the macro argument.
        EXPECT_NO_THROW({
            const std::string n = normalize::normalized(text);
            (void)normalize::content_words(text);
            (void)normalize::has_content_words(text);
            (void)normalize::tokens(text);
            (void)normalize::whole_phrase_spans("a", text);
            (void)normalize::is_unspaced_token(text);
            (void)v2::anchored(text);
            (void)v2::typed_command(text);
            (void)v2::not_about_notes(text);
            (void)v2::notebook(text);
            (void)points_back_at_conversation(n);
            (void)quorvane_ask::dates::window::window(n, now, false);
            (void)periods::period(n, now, date::Monday, true);
            (void)periods::mentions_explicit_period(n);
            (void)v2::recap_dayparts("summar", n);
            (void)bare_window::is_bare_window_question(n);
            (void)category::category_plan(n, categories);
            (void)category::about_scope_match(n, categories);
            (void)category::without_scope_words(text, category::KindFilter::Todo, categories[0]);
            (void)v2::fact_lookup_of(text, text);
            (void)v2::list_shaped(text);
            (void)v2::strip_question_phrases(n, text, AskLanguage::En, false);
            (void)v2::broad_topic_terms_of(text, text, AskLanguage::Ja);
            (void)v2::topic_points_back(text);
            (void)quorvane_ask::rerank::guards::distinctive_words(text);
            (void)quorvane_ask::search::script::Script::dominant(text);
            (void)status::completed_names_an_object(n, categories);
            (void)status::open_items_topic(text, categories);
            (void)v2::aggregate_match(text);
            (void)v2::aggregate_scope(text, text, categories, now, date::Monday);
            (void)v2::unhonoured_scope(text, categories, false);
            (void)v2::open_loop_terms(text, AskLanguage::De);
            (void)v2::topic_done(text);
            (void)plan_bounded(text, categories, now, date::Monday,
                               {{text, quorvane_ask::Role::User}});
            (void)retrieval_query(text, {{text, quorvane_ask::Role::User}});
            (void)quorvane_ask::readall::plan::plan_asked(text, text, now, date::Monday);
            (void)quorvane_ask::readall::plan::search_terms(text, text, {});
        });
    }
}

}  // namespace
