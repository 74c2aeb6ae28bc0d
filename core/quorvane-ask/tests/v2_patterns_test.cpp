// The compiled pattern lists of the planner-v2 document: they compile in
// Unicode mode and find what the detectors rely on, the CJK templates fill
// their placeholders, a stored pattern that does not compile panics with
// its table's sentence and keeps nothing, and no pattern runs away.
#include "planner/v2_patterns.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doctored.hpp"
#include "document/embedded.hpp"
#include "document/lazy.hpp"
#include "planner/v2.hpp"

namespace {

using namespace ask_test;
namespace v2 = quorvane_ask::planner::v2;
using quorvane_ask::Regex;

constexpr const char* kPlannerV2Document = "data/planner-v2.json";

// Group 1 of the first pattern of `list` that matches, or "no match".
std::string first_group(const v2::CompiledList& list, const std::string& text) {
    // The order of the list decides: a later pattern is not tried once one has matched, even if it
    // would capture more.
    for (const Regex& r : list) {
        // A match whose first group is empty gives "", which differs from "no match". The cases
        // below rely on that: "when did i start" matches with nothing in the group.
        if (auto m = r.find(text)) return std::string(m->group(1));
    }
    return "no match";
}

// `at` throws for a name the map does not have, so a misspelt measure fails the test instead of
// passing as an empty list.
const v2::CompiledList& measure(const v2::MeasureMap& map, const char* name) {
    return map.at(name);
}

TEST(V2Patterns, find_what_the_detectors_read) {
    const struct {
        const char* what;
        // Returns a reference to the list, so nothing is copied. The lambdas below must spell out
        // their return type: without it they would return a copy, and the reference would point to
        // a destroyed temporary.
        std::function<const v2::CompiledList&()> list;
        const char* text;
        // Expected text of group 1, exactly as captured: "tom?" keeps its question mark because
        // the pattern does not trim it.
        const char* group1;
    } cases[] = {
        {"topic done", v2::topic_done_patterns, "did i book the recheck", "the recheck"},
        {"topic done, German lazy topic", v2::topic_done_patterns,
         "habe ich schon die miete bezahlt", "die miete"},
        {"topic done, no reporting verb", v2::topic_done_patterns, "did i note anything about peru",
         "no match"},
        {"event count takes the article in", v2::event_count_patterns,
         "how many times did i go to the gym", "gym"},
        {"count",
         []() -> const v2::CompiledList& { return measure(v2::aggregate_patterns(), "count"); },
         "how many notes mention tom?", "tom?"},
        {"started alone",
         []() -> const v2::CompiledList& { return measure(v2::notebook_patterns(), "started"); },
         "when did i start", ""},
        {"started is anchored at the end",
         []() -> const v2::CompiledList& { return measure(v2::notebook_patterns(), "started"); },
         "when did i start the kitchen renovation", "no match"},
        {"open loop", v2::open_loop_cues, "what did i say i'd do?", ""},
        {"open loop is anchored at the end", v2::open_loop_cues, "what did i say i'd do tomorrow?",
         "no match"},
        {"container", v2::container_cues, "show me my wintt notes", "wintt"},
        {"window", v2::window_cues, "what did we do last quarter?", "last quarter"},
        {"window, a Cyrillic word boundary", v2::window_cues, "что было в прошлом году",
         "прошлом году"},
        {"window, Han, the year alone", v2::window_cues, "去年的照片", "去年"},
    };
    // The list is fetched inside the loop, so a table's patterns are first asked for when its case
    // runs.
    for (const auto& c : cases) EXPECT_EQ(first_group(c.list(), c.text), c.group1) << c.what;

    // The longer season phrase is among the candidates the detector weighs.
    bool season = false;
    // Goes through all patterns, because `first_group` would stop at the first that matches, and
    // that may be one capturing only "去年".
    for (const Regex& r : v2::window_cues()) {
        if (auto m = r.find("去年冬天的照片")) season = season || m->group(1) == "去年冬天";
    }
    EXPECT_TRUE(season);

    // An empty `tag` means that no tag is expected: one character after the sign is too short, and
    // a sign directly after a letter, as in "c#sharp", does not start one.
    const struct {
        const char* text;
        const char* tag;
    } tags[] = {{"#budget", "budget"},
                {"notes #q3-plans", "q3-plans"},
                {"#café", "café"},
                {"#a", ""},
                {"c#sharp", ""}};
    for (const auto& t : tags) {
        const auto m = v2::tag_cue().find(t.text);
        // No match is folded into "" so that both kinds of row can share one comparison.
        EXPECT_EQ(m ? std::string(m->group(1)) : "", t.tag) << t.text;
    }
}

TEST(V2Patterns, the_cjk_readers_fill_their_placeholders_and_name_their_groups) {
    const auto& readers = v2::cjk_event_readers();
    // Must stop the test on failure, since the readers are indexed by number from here on.
    ASSERT_EQ(readers.size(), 3u);
    // Joining the codes checks their order in one go: 0 is "ja", 1 is "ko" and 2 is "zh". The
    // `reader` numbers in the cases below depend on it.
    EXPECT_EQ(readers[0].language + readers[1].language + readers[2].language, "jakozh");
    for (const auto& reader : readers) {
        for (const Regex& row : reader.rows) {
            for (const char* group : {"topic", "lead"}) {
                EXPECT_TRUE(row.group_number(group)) << reader.language << " " << group;
            }
            // Only the Chinese templates place a window after the topic.
            EXPECT_EQ(row.group_number("window").has_value(), reader.language == "zh")
                << reader.language;
            // A brace still in the pattern would be a placeholder such as {lead} that was not
            // filled. The check also means that no row may use a counted repetition written with
            // braces.
            EXPECT_EQ(row.pattern().find('{'), std::string::npos) << row.pattern();
        }
    }
    const struct {
        std::size_t reader;
        const char* text;
        const char* topic;
        // The lead is compared untrimmed: "지금까지 " keeps its trailing space, and a window before
        // the subject stays in it, as in "去年我".
        const char* lead;
    } cases[] = {
        {2, "我去了几次健身房", "健身房", "我"},
        {2, "去年我去了日本几次", "日本", "去年我"},
        {1, "헬스장에 몇 번 갔어", "헬스장", ""},
        {1, "지금까지 헬스장에 몇 번 갔어", "헬스장", "지금까지 "},
        {0, "私は京都に何回行った", "京都", "私は"},
        {0, "京都に全部で何回行った", "京都", ""},
    };
    for (const auto& c : cases) {
        const auto& reader = readers[c.reader];
        std::optional<Regex::Match> m;
        std::size_t row = 0;
        // The increment still runs after the row that matched, before the loop ends. With a match
        // in row 0, `row` is 1 afterwards, which is why the matching pattern is read at `row - 1`.
        for (; row < reader.rows.size() && !m; ++row) m = reader.rows[row].find(c.text);
        ASSERT_TRUE(m) << c.text;
        const Regex& matched = reader.rows[row - 1];
        // The group's number is asked of the very pattern that matched, because the same name may
        // have a different number in another row.
        EXPECT_EQ(m->group(*matched.group_number("topic")), c.topic) << c.text;
        EXPECT_EQ(m->group(*matched.group_number("lead")), c.lead) << c.text;
    }
}

TEST(V2Patterns, every_stored_topic_group_is_found_by_name) {
    const auto& p = v2::v2_phrases();
    // Counts the sources that were really checked. Without it the test would pass even if no
    // source held the group and `check` returned early each time.
    std::size_t named = 0;
    auto check = [&](const std::string& source) {
        if (source.find("(?P<topic>") == std::string::npos) return;
        ++named;
        const auto compiled = Regex::compile(source);
        // Inside the lambda a failed assertion leaves only this call, so the remaining rows are
        // still checked.
        ASSERT_TRUE(compiled) << source;
        EXPECT_TRUE(compiled->group_number("topic")) << source;
    };
    for (const auto& [code, rows] : p.aggregate.event_count.cjk.languages) {
        // The placeholders are filled with empty text, which is enough to compile a row: the topic
        // group is written in the row itself.
        for (const auto& row : rows.rows) check(v2::fill_cjk_row(row, "", "", ""));
    }
    EXPECT_EQ(named, 4u);
}

TEST(V2Patterns, alternation_puts_longer_phrases_first_and_matches_literally) {
    // For an empty list the result is a class that excludes both space and non-space characters,
    // so it matches nothing. An alternation with no branches would instead match the empty string
    // everywhere.
    EXPECT_EQ(v2::alternation({}), "(?:[^\\s\\S])");
    EXPECT_FALSE(Regex::compile(v2::alternation({}))->find("anything"));
    // The first alternative that fits wins, so with "la" in front "la semana" would be found as
    // just "la". Sorting by length prevents that, whatever the order of the input.
    const auto ordered = Regex::compile(v2::alternation({"la", "la semana", "semana pasada"}));
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->find("semana pasada")->group(0), "semana pasada");
    EXPECT_EQ(ordered->find("la semana")->group(0), "la semana");
    // Read as a pattern, "a.(b)?" would find "ax" in "axb". Escaped, it matches only its own
    // characters.
    const auto literal = Regex::compile(v2::alternation({"a.(b)?"}));
    ASSERT_TRUE(literal);
    EXPECT_FALSE(literal->find("axb"));
    EXPECT_TRUE(literal->find("xa.(b)?y"));
    // A space within a phrase stands for any amount of space, none included, so both the joined
    // and the doubly spaced spelling are found.
    const auto spaced = Regex::compile(v2::alternation({"이번 주"}));
    ASSERT_TRUE(spaced);
    EXPECT_TRUE(spaced->find("이번주"));
    EXPECT_TRUE(spaced->find("이번  주"));
}

