// The planner-v2 document: how its records read doctored texts, that the
// shipped lists equal their reference copies whole, and the invariants that
// tie its tables to each other and to the first phrase document.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "doctored.hpp"
#include "document/embedded.hpp"
#include "document/lazy.hpp"
#include "planner/phrases.hpp"
#include "planner/v2.hpp"
#include "v2_lists.hpp"

namespace {

using namespace ask_test;
namespace v2 = quorvane_ask::planner::v2;

// The path doubles as the name under which `Fed` and `shipped` take the document and as the key of
// its section in the reference file, so all of them must use this exact text.
constexpr const char* kPlannerV2File = "data/planner-v2.json";
// Fixed start of each load fault in these tests, trailing space included. The reader's own
// message, such as "missing field `review`", follows directly, and the tests compare the two
// joined.
constexpr const char* kV2Sentence = "data/planner-v2.json matches V2Phrases: ";

// Loads the record for its effect alone. It is handed to `panic_of`, which gives back the panic's
// text, or "no panic" when the load went through.
auto use_v2 = [] { (void)v2::v2_phrases(); };

// One row of the doctoring table. An empty `fault` together with a null `holds` asks only that the
// document still loads.
struct V2DocumentEdit {
    const char* behaviour;
    // Changes a fresh copy of the shipped document in place, so no row sees the edit of another.
    std::function<void(Json&)> edit;
    // Empty: the document loads; otherwise the start of the fault after the
    // fixed sentence.
    std::string fault;
    // Checked on the loaded record when the document loads.
    std::function<bool(const v2::V2Phrases&)> holds = nullptr;
};

// Shortens the edits below. Indexing a mutable Json adds a null under a key it does not find, so a
// misspelt section name here would edit a new key and leave the real section as it was.
Json& status(Json& d) {
    return d["statusScaffolding"];
}

// The rows fix which keys are required, which may be absent, and which are ignored. A required key
// that is gone is a fault even where an empty list under it would load, as the `words` and `leads`
// rows show in pairs.
TEST(V2Document, doctored_texts_fail_or_load_as_the_records_say) {
    const V2DocumentEdit edits[] = {
        {"schema 2 loads", [](Json& d) { d["schema"] = 2; }, "",
         [](const v2::V2Phrases& p) { return p.schema == 2; }},
        {"a negative schema fails", [](Json& d) { d["schema"] = -1; },
         "invalid value: integer `-1`"},
        {"a readAll of any shape is skipped",
         [](Json& d) {
             // An integer, a string and a null together fit no list of a single type, so this
             // loads only if the value is skipped without being read.
             d["readAll"] = Json::array({1, "x", nullptr});
         },
         ""},
        {"a top-level key of no field is skipped",
         [](Json& d) {
             // The nested braces build the object {"x": 1}, not an array.
             d["later"] = {{"x", 1}};
         },
         ""},
        {"a missing section fails", [](Json& d) { d.erase("questionClass"); },
         "missing field `questionClass`"},
        {"notAboutNotes without review loads", [](Json& d) { d["notAboutNotes"].erase("review"); },
         ""},
        {"bareWindow without review fails", [](Json& d) { d["bareWindow"].erase("review"); },
         "missing field `review`"},
        {"recentNotesTopic without review fails",
         [](Json& d) { d["recentNotesTopic"].erase("review"); }, "missing field `review`"},
        {"a prefixes key that is no language loads",
         [](Json& d) { d["notAboutNotes"]["prefixes"]["xx"] = {"make me "}; }, "",
         [](const v2::V2Phrases& p) {
             // The braces in the edit make an array of one row, so `front()` is the added row
             // itself. The key "xx" passing shows that language codes are not checked against a
             // fixed set.
             return p.not_about_notes.prefixes.at("xx").front() == "make me ";
         }},
        {"a kind key notes fails the whole document",
         [](Json& d) { d["typedCommand"]["leads"]["en"]["notes"] = {"add notes "}; },
         "unknown field `notes`, expected one of `reminder`, `todo`, `note`"},
        {"a language without note leads reads none",
         [](Json& d) { d["typedCommand"]["leads"]["en"].erase("note"); }, "",
         [](const v2::V2Phrases& p) { return p.typed_command.leads.at("en").note.empty(); }},
        {"an unknown key inside a section is skipped",
         [](Json& d) {
             // A list of numbers under an unknown key is no fault, whereas a number inside a known
             // list of strings is one, as the `openLoop` row below shows.
             d["aggregate"]["comment"] = {1, 2};
         },
         ""},
        {"a misspelt notAfter is skipped and the list reads as absent",
         [](Json& d) {
             // Renames the key by copying its list to the lowercase spelling and then erasing the
             // original. The copy has to come first, or there would be no list left to carry over.
             Json& parts = d["recapScaffolding"]["languages"]["ja"]["dayparts"];
             parts["notafter"] = parts["notAfter"];
             parts.erase("notAfter");
         },
         "",
         [](const v2::V2Phrases& p) {
             // Key names are case-sensitive, so "notafter" counts as unknown, and the optional
             // `notAfter` reads as empty. A misspelt optional key therefore raises no fault; only
             // its empty list tells.
             return p.recap_scaffolding.languages.at("ja").dayparts.not_after.empty();
         }},
        {"a recap column without dayparts and since loads",
         [](Json& d) {
             // Both optional keys go in one edit, while `words` stays because a recap column
             // cannot load without it.
             d["recapScaffolding"]["languages"]["en"].erase("dayparts");
             d["recapScaffolding"]["languages"]["en"].erase("since");
         },
         "",
         [](const v2::V2Phrases& p) {
             const auto& en = p.recap_scaffolding.languages.at("en");
             // The last condition shows that the rest of the column was still read. Without it, a
             // column left wholly empty would pass as well.
             return en.dayparts.today.empty() && en.since.empty() &&
                    !en.after_recap_phrases.empty();
         }},
        {"a recap column without words fails",
         [](Json& d) { d["recapScaffolding"]["languages"]["de"].erase("words"); },
         "missing field `words`"},
        {"a completed column without words fails",
         [](Json& d) { status(d)["completed"]["en"].erase("words"); }, "missing field `words`"},
        {"a completed column with empty words loads",
         [](Json& d) { status(d)["completed"]["en"]["words"] = Json::array(); }, "",
         [](const v2::V2Phrases& p) {
             // `at` throws if the "en" column itself were dropped, so this tells an empty list
             // from a lost column.
             return p.status_scaffolding.completed.at("en").words.empty();
         }},
        {"a completed column without determiners fails",
         [](Json& d) { status(d)["completed"]["ko"].erase("determiners"); },
         "missing field `determiners`"},
        {"a completed column with a comment loads",
         [](Json& d) { status(d)["completed"]["fr"]["comment"] = "x"; }, ""},
        {"open without clauseOpeners loads",
         [](Json& d) { status(d)["open"].erase("clauseOpeners"); }, "",
         [](const v2::V2Phrases& p) { return p.status_scaffolding.open.clause_openers.empty(); }},
        {"open without strongMarkers fails",
         [](Json& d) { status(d)["open"].erase("strongMarkers"); },
         "missing field `strongMarkers`"},
        {"negation without fragments fails",
         [](Json& d) { status(d)["negation"].erase("fragments"); }, "missing field `fragments`"},
        {"a word listed twice in a points-back list is held once",
         [](Json& d) { d["topicDone"]["pointsBack"]["pronouns"].push_back("it"); }, "",
         [](const v2::V2Phrases& p) { return p.topic_done.points_back.pronouns.size() == 21; }},
        {"a word listed twice in recap words is held once",
         [](Json& d) { d["recapScaffolding"]["languages"]["es"]["words"].push_back("del"); }, "",
         [](const v2::V2Phrases& p) { return p.recap_scaffolding.languages.at("es").words.size() == 2; }},
        {"an empty topicDone leads loads", [](Json& d) { d["topicDone"]["leads"] = Json::array(); },
         "", [](const v2::V2Phrases& p) { return p.topic_done.leads.empty(); }},
        {"a count-window column without leads fails",
         [](Json& d) { d["aggregate"]["windows"]["columns"]["es"].erase("leads"); },
         "missing field `leads`"},
        {"a count-window column with empty leads loads",
         [](Json& d) { d["aggregate"]["windows"]["columns"]["es"]["leads"] = Json::array(); }, "",
         [](const v2::V2Phrases& p) { return p.aggregate.windows.columns.at("es").leads.empty(); }},
        {"an empty lastWeek and cjkFillers load and add no row",
         [](Json& d) {
             // Both keys stay in place with no rows, which is a different case from erasing them.
             d["periodMarkers"]["lastWeek"] = Json::array();
             d["bareWindow"]["cjkFillers"] = Json::array();
         },
         "",
         [](const v2::V2Phrases& p) {
             return p.period_markers.last_week.empty() && p.bare_window.cjk_fillers.empty();
         }},
        {"topicScaffolding without wholeWords loads",
         [](Json& d) { d["questionClass"]["topicScaffolding"].erase("wholeWords"); }, "",
         [](const v2::V2Phrases& p) {
             // An absent `wholeWords` gives an empty list, the same value that an empty array
             // would give, so code reading the record cannot tell the two apart.
             return p.question_class.topic_scaffolding.whole_words.empty();
         }},
        {"questionClass without note fails", [](Json& d) { d["questionClass"].erase("note"); },
         "missing field `note`"},
        {"a fractional resemblanceMinChars fails",
         [](Json& d) { d["unhonouredScope"]["resemblanceMinChars"] = 2.5; },
         "invalid type: floating point `2.5`, expected u64"},
        {"a number in a list fails", [](Json& d) { d["openLoop"]["cues"].push_back(3); },
         "invalid type: integer `3`, expected a string"},
        {"a section that is a string fails", [](Json& d) { d["periodMarkers"] = "x"; },
         "invalid type: string \"x\", expected struct PeriodMarkerTable"},
        {"a language given twice keeps its later list",  // ordered_json keeps one key: the edit
                                                         // stands for it
         [](Json& d) { d["openLoop"]["terms"]["de"] = {"ich muss"}; }, "",
         [](const v2::V2Phrases& p) { return p.open_loop.terms.at("de") == v2::Rows{"ich muss"}; }},
    };
    // Rows are independent: each takes a new document and a new `Fed`, and a failed expectation
    // names its row and lets the loop go on.
    for (const V2DocumentEdit& e : edits) {
        Json doc = shipped(kPlannerV2File);
        e.edit(doc);
        // Has to stay alive until the end of the pass, because `holds` asks for the record again
        // below and must see the doctored one.
        Fed fed(kPlannerV2File, doc);
        const std::string got = panic_of(use_v2);
        // An empty `fault` means that loading is expected. A row that should fail must therefore
        // give at least the start of its message, or it would be taken for one that loads.
        if (e.fault.empty()) {
            EXPECT_EQ(got, "no panic") << e.behaviour;
            // `holds` is skipped after a panic. It would call `v2_phrases()` outside `panic_of`,
            // and the second panic would not be caught there.
            if (got == "no panic" && e.holds) {
                EXPECT_TRUE(e.holds(v2::v2_phrases())) << e.behaviour;
            }
        } else {
            // `rfind` from position 0 tests for a prefix. The message goes on with the place in
            // the text, " at line " and so on, which would shift with any edit of the document and
            // is left uncompared.
            EXPECT_EQ(got.rfind(kV2Sentence + e.fault, 0), 0u) << e.behaviour << ": " << got;
        }
    }
}

// Works on the raw text because a Json object cannot hold one key twice. The two cases cover a
// field of the top level and a field inside a section.
TEST(V2Document, a_key_given_twice_fails_as_a_duplicate) {
    const std::string text = quorvane_ask::document::text_of(kPlannerV2File);
    struct Case {
        const char* first;
        const char* doubled;
        const char* fault;
    } cases[] = {
        {"\"schema\": 1,", "\"schema\": 1,\n  \"schema\": 1,", "duplicate field `schema`"},
        {"\"lastWeek\": [", "\"lastWeek\": [],\n    \"lastWeek\": [", "duplicate field `lastWeek`"},
    };
    for (const auto& c : cases) {
        // Each case starts from the untouched text again, so only one key is doubled at a time.
        std::string doctored = text;
        const auto at = doctored.find(c.first);
        // The search text must match the document down to its spacing. Stopping here gives a clear
        // failure, where `replace` at `npos` would throw.
        ASSERT_NE(at, std::string::npos) << c.first;
        // For `lastWeek` the inserted first list is closed and empty, and the second opens onto
        // the original rows. The text stays well-formed JSON, so the duplicate key is the only
        // thing to object to.
        doctored.replace(at, std::string(c.first).size(), c.doubled);
        Fed fed(kPlannerV2File, doctored);
        EXPECT_EQ(panic_of(use_v2).rfind(std::string(kV2Sentence) + c.fault, 0), 0u) << c.fault;
    }
}

TEST(V2Document, the_sections_in_any_order_load_the_same_record) {
    // `lists_of` copies the rows, so this map stays valid and unchanged when the doctored document
    // takes the place of the shipped one.
    const ListsByPath shipped_lists = lists_of(v2::v2_phrases());
    // The reversal rests on Json keeping keys in the order they were added. With a type that sorts
    // its keys, both documents would come out alike and the test would prove nothing.
    Json reversed = Json::object();
    const Json doc = shipped(kPlannerV2File);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    std::reverse(keys.begin(), keys.end());
    // Only the top-level order changes. Rows within a list keep theirs, which the comparison below
    // depends on, since it is sensitive to row order.
    for (const auto& key : keys) reversed[key] = doc[key];
    Fed fed(kPlannerV2File, reversed);
    // Compares the lists only; `schema` is not among the paths that `lists_of` gives.
    EXPECT_EQ(lists_of(v2::v2_phrases()), shipped_lists);
}

TEST(V2Document, a_failed_load_keeps_nothing_and_the_next_use_parses_again) {
    Json doc = shipped(kPlannerV2File);
    doc.erase("bareWindow");
    // The counter may already stand above zero from earlier tests in the same process, so the test
    // looks at the difference.
    const std::size_t before = quorvane_ask::document::builds_for_tests("planner-v2");
    {
        // The inner block ends the feeding. The use after it reads the shipped document again.
        Fed fed(kPlannerV2File, doc);
        const std::string first = panic_of(use_v2);
        // Here the message is checked as far as " at line ", which shows that a position follows
        // the fault.
        EXPECT_EQ(first.rfind(std::string(kV2Sentence) + "missing field `bareWindow` at line ", 0),
                  0u)
            << first;
        // The same text twice shows that the fault is repeatable. That it comes from a second
        // parse and not a remembered message is shown by the count below.
        EXPECT_EQ(panic_of(use_v2), first);
    }
    EXPECT_EQ(panic_of(use_v2), "no panic");
    // Failed builds count too: two uses under the doctored text and one under the shipped text
    // make 3. A remembered failure would give fewer.
    EXPECT_EQ(quorvane_ask::document::builds_for_tests("planner-v2") - before, 3u);
}

TEST(V2Document, every_list_equals_its_reference_copy_whole) {
    std::ifstream in(QV_ASK_REFERENCE_LISTS);
    // Stops before the parser, which would throw on a stream that did not open.
    ASSERT_TRUE(in);
    const nlohmann::json reference = nlohmann::json::parse(in).at(kPlannerV2File);
    const ListsByPath lists = lists_of(v2::v2_phrases());
    std::set<std::string> reference_paths;
    for (const auto& [path, rows] : reference.items()) {
        reference_paths.insert(path);
        auto want = rows.get<std::vector<std::string>>();
        // The record drops duplicates and order for these lists, so the reference has to be
        // brought to the same form: "la", "del", "la" becomes "del", "la". `unique` removes only
        // neighbours, hence the sort before it.
        if (held_as_set(path)) {
            std::sort(want.begin(), want.end());
            want.erase(std::unique(want.begin(), want.end()), want.end());
        }
        const auto it = lists.find(path);
        // Ends the test at the first missing path, because `it` could not be read after that.
        ASSERT_NE(it, lists.end()) << "the record has no list " << path;
        // Row order counts here, except in the lists sorted above.
        EXPECT_EQ(it->second, want) << path;
    }
    // The other direction: a list in the record that the reference does not know. The first loop
    // alone would never visit it.
    for (const auto& [path, rows] : lists) {
        EXPECT_TRUE(reference_paths.count(path)) << "no reference for " << path;
    }
}

// Adds up the rows under all keys, so 2 rows for one language and 3 for another give 5. A row that
// stands under two keys counts twice.
std::size_t total(const v2::RowsByKey& rows) {
    std::size_t n = 0;
    for (const auto& [key, list] : rows) n += list.size();
    return n;
}

TEST(V2Document, the_tables_hold_their_counts) {
    const auto& p = v2::v2_phrases();
    // The three kinds are separate fields and not a map by key, so `total` cannot add them up.
    std::size_t leads = 0;
    for (const auto& [code, kinds] : p.typed_command.leads)
        leads += kinds.reminder.size() + kinds.todo.size() + kinds.note.size();
    // Covers the six period lists and the `leads` of each column; a list added to the column type
    // would have to be added to this sum by hand.
    std::size_t windows = 0;
    for (const auto& [code, c] : p.aggregate.windows.columns) {
        windows += c.this_week.size() + c.last_week.size() + c.this_month.size() +
                   c.last_month.size() + c.this_year.size() + c.last_year.size() + c.leads.size();
    }
    const auto& qc = p.question_class;
    const auto& open = p.status_scaffolding.open;
    const struct {
        const char* table;
        // For the two `pointsBack` tables this is the number of distinct words, since those lists
        // are held as sets and a repeated word would not raise it.
        std::size_t count;
        // Changes whenever a row is added to or removed from the document. The rows themselves are
        // compared in the reference test; this table only catches a changed size.
        std::size_t expected;
    } counts[] = {
        {"typedCommand leads", leads, 74},
        {"notAboutNotes prefixes", total(p.not_about_notes.prefixes), 96},
        {"openLoop cues", p.open_loop.cues.size(), 17},
        {"aggregate measures", total(p.aggregate.measures), 39},
        {"eventCount rows", p.aggregate.event_count.rows.size(), 15},
        {"notebook measures", total(p.notebook.measures), 25},
        {"hangulParticles", p.status_scaffolding.hangul_particles.size(), 27},
        {"window cues", total(p.unhonoured_scope.window_cues.cues), 51},
        {"count-window phrases", windows, 155},
        {"factLookup cues", total(qc.fact_lookup.cues), 109},
        {"broad cues", total(qc.broad.cues), 126},
        {"listShaped cues", total(qc.list_shaped.cues), 34},
        {"topicScaffolding words", total(qc.topic_scaffolding.words), 484},
        {"moneyAndUnits", total(qc.topic_scaffolding.money_and_units), 53},
        {"leftoverPhrases", total(qc.leftover_phrases.cues), 44},
        {"resumeAfter", total(qc.resume_after.words), 43},
        {"shortFunctionWords", total(qc.short_function_words.words), 113},
        {"open words", total(open.words), 131},
        {"open possessives", total(open.possessives), 106},
        {"pointsBack determiners", p.topic_done.points_back.determiners.size(), 48},
        {"pointsBack timeNouns", p.topic_done.points_back.time_nouns.size(), 53},
    };
    for (const auto& c : counts) EXPECT_EQ(c.count, c.expected) << c.table;
}

TEST(V2Document, completed_cues_sit_in_one_column_each_and_equal_the_phrase_documents) {
    const auto& completed = v2::v2_phrases().status_scaffolding.completed;
    // Turns the columns round, from language to cues into cue to languages. As the value is a set,
    // a cue repeated within one column does not show up here.
    std::map<std::string, std::set<std::string>> columns_of;
    for (const auto& [code, column] : completed) {
        for (const auto& cue : column.cues) columns_of[cue].insert(code);
    }
    for (const auto& [cue, codes] : columns_of) {
        // The one cue that two columns share, spelled alike in both. It is pinned to exactly these
        // two codes, so a third language taking it would fail too.
        if (cue == "terminé") {
            EXPECT_EQ(codes, (std::set<std::string>{"es", "fr"}));
        } else {
            EXPECT_EQ(codes.size(), 1u) << cue;
        }
    }
    const auto& phrases = quorvane_ask::planner::phrases();
    // Both lists go into a single set, so their order, and any overlap between them, does not
    // matter.
    std::set<std::string> expected(phrases.completed_phrases.begin(),
                                   phrases.completed_phrases.end());
    expected.insert(phrases.completed_whole_words.values.begin(),
                    phrases.completed_whole_words.values.end());
    std::set<std::string> cues;
    for (const auto& [cue, codes] : columns_of) cues.insert(cue);
    // Equality of the two sets works both ways: a cue added to either document alone fails here.
    EXPECT_EQ(cues, expected);
}

// Exact comparison of bytes, with no folding of case or accents, by a plain walk through the list.
bool holds(const v2::Rows& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(V2Document, rows_that_stand_in_two_lists_hold_both_memberships) {
    const auto& ss = v2::v2_phrases().status_scaffolding;
    const auto& en = ss.completed.at("en");
    // These words are needed in both roles. Dropping one from `words` because `prepositions`
    // already has it would fail here.
    for (const char* word : {"over", "since", "until"}) {
        EXPECT_TRUE(holds(en.prepositions, word) && holds(en.words, word)) << word;
    }
    const auto& zh = ss.completed.at("zh");
    for (const char* word : {"个", "些", "件", "项"}) {
        EXPECT_TRUE(holds(zh.measure_words, word) && holds(zh.words, word)) << word;
    }
    // The same holds for the Korean particles: the narrower list of "and" particles repeats rows
    // of the general one and does not replace them.
    for (const char* particle : {"이랑", "랑", "와", "과"}) {
        EXPECT_TRUE(holds(ss.open.hangul_particles, particle) &&
                    holds(ss.open.hangul_and_particles, particle))
            << particle;
    }
}

TEST(V2Document, the_russian_and_korean_columns_read_absent_lists_as_empty) {
    const auto& completed = v2::v2_phrases().status_scaffolding.completed;
    const auto& ru = completed.at("ru");
    EXPECT_TRUE(ru.articles.empty() && ru.measure_words.empty() && ru.stops.empty() &&
                ru.object_particles.empty());
    // Rules out that the lists above are empty merely because the whole column was not read.
    EXPECT_FALSE(ru.prepositions.empty());
    const auto& ko = completed.at("ko");
    // The negated "or" demands rows in all four lists, the only ones the Korean column fills.
    EXPECT_FALSE(ko.cues.empty() || ko.object_particles.empty() || ko.determiners.empty() ||
                 ko.words.empty());
    // The other nine of the thirteen lists that `lists_of` knows for a completed column. Pointers
    // spare copying them.
    for (const auto* list :
         {&ko.articles, &ko.prepositions, &ko.measure_determiners, &ko.numerals, &ko.measure_words,
          &ko.stops, &ko.nouns, &ko.conjunctions, &ko.phrase_stops}) {
        EXPECT_TRUE(list->empty());
    }
    const Json doc = shipped(kPlannerV2File);
    // Looks at the document itself, since the record gives the same empty list for an absent key
    // and for an empty array. This shows that the keys really are absent.
    for (const auto& [key, value] : doc["statusScaffolding"]["completed"]["ko"].items()) {
        EXPECT_TRUE(key == "cues" || key == "objectParticles" || key == "determiners" ||
                    key == "words")
            << key;
    }
}

TEST(V2Document, overlay_keys_name_rows_of_the_first_phrase_document) {
    const auto& phrases = quorvane_ask::planner::phrases();
    const auto& p = v2::v2_phrases();
    // Checked in one direction only: each overlay phrase must exist in the first document, but a
    // recap phrase there needs no overlay row.
    for (const auto& [code, column] : p.recap_scaffolding.languages) {
        for (const auto& phrase : column.after_recap_phrases) {
            EXPECT_TRUE(holds(phrases.recap_phrases, phrase)) << code << " " << phrase;
        }
    }
    // The keys of this table are whole phrases, not language codes, so the keys are what is looked
    // up.
    for (const auto& [phrase, leads] : p.recent_notes_topic.leads) {
        EXPECT_TRUE(holds(phrases.recent_notes_phrases, phrase)) << phrase;
    }
}

}  // namespace
