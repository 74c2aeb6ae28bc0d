// The strings document: how its strict records read doctored texts, that
// the lists given whole equal their reference copies, and that every
// authored template keeps the English row's slots and the typography of
// its language.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "doctored.hpp"
#include "document/embedded.hpp"
#include "document/lazy.hpp"
#include "quorvane_ask/localization/pack.hpp"
#include "strings_lists.hpp"

namespace {

using namespace ask_test;
namespace loc = quorvane_ask::localization;
using quorvane_ask::AskLanguage;

// The path doubles as a key: the same string selects the shipped document, the text a Fed replaces
// and the section of the reference file.
constexpr const char* kStrings = "data/strings.json";
// Load failures begin with this sentence and go on with the fault. The tests compare from the
// first character, so a change to the wording in the loader has to be made here too.
constexpr const char* kStringsDocumentSentence = "data/strings.json is malformed or incomplete: ";

// Runs the load and drops the result. panic_of takes it as a callable and answers with the failure
// message, or with "no panic" when the document loads.
auto use_pack = [] { (void)loc::pack(); };

// One row of the table below: a change to the parsed document and what must come of it. The fault
// is matched as a prefix, so it may stop before details such as the position in the text. The
// predicate is optional and is asked after a successful load.
struct StringsDocumentEdit {
    const char* behaviour;
    std::function<void(Json&)> edit;
    std::string fault;  // empty: loads
    std::function<bool(const loc::Pack&)> holds = nullptr;
};

// Builds an array of n texts, "t0" up to "t" followed by n - 1. The length is the argument, so the
// same helper also makes the arrays of eight and ten that must be refused.
Json nine(std::size_t n) {
    Json a = Json::array();
    for (std::size_t i = 0; i < n; ++i) a.push_back("t" + std::to_string(i));
    return a;
}

TEST(StringsDocument, doctored_texts_fail_or_load_as_the_records_say) {
    // Each row starts from a fresh copy of the shipped document, so the rows do not build on one
    // another and may stand in any order.
    const StringsDocumentEdit edits[] = {
        {"a top-level key the pack does not list fails", [](Json& d) { d["extra"] = 1; },
         "unknown field `extra`, expected one of `schema`"},
        {"a note inside simple.plateScope fails",
         [](Json& d) { d["simple"]["plateScope"]["note"] = "x"; },
         "unknown field `note`, expected one of `en`, `es`, `pt`, `fr`, `de`, `ru`, `zh`, `ja`, "
         "`ko`"},
        {"quoting.searchedFor without note fails",
         [](Json& d) { d["quoting"]["searchedFor"].erase("note"); }, "missing field `note`"},
        {"a ByLang without fr and ko names fr",
         [](Json& d) {
             // Two languages are taken out, but the message names one. Fields are checked in the
             // order of the record, where fr comes before ko.
             d["simple"]["plateScope"].erase("fr");
             d["simple"]["plateScope"].erase("ko");
         },
         "missing field `fr`"},
        {"an array of nine texts reads as a ByLang",
         [](Json& d) { d["simple"]["plateScope"] = nine(9); }, "",
         [](const loc::Pack& p) {
             // In the array form the position decides the language: index 0 is en and index 8 is
             // ko. Checking both ends shows that the nine texts were not shifted.
             return p.simple.plate_scope.en == "t0" && p.simple.plate_scope.ko == "t8";
         }},
        {"an array of eight texts fails", [](Json& d) { d["simple"]["plateScope"] = nine(8); },
         "invalid length 8, expected struct ByLang with 9 elements"},
        {"an array of ten texts fails", [](Json& d) { d["simple"]["plateScope"] = nine(10); },
         "invalid length"},
        {"templates without notFoundQuickLook fails",
         [](Json& d) { d["templates"].erase("notFoundQuickLook"); },
         "missing field `notFoundQuickLook`"},
        {"coverageEmpty without ko fails",
         [](Json& d) { d["templates"]["coverageEmpty"].erase("ko"); }, "missing field `ko`"},
        {"a note inside templates fails", [](Json& d) { d["templates"]["note"] = "x"; },
         "unknown field `note`"},
        {"the array form of templates with 103 values fails",
         [](Json& d) {
             // Turns the object into a bare list of its values, then drops the last one, which
             // leaves 103 of 104. The count alone must make the load fail.
             Json a = Json::array();
             for (const auto& [key, value] : d["templates"].items()) a.push_back(value);
             a.erase(a.size() - 1);
             d["templates"] = a;
         },
         "invalid length 103, expected struct Templates with 104 elements"},
        {"the array form of templates with 104 values reads",
         [](Json& d) {
             // The same list with nothing dropped. Without keys a value finds its field by
             // position, so the walk over the object has to follow the order of the record.
             // Reading one title back shows that the positions line up.
             Json a = Json::array();
             for (const auto& [key, value] : d["templates"].items()) a.push_back(value);
             d["templates"] = a;
         },
         "",
         [](const loc::Pack& p) {
             return p.templates.card_title_no_quick_answer.en == "No quick answer";
         }},
        {"a tally of one only fails",
         [](Json& d) {
             // The JSON library reads a braced pair that starts with a string as a key and its
             // value, so this is the object {"one": "x"}. A tally is either a plain text or an
             // object with both one and other, and this is neither.
             d["lead"]["overdueTally"]["fr"] = {{"one", "x"}};
         },
         "data did not match any variant of untagged enum Tally"},
        {"a tally that is a number fails", [](Json& d) { d["lead"]["overdueTally"]["fr"] = 3; },
         "data did not match any variant of untagged enum Tally"},
        {"a tally text and a tally pair read",
         [](Json& d) {
             // The shape of the value picks the alternative: the string becomes a Text and the
             // object with both forms becomes a Plural.
             d["lead"]["overdueTally"]["fr"] = "x";
             d["lead"]["overdueTally"]["de"] = {{"one", "x"}, {"other", "y"}};
         },
         "",
         [](const loc::Pack& p) {
             // std::get throws when the variant holds the other alternative, so these calls check
             // the kind as well as the content.
             return std::get<loc::Text>(p.lead.overdue_tally.at("fr").value) == "x" &&
                    std::get<loc::Plural>(p.lead.overdue_tally.at("de").value).other == "y";
         }},
        {"a letters entry of two characters fails",
         [](Json& d) { d["detect"]["question"]["letters"]["es"].push_back("ab"); },
         "invalid value: string \"ab\", expected a character"},
        {"an empty letters entry fails",
         [](Json& d) { d["detect"]["question"]["letters"]["de"].push_back(""); },
         "invalid value: string \"\", expected a character"},
        {"a confidenceFloor of 1 reads as 1.0", [](Json& d) { d["detect"]["confidenceFloor"] = 1; },
         "", [](const loc::Pack& p) { return p.detect.confidence_floor == 1.0; }},
        {"a range of three numbers fails",
         [](Json& d) {
             // Plain numbers in braces become an array, here one element longer than the pair of
             // first and last that a range needs.
             d["detect"]["scriptRanges"][0]["ranges"][0] = {1, 2, 3};
         },
         "invalid length 3, expected a tuple of size 2"},
        {"a range bound beyond 32 bits fails",
         [](Json& d) { d["detect"]["scriptRanges"][0]["ranges"][0][1] = 4294967296ull; },
         "invalid value: integer `4294967296`, expected u32"},
        {"a minHits of -1 fails", [](Json& d) { d["detect"]["question"]["minHits"] = -1; },
         "invalid value: integer `-1`, expected u64"},
        {"a script range without afterFullScan reads false, a null note as none",
         [](Json& d) {
             // Leaving the flag out and setting it to null are different things. An absent
             // afterFullScan reads as false, while the next row shows that null is refused. For
             // note, null is accepted and means no note.
             d["detect"]["scriptRanges"][3].erase("afterFullScan");
             d["detect"]["scriptRanges"][3]["note"] = nullptr;
         },
         "",
         [](const loc::Pack& p) {
             return !p.detect.script_ranges[3].after_full_scan && !p.detect.script_ranges[3].note;
         }},
        {"an afterFullScan of null fails",
         [](Json& d) { d["detect"]["scriptRanges"][0]["afterFullScan"] = nullptr; },
         "invalid type: null, expected a boolean"},
        {"a detect without fallback fails", [](Json& d) { d["detect"].erase("fallback"); },
         "missing field `fallback`"},
        {"a question table with an extra key fails",
         [](Json& d) { d["detect"]["question"]["extra"] = 1; }, "unknown field `extra`"},
        {"schema 2, stringCount 0 and languages in another order load",
         [](Json& d) {
             // These values are taken as they stand: the loader does not compare stringCount with
             // the texts or languages with a fixed order. The shipped values are held in
             // spot_rows_and_counts instead.
             d["schema"] = 2;
             d["stringCount"] = 0;
             d["languages"] = {"ko", "en"};
         },
         "",
         [](const loc::Pack& p) {
             return p.schema == 2 && p.string_count == 0 && p.languages.front() == "ko";
         }},
        {"a negative schema fails", [](Json& d) { d["schema"] = -1; },
         "invalid value: integer `-1`, expected u32"},
        {"a fractional schema fails", [](Json& d) { d["schema"] = 1.5; },
         "invalid type: floating point `1.5`, expected u32"},
        {"a NonEnglish that carries en fails",
         [](Json& d) { d["dueScope"]["rows"]["overdue"]["en"] = "Overdue"; },
         "unknown field `en`, expected one of `es`, `pt`, `fr`, `de`, `ru`, `zh`, `ja`, `ko`"},
        {"a NonEnglish with an empty ko reads",
         [](Json& d) { d["dueScope"]["rows"]["overdue"]["ko"] = ""; }, "",
         [](const loc::Pack& p) { return p.due_scope.rows.at("overdue").ko.empty(); }},
        {"an empty rows object is valid",
         [](Json& d) { d["periodLabel"]["rows"] = Json::object(); }, "",
         [](const loc::Pack& p) { return p.period_label.rows.empty(); }},
        {"a chip set lacking overdue and summarizeWeek names overdue",
         [](Json& d) {
             // Both keys are gone, and the message names overdue because it comes earlier in the
             // chip record than summarizeWeek.
             d["chipSet"]["rows"]["de"].erase("overdue");
             d["chipSet"]["rows"]["de"].erase("summarizeWeek");
         },
         "missing field `overdue`"},
        {"chipSet without note fails", [](Json& d) { d["chipSet"].erase("note"); },
         "missing field `note`"},
        {"windowLabel without fromJoins fails",
         [](Json& d) { d["templates"]["windowLabel"].erase("fromJoins"); },
         "missing field `fromJoins`"},
        {"a join pair of three texts fails",
         [](Json& d) {
             // Three strings in braces make an array of three, while a join is a pair of exactly
             // two texts.
             d["templates"]["windowLabel"]["fromJoins"]["es"][0] = {"a", "b", "c"};
         },
         "invalid length 3, expected a tuple of size 2"},
        {"an empty ru joins list reads",
         [](Json& d) { d["templates"]["windowLabel"]["fromJoins"]["ru"] = Json::array(); }, ""},
        {"emptyDue without note fails", [](Json& d) { d["emptyDue"].erase("note"); },
         "missing field `note`"},
        {"vote words for ru and a recognizer language it are accepted",
         [](Json& d) {
             // Loading does not tie the word tables to the recognizer list, nor that list to the
             // known languages. Those ties are checked for the shipped document in
             // the_vote_tables_pass_their_three_checks.
             d["detect"]["question"]["words"]["ru"] = {"что"};
             d["detect"]["recognizerLanguages"].push_back("it");
         },
         "",
         [](const loc::Pack& p) {
             return p.detect.question.words.count("ru") &&
                    p.detect.recognizer_languages.back() == "it";
         }},
    };
    for (const StringsDocumentEdit& e : edits) {
        Json doc = shipped(kStrings);
        e.edit(doc);
        // While fed is in scope the pack is read from the edited document. It has to be alive for
        // panic_of and also for the predicate, which calls loc::pack() again.
        Fed fed(kStrings, doc);
        const std::string got = panic_of(use_pack);
        if (e.fault.empty()) {
            EXPECT_EQ(got, "no panic") << e.behaviour;
            // The predicate is skipped after a failed load. Otherwise loc::pack() would fail a
            // second time, outside panic_of, and take the remaining rows with it.
            if (got == "no panic" && e.holds) {
                EXPECT_TRUE(e.holds(loc::pack())) << e.behaviour;
            }
        } else {
            // rfind with position 0 tries the very start and nothing else, so a result of 0 means
            // that the message begins with the expected text.
            EXPECT_EQ(got.rfind(kStringsDocumentSentence + e.fault, 0), 0u) << e.behaviour << ": " << got;
        }
    }
}

TEST(StringsDocument, texts_edited_as_text_fail_or_load_as_the_records_say) {
    // These cases work on the raw text because a parsed Json value cannot hold them: it has one
    // value per key and nothing after the closing brace.
    const std::string text = quorvane_ask::document::text_of(kStrings);
    const struct {
        const char* behaviour;
        std::function<std::string(std::string)> edit;
        std::string fault;
        std::function<bool(const loc::Pack&)> holds = nullptr;
    } cases[] = {
        {"en given twice fails even with equal values",
         [](std::string t) {
             // Writes the line twice in place of once, so that the object has two equal en keys.
             // The search needs this exact spacing. If the document were laid out differently,
             // find would give npos and replace would throw.
             const std::string first = "\"en\": \"en_US\",";
             return t.replace(t.find(first), first.size(), first + " " + first);
         },
         "duplicate field `en`"},
        {"a due row given twice keeps the later one",
         [](std::string t) {
             // The line break and the indentation before "es" are part of the search, which
             // separates the due row from other keys called overdue. The row of "x" texts goes in
             // front of the shipped one, so the shipped row is the later one and "Vencidos" must
             // win. Rows in a map behave this way, while a repeated field of a record fails, as
             // the case above shows.
             const auto at = t.find("\"overdue\": {\n        \"es\"");
             return t.insert(at,
                             "\"overdue\": {\"es\": \"x\", \"pt\": \"x\", \"fr\": \"x\", \"de\": "
                             "\"x\", \"ru\": \"x\", "
                             "\"zh\": \"x\", \"ja\": \"x\", \"ko\": \"x\"},\n        ");
         },
         "", [](const loc::Pack& p) { return p.due_scope.rows.at("overdue").es == "Vencidos"; }},
        {"text after the closing brace fails", [](std::string t) { return t + "{}"; },
         "trailing characters"},
    };
    for (const auto& c : cases) {
        Fed fed(kStrings, c.edit(text));
        const std::string got = panic_of(use_pack);
        if (c.fault.empty()) {
            EXPECT_EQ(got, "no panic") << c.behaviour;
            if (got == "no panic" && c.holds) {
                EXPECT_TRUE(c.holds(loc::pack())) << c.behaviour;
            }
        } else {
            EXPECT_EQ(got.rfind(kStringsDocumentSentence + c.fault, 0), 0u) << c.behaviour << ": " << got;
        }
    }
}

TEST(StringsDocument, a_second_pack_is_the_same_record_and_a_failure_keeps_nothing) {
    const loc::Pack& first = loc::pack();
    // Taken after the first call, so that a build caused by that call is already counted. The next
    // call must return the same address and leave the number as it is.
    const std::size_t builds = quorvane_ask::document::builds_for_tests("strings");
    EXPECT_EQ(&loc::pack(), &first);
    EXPECT_EQ(quorvane_ask::document::builds_for_tests("strings"), builds);
    Json doc = shipped(kStrings);
    doc.erase("lead");
    {
        // The inner block limits how long the broken document is fed. Both attempts inside it must
        // end in the same message, so the first failure leaves no half-filled pack behind for the
        // second to return.
        Fed fed(kStrings, doc);
        const std::string once = panic_of(use_pack);
        EXPECT_EQ(once.rfind(std::string(kStringsDocumentSentence) + "missing field `lead` at line ", 0), 0u)
            << once;
        EXPECT_EQ(panic_of(use_pack), once);
    }
    // With the broken document out of scope, the pack must load again. A remembered failure would
    // show up here.
    EXPECT_EQ(panic_of(use_pack), "no panic");
}

TEST(StringsDocument, spot_rows_and_counts) {
    const loc::Pack& p = loc::pack();
    EXPECT_EQ(p.due_scope.rows.at("due today").ru, "Срок сегодня");
    EXPECT_EQ(p.due_scope.rows.at("overdue").ja, "期限切れ");
    EXPECT_EQ(p.period_label.rows.at("today").fr, "aujourd'hui");
    EXPECT_EQ(p.period_label.rows.count("last year"), 0u);
    // Russian needs three forms of the noun, chosen by the number. Joining them checks all three,
    // and their order, in one comparison.
    EXPECT_EQ(p.lead.ru_items.one + " " + p.lead.ru_items.few + " " + p.lead.ru_items.many,
              "элемент элемента элементов");
    // The number comes from the document itself, and the loader accepts any value that fits, so
    // adding or removing strings means updating it in both places.
    EXPECT_EQ(p.string_count, 1572u);
    EXPECT_EQ(p.date_formats.size(), 1u);
    EXPECT_TRUE(p.date_formats.count("todayAnswer"));
    EXPECT_EQ(p.languages,
              (std::vector<std::string>{"en", "es", "pt", "fr", "de", "ru", "zh", "ja", "ko"}));
    EXPECT_EQ(p.templates.window_label.rows.size(), 18u);
    // The 103 text templates and windowLabel together make the 104 elements that the array form of
    // templates needs.
    EXPECT_EQ(template_fields().size(), 103u);
    EXPECT_EQ(p.chip_set.rows.get(AskLanguage::Ko).briefing, "오늘 할 일 뭐야?");
    EXPECT_EQ(p.simple.still_open_scope.get(AskLanguage::Ja), "未完了");
    // The English refusal is stored twice, as a text of its own and as the en entry of notFound.
    // The two have to be changed together.
    EXPECT_EQ(p.refusal_sentinel.not_found.en, p.refusal_sentinel.text);
    // The counts pin the size of each word list, so a word that is lost or added by accident fails
    // here even if no other test uses it.
    const struct {
        const char* code;
        std::size_t words;
    } votes[] = {{"en", 121}, {"es", 143}, {"pt", 140}, {"fr", 107}, {"de", 131}};
    for (const auto& v : votes)
        EXPECT_EQ(p.detect.question.words.at(v.code).size(), v.words) << v.code;
    // Six chips in each of nine languages make 54. An empty text adds nothing to the sum, so one
    // blank chip brings it down to 53.
    std::size_t chips = 0;
    for (auto language : quorvane_ask::all_ask_languages) {
        const auto& c = p.chip_set.rows.get(language);
        for (const auto* text : {&c.briefing, &c.overdue, &c.due_this_week, &c.still_open,
                                 &c.finished_this_week, &c.summarize_week}) {
            chips += !text->empty();
        }
    }
    EXPECT_EQ(chips, 54u);
}

TEST(StringsDocument, the_vote_tables_pass_their_three_checks) {
    const auto& d = loc::pack().detect;
    // Copied into a set for the lookups below, which ask whether a language with vote tables is
    // one the recognizer list names.
    const std::set<std::string> recognizer(d.recognizer_languages.begin(),
                                           d.recognizer_languages.end());
    for (const auto& code : d.recognizer_languages)
        EXPECT_TRUE(quorvane_ask::from_code(code)) << code;
    const auto& q = d.question;
    // The tables are checked in two groups because a braced list of pointers needs one type: these
    // three hold strings, while letters and marks hold Character records.
    for (const auto* keys : {&q.words, &q.elisions, &q.host_anchors}) {
        for (const auto& [code, rows] : *keys) EXPECT_TRUE(recognizer.count(code)) << code;
    }
    for (const auto* keys : {&q.letters, &q.marks}) {
        for (const auto& [code, rows] : *keys) EXPECT_TRUE(recognizer.count(code)) << code;
    }
    for (const auto& [code, anchors] : q.host_anchors) {
        for (const auto& word : anchors) {
            // An anchor must be in the word list of its own language and in the English one too.
            // at() throws if a language has anchors but no word list.
            for (const char* list : {code.c_str(), "en"}) {
                const auto& words = q.words.at(list);
                EXPECT_NE(std::find(words.begin(), words.end(), word), words.end())
                    << code << " " << word;
            }
        }
    }
}

TEST(StringsDocument, every_list_given_whole_equals_its_reference_copy) {
    // The path comes from the build as a macro. The assertion stops the test when the file cannot
    // be opened, before the parser is given an empty stream.
    std::ifstream in(QV_ASK_REFERENCE_LISTS);
    ASSERT_TRUE(in);
    // at() refers into the temporary that parse returns. Storing it by value copies the section
    // before that temporary goes away.
    const nlohmann::json reference = nlohmann::json::parse(in).at(kStrings);
    const auto lists = lists_of(loc::pack());
    // The loop below passes without a single check if the section is empty, so a minimum size is
    // asked for first.
    EXPECT_GT(reference.size(), 150u);
    // The comparison runs from the reference to the pack. A path that lists_of produces but the
    // reference lacks goes unnoticed, while a path lists_of does not produce ends the test.
    for (const auto& [path, rows] : reference.items()) {
        const auto it = lists.find(path);
        ASSERT_NE(it, lists.end()) << "the pack has no list " << path;
        EXPECT_EQ(it->second, rows.get<std::vector<std::string>>()) << path;
    }
}

// The names a template fills: slots ("{n}") and choices ("{n|a|b}").
std::set<std::string> names_in(const std::string& text) {
    // The lookahead accepts a closing brace or a bar without consuming it, so "{n}" and "{n|a|b}"
    // both give the name n. The pattern is static and is compiled once.
    static const std::regex name(R"(\{([A-Za-z]+)(?=[}|]))");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it) {
        // Group 1 is the name without its brace. The set drops repeats and order, so a translation
        // may move a slot or use it twice and still match.
        out.insert((*it)[1]);
    }
    return out;
}