// One broken pattern: the accessor that compiles it, the edit that breaks it, and what the panic
// must start with.
struct Doctored {
    // Name under which the builds of this pattern list are counted. It must belong to the list
    // that `use` asks for, or the count at the end does not add up.
    const char* cell;
    std::function<void()> use;
    std::function<void(Json&)> edit;
    const char* sentence;
};

TEST(V2Patterns, a_pattern_that_does_not_compile_panics_with_its_sentence_and_keeps_nothing) {
    const Doctored cases[] = {
        {"v2-topic-done-patterns", [] { (void)v2::topic_done_patterns(); },
         [](Json& d) { d["topicDone"]["leads"][2] = "^did i (.+$"; },
         "a planner-v2 cue compiles: "},
        {"v2-open-loop-cues", [] { (void)v2::open_loop_cues(); },
         [](Json& d) { d["openLoop"]["cues"][0] = "[?"; }, "a planner-v2 cue compiles: "},
        {"v2-notebook-patterns", [] { (void)v2::notebook_patterns(); },
         [](Json& d) { d["notebook"]["measures"]["total"][0] = "^(?P<x"; },
         "a planner-v2 cue compiles: "},
        {"v2-window-cues", [] { (void)v2::window_cues(); },
         [](Json& d) { d["unhonouredScope"]["windowCues"]["cues"]["zh"][0] = "(去年"; },
         "a planner-v2 cue compiles: "},
        {"v2-tag-cue", [] { (void)v2::tag_cue(); },
         [](Json& d) { d["unhonouredScope"]["tagCue"] = "#(["; }, "the tag cue compiles: "},
        {"v2-cjk-event-readers", [] { (void)v2::cjk_event_readers(); },
         [](Json& d) {
             // The placeholder is still valid and gets filled; the group left open is what fails.
             // The `ja` case breaks the filler text instead, so that both sources of a finished
             // row are covered.
             d["aggregate"]["eventCount"]["cjk"]["languages"]["ko"]["rows"][0] =
                 "^{lead}(?P<topic>";
         },
         "an eventCount.cjk row compiles: "},
        {"v2-cjk-event-readers", [] { (void)v2::cjk_event_readers(); },
         [](Json& d) { d["aggregate"]["eventCount"]["cjk"]["languages"]["ja"]["join"] = "(?:"; },
         "an eventCount.cjk row compiles: "},
    };
    for (const auto& c : cases) {
        Json doc = shipped(kPlannerV2Document);
        c.edit(doc);
        // Taken for each case, since two cases share the reader cell and the counter keeps
        // running.
        const std::size_t before = quorvane_ask::document::builds_for_tests(c.cell);
        {
            Fed fed(kPlannerV2Document, doc);
            // The use in the streamed message runs only if the expectation fails, so on success
            // this statement builds once.
            EXPECT_EQ(panic_of(c.use).rfind(c.sentence, 0), 0u)
                << c.cell << ": " << panic_of(c.use);
            // A second use under the same text must panic afresh, which shows that the first
            // failure left nothing behind.
            EXPECT_EQ(panic_of(c.use).rfind(c.sentence, 0), 0u) << c.cell;
        }
        EXPECT_EQ(panic_of(c.use), "no panic") << c.cell;
        // Two failed builds and one after the shipped document is back make 3, the same reckoning
        // as for the document itself.
        EXPECT_EQ(quorvane_ask::document::builds_for_tests(c.cell) - before, 3u) << c.cell;
    }
}

