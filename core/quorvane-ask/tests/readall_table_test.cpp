// The read-all phrase table: its strict reading, its compilation into cues
// per language, and the word machinery the readings share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doctored.hpp"
#include "document/record.hpp"
#include "quorvane_ask/readall/table.hpp"
#include "readall/table_shapes.hpp"
#include "readall/words.hpp"

namespace {

using namespace quorvane_ask::readall::plan;
using quorvane_ask::AskLanguage;
constexpr const char* kDocument = "data/planner-v2.json";

// Success also becomes a text, "read", so a single string tells a clean read from a fault and its
// message.
std::string read_fault(const ask_test::Json& doc) {
    const auto read = quorvane_ask::document::read_document<PlannerV2File>(doc.dump());
    return read ? "read" : read.error().text();
}

// The document around the section ignores keys it does not know, while readAll refuses them. Each
// case changes its own copy, so no edit carries over into the next.
TEST(ReadAllTable, StrictSectionInALenientDocument) {
    ask_test::Json doc = ask_test::shipped(kDocument);
    EXPECT_EQ(read_fault(doc), "read");

    ask_test::Json extra = doc;
    extra["readAll"]["comment"] = "second commentary key";
    EXPECT_NE(read_fault(extra).find("unknown field"), std::string::npos);

    ask_test::Json no_review = doc;
    no_review["readAll"].erase("review");
    EXPECT_NE(read_fault(no_review).find("review"), std::string::npos);

    // A document with readAll and one unrelated key still reads, so no other section is required;
    // without readAll it does not.
    ask_test::Json bare = ask_test::Json::object();
    bare["anything"] = ask_test::Json::array({1, 2});
    bare["readAll"] = doc["readAll"];
    EXPECT_EQ(read_fault(bare), "read");

    ask_test::Json without = doc;
    without.erase("readAll");
    EXPECT_NE(read_fault(without), "read");
}

// The first two documents are well formed but break a rule of compilation, and the third already
// fails while being read. Each Fed lives in its own block, so its replacement ends before the next
// one starts.
TEST(ReadAllTable, CompileChecksPanicAndTheNextUseTriesAgain) {
    ask_test::Json doc = ask_test::shipped(kDocument);
    {
        ask_test::Json state = doc;
        // Even an empty row under this key is refused: the key names a measure, as
        // measure_from_key shows, but may not have cues of its own.
        state["readAll"]["measures"]["state"] = ask_test::Json::object();
        ask_test::Fed fed(kDocument, state);
        EXPECT_EQ(ask_test::panic_of([] { compiled(); }),
                  "readAll.measures.state: `state` is the broad class, not a row");
    }
    {
        ask_test::Json lacking = doc;
        lacking["readAll"]["measures"].erase("summary");
        ask_test::Fed fed(kDocument, lacking);
        EXPECT_EQ(ask_test::panic_of([] { compiled(); }), "readAll.measures lacks summary");
    }
    {
        ask_test::Json broken = doc;
        broken["readAll"].erase("veto");
        ask_test::Fed fed(kDocument, broken);
        // Just the beginning of the message is compared, so the wording of the underlying read
        // fault can change freely.
        EXPECT_EQ(ask_test::panic_of([] {
                      compiled();
                  }).rfind("data/planner-v2.json carries a well-formed readAll table", 0),
                  0u);
    }
    // This must come after the blocks above. It shows that a failed compilation is not remembered:
    // with no fed document in scope the next call succeeds.
    EXPECT_EQ(ask_test::panic_of([] { compiled(); }), "no panic");
}

// The totals pin the shipped table, so adding or removing a phrase there means updating the
// numbers here. The 74 list cues are summed over the nine languages.
TEST(ReadAllTable, CompiledRows) {
    const Compiled& c = compiled();
    EXPECT_EQ(c.languages.size(), 9u);
    EXPECT_EQ(c.hangul_particles.size(), 11u);
    std::size_t list_cues = 0;
    for (const auto& [language, tables] : c.languages) {
        // Stopping here on a wrong size protects the lookups by position. The order is fixed too:
        // List comes first and Summary last, which makes index 7 below the Summary row.
        ASSERT_EQ(tables.measures.size(), 8u);
        EXPECT_EQ(tables.measures.front().first, ReadAllMeasure::List);
        EXPECT_EQ(tables.measures.back().first, ReadAllMeasure::Summary);
        EXPECT_EQ(tables.kinds.front().first, AmountKind::Refund);
        list_cues += tables.measures.front().second.size();
    }
    EXPECT_EQ(list_cues, 74u);
    const LangTables& es = tables_of(AskLanguage::Es);
    EXPECT_EQ(es.measures[7].second.size(), 81u);
    EXPECT_EQ(es.not_frames.size(), 15u);
    EXPECT_TRUE(tables_of(AskLanguage::En).aux_frames.empty());
    EXPECT_EQ(tables_of(AskLanguage::Zh).since_leads, (Rows{"自从"}));
    EXPECT_EQ(tables_of(AskLanguage::Ru).not_frames.size(), 52u);

    // Korean veto and since rows are substrings; other Korean rows words.
    EXPECT_TRUE(std::holds_alternative<std::string>(Cue::parse("몇 살", true).form));
    EXPECT_FALSE(std::holds_alternative<std::string>(Cue::parse("몇 번 갔*", false).form));
    // The Chinese phrase is a substring cue even with the flag off; Chinese writes no spaces that
    // could mark off words.
    EXPECT_TRUE(std::holds_alternative<std::string>(Cue::parse("一共", false).form));
    EXPECT_EQ(measure_from_key("state"), ReadAllMeasure::State);
    // Keys must match exactly, so a capital letter or a plural finds nothing.
    EXPECT_EQ(measure_from_key("States"), std::nullopt);
}

// Spans are pairs of byte offsets with an exclusive end, hence the length e - s.
std::vector<std::string> texts(std::string_view text, const Spans& spans) {
    std::vector<std::string> out;
    for (const auto& [s, e] : spans) out.emplace_back(text.substr(s, e - s));
    return out;
}

TEST(ReadAllWords, SpansOccurrencesAndBlanks) {
    // Apostrophes and hyphens stay inside a word but are stripped from its edges, and a run of
    // nothing else is no word.
    EXPECT_EQ(texts("it's re-read --done-- ''", word_spans("it's re-read --done-- ''")),
              (std::vector<std::string>{"it's", "re-read", "done"}));
    EXPECT_TRUE(word_spans("").empty());

    // A star stands for any word ending, so "сам*" finds самый and самая but not the shorter са.
    // Matches do not overlap: "aa" occurs once in "aaa". An empty row matches nothing instead of
    // matching everywhere.
    const struct {
        const char* row;
        bool hangul_as_substring;
        const char* text;
        std::size_t count;
        bool literal = false;  // a substring cue whatever its script
    } cases[] = {
        {"how many", false, "how many, many times", 1},
        {"сам* дорог*", false, "самый дорогой", 1},
        {"сам* дорог*", false, "самая дорогая", 1},
        {"сам* дорог*", false, "са дорогой", 0},
        {"ab", false, "ababab", 3, true},
        {"aa", false, "aaa", 1, true},
        {"몇 살", true, "몇 살이야", 1},
        {"몇 살", true, "그는몇 살", 1},
        {"list the", false, "list", 0},
        {"", false, "anything", 0},
    };
    for (const auto& c : cases) {
        // Building the cue directly from a string skips parse, which picks the form by script and
        // flag.
        const Cue cue =
            c.literal ? Cue{std::string(c.row)} : Cue::parse(c.row, c.hangul_as_substring);
        EXPECT_EQ(occurrences(c.text, cue).size(), c.count) << c.row << " in " << c.text;
    }

    const std::string text = "café au lait";
    // The span covers five bytes but four characters, as é takes two bytes in UTF-8. Each
    // character becomes one space, so the text shrinks by a byte and offsets taken earlier no
    // longer fit what follows.
    const std::string blanked = blank(text, {{0, 5}});
    EXPECT_EQ(blanked, "     au lait");
    EXPECT_EQ(blanked.size() + 1, text.size());
}

// The ending alone does not decide: lundi and mercredi end in -i like fini but are weekdays.
// German accepts an inner ge (eingekauft) and forms without one (bezahlt, studiert). The language
// counts as well, since fini is refused for Spanish.
TEST(ReadAllWords, Participles) {
    const struct {
        const char* word;
        AskLanguage language;
        bool participle;
    } cases[] = {
        {"mercredi", AskLanguage::Fr, false},  {"lundi", AskLanguage::Fr, false},
        {"fini", AskLanguage::Fr, true},       {"pris", AskLanguage::Fr, true},
        {"fait", AskLanguage::Fr, true},       {"vendu", AskLanguage::Fr, true},
        {"ouvert", AskLanguage::Fr, true},     {"peint", AskLanguage::Fr, true},
        {"vu", AskLanguage::Fr, false},        {"gekauft", AskLanguage::De, true},
        {"eingekauft", AskLanguage::De, true}, {"bezahlt", AskLanguage::De, true},
        {"studiert", AskLanguage::De, true},   {"gut", AskLanguage::De, false},
        {"haben", AskLanguage::De, false},     {"überwiesen", AskLanguage::De, false},
        {"fini", AskLanguage::Es, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_participle(c.word, c.language), c.participle) << c.word;
    }
}

TEST(ReadAllWords, PlannerLanguage) {
    EXPECT_EQ(planner_language("how much did I spend", "how much did i spend"), AskLanguage::En);
    EXPECT_EQ(planner_language("¿cuánto gasté en total?", "¿cuánto gasté en total?"),
              AskLanguage::Es);
    // With no text to judge by, the answer falls back to English.
    EXPECT_EQ(planner_language("", ""), AskLanguage::En);
}

}  // namespace
