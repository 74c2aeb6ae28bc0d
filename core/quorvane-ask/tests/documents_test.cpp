// The getters of the planner-phrases, vocabulary and months documents on
// doctored texts: what fails, what loads, and that a failure keeps nothing.
#include <gtest/gtest.h>

#include <string>

#include "dates/window.hpp"
#include "doctored.hpp"
#include "intent/router/function_words.hpp"
#include "planner/phrases.hpp"
#include "planner/vocab.hpp"

namespace {

using namespace ask_test;
namespace planner = quorvane_ask::planner;
namespace window = quorvane_ask::dates::window;
namespace function_words = quorvane_ask::intent::router::function_words;

constexpr const char* kPhrases = "data/planner-phrases.json";
constexpr const char* kVocab = "data/vocab.json";
constexpr const char* kMonths = "data/months.json";

// The value is thrown away because only the panic matters. Any use of the getter builds the table
// if none is held yet.
auto use_phrases = [] { (void)planner::phrases(); };

TEST(PhrasesDocument, a_missing_key_fails_every_use_until_the_text_is_fixed) {
    Json doc = shipped(kPhrases);
    doc.erase("briefingPhrases");
    {
        // The inner block ends the life of this Fed, which puts the shipped text back before the
        // checks that follow the block.
        Fed fed(kPhrases, doc);
        const std::string first = panic_of(use_phrases);
        EXPECT_EQ(first.rfind("data/planner-phrases.json matches Phrases: missing field `briefingPhrases` at line ", 0),
                  0u)
            << first;
        // A second use must fail with the identical message. If a half-built table were kept after
        // the first failure, this call would return it and report "no panic".
        EXPECT_EQ(panic_of(use_phrases), first);
    }
    EXPECT_EQ(panic_of(use_phrases), "no panic");
    // The number is the count of phrases in the shipped document, so adding or removing a briefing
    // phrase there means changing it here.
    EXPECT_EQ(planner::phrases().briefing_phrases.size(), 49u);
}

// One row of the tables for the phrases, vocabulary and months documents. Each test adds its own
// fixed sentence before the fault and compares only the start of the message, so a fault may be
// cut short, as in the row that ends after the string "2".
struct Edit {
    const char* behaviour;
    std::function<void(Json&)> edit;
    // Empty: the document loads; otherwise the start of the fault after the
    // fixed sentence.
    std::string fault;
};

TEST(PhrasesDocument, doctored_texts_fail_or_load_as_the_records_say) {
    // The rows pin how far the loader checks. Types, required keys and the length of a pair are
    // enforced: weekday 2.0 fails although it is a whole number, and a boundary pair of three
    // fails. The meaning of a value is not: weekday 8 and a reversed pair both load, so code that
    // uses these values cannot rely on their range or order.
    const Edit edits[] = {
        {"a weekday row with weekday 2.0 fails",
         [](Json& d) { d["periods"]["multilingualWeekdays"][0]["weekday"] = 2.0; },
         "invalid type: floating point `2.0`, expected i32"},
        {"a weekday row with weekday 8 reads", [](Json& d) { d["periods"]["multilingualWeekdays"][0]["weekday"] = 8; },
         ""},
        {"a weekday row whose weekday is a text fails",
         [](Json& d) { d["periods"]["multilingualWeekdays"][0]["weekday"] = "2"; }, "invalid type: string \"2\""},
        {"a weekday row whose wholeWord is 1 fails",
         [](Json& d) { d["periods"]["weekdayNames"][0]["wholeWord"] = 1; },
         "invalid type: integer `1`, expected a boolean"},
        {"a tomorrowStems row without exclusions fails, naming it",
         [](Json& d) { d["periods"]["tomorrowStems"][6].erase("exclusions"); }, "missing field `exclusions`"},
        {"cjkBareWindowFillers written as a plain array fails",
         [](Json& d) { d["bareWindow"]["cjkBareWindowFillers"] = d["bareWindow"]["cjkBareWindowFillers"]["values"]; },
         "invalid type: string"},
        {"a schema of another value loads", [](Json& d) { d["schema"] = 7; }, ""},
        {"commentary keys may go", [](Json& d) {
             // These five top-level keys may be absent, so the code cannot count on finding them,
             // not even schema.
             for (const char* k : {"cascade", "note", "generatedBy", "source", "schema"}) d.erase(k);
         }, ""},
        {"a note inside any record is skipped", [](Json& d) {
             // Unknown keys are skipped whatever their value: here a text, a list and a null, each
             // in a different record. This is the opposite of the display document, where an extra
             // key is a fault.
             d["periods"]["tomorrowStems"][0]["note"] = "x";
             d["category"]["strongCueTemplates"]["note"] = {1, 2};
             d["dateToday"]["review"] = nullptr;
         }, ""},
        {"englishWeekMarkers with a null unit reads", [](Json& d) { d["periods"]["englishWeekMarkers"]["unit"] = nullptr; },
         ""},
        {"englishMonthMarkers without next fails", [](Json& d) { d["periods"]["englishMonthMarkers"].erase("next"); },
         "missing field `next`"},
        {"a periods object without zhRecentDays fails", [](Json& d) { d["periods"].erase("zhRecentDays"); },
         "missing field `zhRecentDays`"},
        {"the due list of labels may go", [](Json& d) { d["labels"].erase("due"); }, ""},
        {"labels without recapWindow fails", [](Json& d) { d["labels"].erase("recapWindow"); },
         "missing field `recapWindow`"},
        {"agoUnitPrefixes without month fails", [](Json& d) { d["periods"]["agoUnitPrefixes"].erase("month"); },
         "missing field `month`"},
        {"a negative inflectionTailLetters fails", [](Json& d) { d["bareWindow"]["inflectionTailLetters"] = -2; },
         "invalid value: integer `-2`, expected u64"},
        {"a list where veto expects a text fails", [](Json& d) { d["dateToday"]["veto"] = Json::array({"due"}); },
         "invalid type: sequence, expected a string"},
        {"an informal token without to fails", [](Json& d) { d["normalize"]["informalDateTokens"][0].erase("to"); },
         "missing field `to`"},
        {"a boundary pair of three fails",
         [](Json& d) { d["wordBoundary"]["unspacedScalarRanges"][0] = Json::array({12352, 12543, 0}); },
         "invalid length 3, expected a tuple of size 2"},
        {"a reversed boundary pair reads",
         [](Json& d) { d["wordBoundary"]["unspacedScalarRanges"][0] = Json::array({12543, 12352}); }, ""},
        {"a fractional minLatinChars fails", [](Json& d) { d["category"]["aboutToken"]["minLatinChars"] = 4.5; },
         "invalid type: floating point `4.5`, expected u64"},
        {"the array form of unit markers reads without a unit",
         [](Json& d) { d["periods"]["englishMonthMarkers"] = Json::array({Json::array({"next month"}), Json::array()}); },
         ""},
    };
    for (const Edit& e : edits) {
        // Each row edits its own copy. Several rows change the same weekday entry, so a shared
        // tree would mix their effects.
        Json doc = shipped(kPhrases);
        e.edit(doc);
        Fed fed(kPhrases, doc);
        const std::string got = panic_of(use_phrases);
        if (e.fault.empty()) {
            EXPECT_EQ(got, "no panic") << e.behaviour;
        } else {
            EXPECT_EQ(got.rfind("data/planner-phrases.json matches Phrases: " + e.fault, 0), 0u)
                << e.behaviour << ": " << got;
        }
    }
}

TEST(PhrasesDocument, a_weekday_of_8_is_held_as_written) {
    Json doc = shipped(kPhrases);
    doc["periods"]["multilingualWeekdays"][0]["weekday"] = 8;
    Fed fed(kPhrases, doc);
    // The value must come back as 8, neither clamped to a valid day nor dropped. Loading therefore
    // proves nothing about the range of a weekday.
    EXPECT_EQ(planner::phrases().periods.multilingual_weekdays[0].weekday, 8);
}

TEST(VocabDocument, the_two_readers_fail_apart) {
    {
        Json doc = shipped(kVocab);
        // vocab() and words() read the same document but need different keys. Without ownContent
        // only words() fails, and the block below shows the reverse with periodVocabularyTokens. A
        // defect in one reader's part must not stop the other.
        doc.erase("ownContent");
        Fed fed(kVocab, doc);
        EXPECT_EQ(panic_of([] { (void)planner::vocab(); }), "no panic");
        EXPECT_EQ(panic_of([] { (void)function_words::words(); }).rfind(
                      "data/vocab.json carries ownContent.functionWords: missing field `ownContent` at line ", 0),
                  0u);
    }
    {
        Json doc = shipped(kVocab);
        doc.erase("periodVocabularyTokens");
        Fed fed(kVocab, doc);
        EXPECT_EQ(panic_of([] { (void)function_words::words(); }), "no panic");
        EXPECT_EQ(panic_of([] { (void)planner::vocab(); }).rfind(
                      "data/vocab.json matches Vocab: missing field `periodVocabularyTokens` at line ", 0),
                  0u);
    }
}

TEST(VocabDocument, doctored_texts_fail_or_load_as_the_records_say) {
    // The same limits hold as for the phrases: a key that is missing or of the wrong type fails,
    // while a repeated lang is no error. Code that looks up a foreign row by lang may thus meet
    // two rows for "es".
    const Edit edits[] = {
        {"a foreign row without risky fails", [](Json& d) { d["bareWindowFillers"]["foreign"][1].erase("risky"); },
         "missing field `risky`"},
        {"two rows of one lang stay two rows", [](Json& d) { d["bareWindowFillers"]["foreign"][1]["lang"] = "es"; }, ""},
        {"minTokenLength 2.0 fails", [](Json& d) { d["hasContentWords"]["minTokenLength"] = 2.0; },
         "invalid type: floating point `2.0`, expected u64"},
        {"minTokenLength as a text fails", [](Json& d) { d["hasContentWords"]["minTokenLength"] = "2"; },
         "invalid type: string \"2\", expected u64"},
        {"contentWords without stopwords fails", [](Json& d) { d["contentWords"].erase("stopwords"); },
         "missing field `stopwords`"},
        {"an extra key at any level is skipped", [](Json& d) {
             // The extra key is tried at the top and inside a nested row, with a number and an
             // object, since each level has to skip it separately.
             d["extra"] = 1;
             d["bareWindowFillers"]["foreign"][0]["extra"] = Json::object();
         }, ""},
    };
    for (const Edit& e : edits) {
        Json doc = shipped(kVocab);
        e.edit(doc);
        Fed fed(kVocab, doc);
        const std::string got = panic_of([] { (void)planner::vocab(); });
        if (e.fault.empty()) {
            EXPECT_EQ(got, "no panic") << e.behaviour;
        } else {
            EXPECT_EQ(got.rfind("data/vocab.json matches Vocab: " + e.fault, 0), 0u) << e.behaviour << ": " << got;
        }
    }
}

TEST(VocabDocument, a_repeated_word_counts_once) {
    Json doc = shipped(kVocab);
    doc["periodVocabularyTokens"].push_back("today");
    Fed fed(kVocab, doc);
    // The document already lists "today", so pushing it again must leave the size at 28, the
    // number of distinct tokens. A new token in the shipped list raises this number; a repeated
    // one does not.
    EXPECT_EQ(planner::vocab().period_vocabulary_tokens.size(), 28u);
}

TEST(MonthsDocument, doctored_texts_fail_or_load_as_the_records_say) {
    // The count and orderIsLoadBearing fields are not compared with the rows: a count of 87 loads
    // with the rows unchanged. A row may lack group but not lang, and month must be an integer,
    // though 13 is accepted. Code that indexes by month has to allow for that.
    const Edit edits[] = {
        {"a count of 87 loads", [](Json& d) { d["monthStems"]["count"] = 87; }, ""},
        {"orderIsLoadBearing false loads", [](Json& d) { d["monthStems"]["orderIsLoadBearing"] = false; }, ""},
        {"context prefixes without count load", [](Json& d) { d["monthContextPrefixes"].erase("count"); }, ""},
        {"a row without group loads", [](Json& d) { d["monthStems"]["rows"][3].erase("group"); }, ""},
        {"a row without lang fails", [](Json& d) { d["monthStems"]["rows"][3].erase("lang"); },
         "missing field `lang`"},
        {"month 5.0 fails", [](Json& d) { d["monthStems"]["rows"][4]["month"] = 5.0; },
         "invalid type: floating point `5.0`, expected i32"},
        {"month 13 loads", [](Json& d) { d["monthStems"]["rows"][4]["month"] = 13; }, ""},
        {"an extra top-level key is skipped", [](Json& d) { d["extra"] = Json::array({1}); }, ""},
        {"a missing regexes object fails", [](Json& d) { d.erase("regexes"); }, "missing field `regexes`"},
    };
    for (const Edit& e : edits) {
        Json doc = shipped(kMonths);
        e.edit(doc);
        Fed fed(kMonths, doc);
        // Each Fed drops the months table built before it, so this call parses the edited text and
        // not the result of the previous row.
        const std::string got = panic_of([] { (void)window::months(); });
        if (e.fault.empty()) {
            EXPECT_EQ(got, "no panic") << e.behaviour;
        } else {
            // A non-empty fault must follow the fixed sentence directly. The line number after it
            // is left out of the comparison, as it moves with every edit of the data.
            EXPECT_EQ(got.rfind("data/months.json matches MonthsData: " + e.fault, 0), 0u)
                << e.behaviour << ": " << got;
        }
    }
}

}  // namespace