// Appends whole units as long as the total, `head` included, stays within `bytes`. With "我", three
// bytes long, a limit of 500 gives 166 copies or 498 bytes, so no character is cut in two. `unit`
// must not be empty, or the loop would not end.
std::string repeated(const std::string& head, const std::string& unit, std::size_t bytes) {
    std::string out = head;
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
}

// Collects addresses, not copies, so the result holds only while the compiled lists stay in place;
// it should not be kept across a `Fed`.
std::vector<const Regex*> every_compiled_pattern() {
    std::vector<const Regex*> out;
    auto add = [&](const v2::CompiledList& list) {
        for (const Regex& r : list) out.push_back(&r);
    };
    for (const auto& [name, list] : v2::notebook_patterns()) add(list);
    for (const auto& [name, list] : v2::aggregate_patterns()) add(list);
    add(v2::event_count_patterns());
    // A reader has two lists, and the `not_topic` patterns run on questions as well, so both are
    // collected.
    for (const auto& reader : v2::cjk_event_readers()) {
        add(reader.rows);
        add(reader.not_topic);
    }
    out.push_back(&v2::tag_cue());
    add(v2::container_cues());
    add(v2::window_cues());
    add(v2::open_loop_cues());
    add(v2::topic_done_patterns());
    return out;
}