// Non-English texts that equal their English row on purpose.
const std::set<std::string> kSameAsEnglish = {"categoryScope.de"};

TEST(StringsDocument, every_template_keeps_the_english_slots_in_every_language) {
    const loc::Pack& p = loc::pack();
    // In these three templates the other languages fill in a period name of their own where
    // English uses the planner's label, so their slot names differ on purpose.
    const std::set<std::string> period_templates = {"completedScope", "emptyCompleted",
                                                    "emptySummary"};
    std::set<std::string> same_as_english;
    std::size_t checked = 0;
    for (const auto& f : template_fields()) {
        const auto& texts = p.templates.*(f.member);
        std::set<std::string> expected = names_in(texts.en);
        if (period_templates.count(f.key)) {
            // English names the planner's label; every other language its own.
            expected.erase("label");
            expected.insert("periodLabel");
        }
        // Starts at 1 because index 0 is English, the row the others are compared with.
        for (std::size_t i = 1; i < quorvane_ask::all_ask_languages.size(); ++i) {
            const AskLanguage language = quorvane_ask::all_ask_languages[i];
            const std::string& text = texts.get(language);
            EXPECT_EQ(names_in(text), expected)
                << f.key << " " << quorvane_ask::code(language) << ": " << text;
            // Collects texts that nobody translated, as key and language code. The comparison at
            // the end is exact both ways: a new untranslated text fails, and so does an exception
            // in kSameAsEnglish that no longer applies.
            if (text == texts.en)
                same_as_english.insert(std::string(f.key) + "." +
                                       std::string(quorvane_ask::code(language)));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 103u * 8u);
    EXPECT_EQ(same_as_english, kSameAsEnglish);
}

TEST(StringsDocument, french_texts_put_a_narrow_space_before_high_punctuation) {
    const loc::Pack& p = loc::pack();
    // This one character takes three bytes in UTF-8. The loop below walks bytes, so the check has
    // to look back three positions, not one.
    const std::string narrow = "\u202f";
    std::size_t marks = 0;
    for (const auto& f : template_fields()) {
        const std::string& fr = (p.templates.*(f.member)).fr;
        for (std::size_t at = 0; at < fr.size(); ++at) {
            // The marks are single ASCII bytes, which do not occur inside a longer UTF-8
            // character, so a byte walk finds real punctuation only.
            if (fr[at] != ':' && fr[at] != '?' && fr[at] != '!') continue;
            ++marks;
            // The length test comes first: a mark within the first three bytes would otherwise
            // make the unsigned subtraction wrap around.
            EXPECT_TRUE(at >= narrow.size() &&
                        fr.compare(at - narrow.size(), narrow.size(), narrow) == 0)
                << f.key << ": " << fr;
        }
        // Guillemets must not have a plain space on their inner side. The table in the next test
        // expects the narrow space there.
        EXPECT_EQ(fr.find("« "), std::string::npos) << f.key;
        EXPECT_EQ(fr.find(" »"), std::string::npos) << f.key;
    }
    // Makes sure that the loop met some punctuation, since it would also pass on texts without
    // marks.
    EXPECT_GT(marks, 10u);
}

TEST(StringsDocument, each_language_sets_topics_and_category_names_in_its_own_marks) {
    const struct {
        AskLanguage language;
        const char* topic;
        const char* name;  // empty: the category name stands bare, as in English
    } marks[] = {
        {AskLanguage::Es, "«{topic}»", ""},
        {AskLanguage::Pt, "«{topic}»", ""},
        {AskLanguage::Fr, "«\u202f{topic}\u202f»", ""},
        {AskLanguage::De, "„{topic}“", ""},
        {AskLanguage::Ru, "«{topic}»", "«{name}»"},
        {AskLanguage::Zh, "“{topic}”", "「{name}」"},
        {AskLanguage::Ja, "「{topic}」", "「{name}」"},
        {AskLanguage::Ko, "“{topic}”", "'{name}'"},
    };
    std::size_t quoted = 0;
    for (const auto& f : template_fields()) {
        const auto& texts = loc::pack().templates.*(f.member);
        // The English row decides what is checked. A topic counts when it stands in curly quotes
        // there, a name wherever its slot occurs.
        const bool topic = texts.en.find("“{topic}”") != std::string::npos;
        const bool name = texts.en.find("{name}") != std::string::npos;
        // Adds two bools, so a template with both a quoted topic and a name counts twice towards
        // the 35 below.
        quoted += topic + name;
        for (const auto& m : marks) {
            const std::string& text = texts.get(m.language);
            if (topic) {
                EXPECT_NE(text.find(m.topic), std::string::npos) << f.key << ": " << text;
            }
            // An empty string in the name column means that no mark is required, so the text is
            // not searched for one.
            if (name && *m.name) {
                EXPECT_NE(text.find(m.name), std::string::npos) << f.key << ": " << text;
            }
        }
    }
    EXPECT_EQ(quoted, 35u);
}

// Tells whether the part of text before byte position at ends with tail. For "a: {n}" the slot
// begins at 3, and the two bytes before it match ": ". The length test keeps the subtraction from
// wrapping near the start.
bool ends_with(const std::string& text, std::size_t at, std::string_view tail) {
    return at >= tail.size() && text.compare(at - tail.size(), tail.size(), tail) == 0;
}

TEST(StringsDocument, russian_counts_stand_after_a_colon_or_in_parentheses) {
    // A bare number before an inflected noun reads wrong for most counts,
    // so a Russian count closes a "label: n" or stands in parentheses, "m из n"
    // included.
    static const std::regex count(R"(\{(n|m|k|p|d|c|shown|total)\})");
    std::size_t counts = 0;
    for (const auto& f : template_fields()) {
        const std::string& ru = (loc::pack().templates.*(f.member)).ru;
        for (auto it = std::sregex_iterator(ru.begin(), ru.end(), count);
             it != std::sregex_iterator(); ++it) {
            ++counts;
            // Positions and lengths here are bytes, not letters. They fit substr and ends_with,
            // which count the same way.
            const std::size_t at = static_cast<std::size_t>(it->position());
            const std::string after = ru.substr(at + static_cast<std::size_t>(it->length()));
            // What stands before the count. In "({m} из {n})" the first slot is led by the
            // parenthesis and closed by " из {", the second is led by " из " and closed by the
            // final parenthesis, so each passes on both sides.
            const bool led = ends_with(ru, at, ": ") || ends_with(ru, at, ": ~") ||
                             ends_with(ru, at, "(") || ends_with(ru, at, " из ");
            const bool closed =
                after.empty() || after.rfind(" из {", 0) == 0 ||
                std::string_view(").;,?…").find(after[0]) != std::string_view::npos ||
                after.rfind(" ·", 0) == 0 || after.rfind("\xe2\x80\xa6", 0) == 0;
            EXPECT_TRUE(led && closed) << f.key << ": " << ru;
        }
    }
    // A lower limit, so that the test cannot pass because the pattern stopped finding counts.
    EXPECT_GT(counts, 40u);
}

}  // namespace