// The questions repeat words that the patterns themselves look for, often after a fitting opening,
// so that a match gets far before it fails and has many ways to try again.
TEST(V2Patterns, a_long_adversarial_question_finishes_within_the_match_limit) {
    const std::vector<std::string> questions = {
        repeated("", "a", 500),
        repeated("", "a ", 500),
        repeated("did i ", "do ", 500),
        repeated("habe ich ", "die miete ", 500),
        repeated("wie oft war ich im ", "im ", 500),
        repeated("how many times did i go to ", "to the ", 500),
        repeated("cuántas veces fui ", "a la ", 500),
        repeated("combien de fois suis-je allé ", "chez la ", 500),
        repeated("сколько раз я ходил в ", "в ", 500),
        repeated("", "我", 500),
        repeated("我去了", "几", 500),
        repeated("", "去年我", 500),
        repeated("", "私は", 500),
        repeated("私は", "に", 500),
        repeated("", "나는 ", 500),
        repeated("지금까지 ", "이번 주 ", 500),
        repeated("", "#", 500),
        repeated("my ", "my ", 500),
        repeated("", "last ", 500),
        repeated("what did i say i'd do", " ?", 500),
    };
    const auto patterns = every_compiled_pattern();
    // Guards against a collector that returns little or nothing, with which the loops below would
    // pass without testing much.
    EXPECT_GT(patterns.size(), 150u);
    for (const Regex* r : patterns) {
        for (const auto& q : questions) {
            // Asks `test` and not `find`, because `find` reports a reached limit as a plain
            // absence of a match and would hide it.
            EXPECT_NE(r->test(q), Regex::Outcome::LimitHit)
                << r->pattern() << " on " << q.substr(0, 40);
        }
    }
}

TEST(V2Patterns, a_search_that_reaches_the_match_limit_counts_as_no_match) {
    // Nested repetition: 40 letters can be split into groups in 2^39 ways, and the final "b" makes
    // each of them fail at the end anchor, so the search hits the limit before it has tried them
    // all.
    const auto runaway = Regex::compile("^(a+)+$");
    ASSERT_TRUE(runaway);
    const std::string text = std::string(40, 'a') + "b";
    EXPECT_EQ(runaway->test(text), Regex::Outcome::LimitHit);
    EXPECT_FALSE(runaway->find(text));
    // The same compiled pattern still matches a short text, so the limit belongs to a single
    // search and leaves no mark on the pattern.
    EXPECT_EQ(runaway->test("aaaa"), Regex::Outcome::Match);
}

}  // namespace
