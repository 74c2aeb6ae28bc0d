// The change cues of data/change-cues.json and the assertion gate that
// demotes a confident note a newer note supersedes.
#include "rerank/assertion_gate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "doctored.hpp"
#include "document/lazy.hpp"
#include "rerank/change_cues.hpp"

namespace {

namespace select = quorvane_ask::rerank::select;
using ask_test::Json;
using select::ClusterKey;
using select::StalePair;

// The same path names the shipped document, the doctored ones fed in its place and the entry in
// the reference lists, so it has to agree with all three.
constexpr const char* kCues = "data/change-cues.json";

TEST(ChangeCues, TheDocumentHoldsEveryListWhole) {
    const auto& cues = select::change_cues();
    // The totals are the sums of the counts below: 35 + 45 + 44 + 43 + 37 + 53 + 33 = 290 and 43 +
    // 40 = 83. Merging the languages therefore drops nothing, not even a cue that two of them
    // share. Adding a cue means raising its language's count and the total.
    EXPECT_EQ(cues.spaced.size(), 290u);
    EXPECT_EQ(cues.unspaced.size(), 83u);
    EXPECT_EQ(cues.compound_tails.size(), 4u);
    const Json doc = ask_test::shipped(kCues);
    const std::vector<std::pair<const char*, std::size_t>> spaced = {
        {"en", 35}, {"es", 45}, {"pt", 44}, {"fr", 43}, {"de", 37}, {"ru", 53}, {"ko", 33}};
    for (const auto& [code, count] : spaced) EXPECT_EQ(doc["spaced"][code].size(), count) << code;
    EXPECT_EQ(doc["unspaced"]["zh"].size(), 43u);
    EXPECT_EQ(doc["unspaced"]["ja"].size(), 40u);
}

// The lists are compared whole with their copy kept apart from the shipped
// document, so an edit that drops or alters a cue fails.
TEST(ChangeCues, TheListsMatchTheirReferenceAndLoadInSearchForm) {
    std::ifstream in(QV_ASK_REFERENCE_LISTS);
    ASSERT_TRUE(in);
    const Json reference = Json::parse(in)[kCues];
    const Json doc = ask_test::shipped(kCues);
    std::size_t compared = 0;
    for (const auto& [path, cues] : reference.items()) {
        // A reference key joins list and language code with a dot: "spaced.en" splits into
        // "spaced" and "en".
        const std::string list = path.substr(0, path.find('.'));
        const std::string code = path.substr(path.find('.') + 1);
        EXPECT_EQ(doc[list][code], cues) << path;
        ++compared;
    }
    // Without this count a reference file with lists missing, or an empty one, would pass, as the
    // loop would have little or nothing to compare.
    EXPECT_EQ(compared, 10u);
    // Merged in the byte order of the language codes.
    std::vector<std::string> spaced;
    // The map sorts the codes, so the expected list runs de, en, es, fr, ko, pt, ru whatever order
    // the document yields them in.
    std::map<std::string, Json> by_code;
    for (const auto& [code, cues] : doc["spaced"].items()) by_code[code] = cues;
    for (const auto& [code, cues] : by_code) {
        for (const std::string cue : cues) {
            // The spaces tie a cue to word edges. "new" loads as " new " and needs a whole word,
            // while the stem "cancelad-" loses its hyphen, loads as " cancelad" and needs only the
            // start of one. Reading the last character requires that no cue is empty.
            spaced.push_back(cue.back() == '-' ? " " + cue.substr(0, cue.size() - 1)
                                               : " " + cue + " ");
        }
    }
    EXPECT_EQ(select::change_cues().spaced, spaced);
    EXPECT_EQ(select::change_cues().compound_tails,
              (std::vector<std::string>{"변경", "취소", "교체", "변동"}));
}

TEST(ChangeCues, ADoctoredDocumentFailsEachUseUntilItReads) {
    // The counter runs on across tests in the same process, so only the difference from this
    // starting value means anything.
    const std::size_t before = quorvane_ask::document::builds_for_tests("change-cues");
    {
        ask_test::Fed fed(kCues, std::string("{\"spaced\": {"));
        for (int use = 0; use < 2; ++use) {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // says that the message begins with this text.
            EXPECT_EQ(ask_test::panic_of([] {
                          (void)select::change_cues();
                      }).rfind("data/change-cues.json parses", 0),
                      0u);
        }
    }
    // Two uses make two builds: a failed read is not remembered, and the next use tries again. The
    // count is taken before the shipped document is used below, as that use may add a build of its
    // own.
    EXPECT_EQ(quorvane_ask::document::builds_for_tests("change-cues") - before, 2u);
    EXPECT_EQ(select::change_cues().spaced.size(), 290u);
}

TEST(ChangeCues, EachListIsRequiredAndMayBeEmpty) {
    Json doc = ask_test::shipped(kCues);
    doc.erase("compoundTails");
    {
        // The inner block ends this substitution before the next document is fed.
        ask_test::Fed fed(kCues, doc);
        EXPECT_NE(ask_test::panic_of([] { (void)select::change_cues(); }), "no panic");
    }
    // An empty object is a list with no languages, which is accepted, unlike the missing key
    // above.
    doc["compoundTails"] = Json::object();
    ask_test::Fed fed(kCues, doc);
    EXPECT_EQ(ask_test::panic_of([] { (void)select::change_cues(); }), "no panic");
    EXPECT_TRUE(select::change_cues().compound_tails.empty());
}

// One cue alone in the document shows what that cue matches.
struct CueCase {
    const char* list;
    const char* cue;
    const char* note;
    bool cued;
};

// Spaced cues meet the note with its apostrophes turned into spaces, straight or curly, which is
// why "doesn t work" is written that way. The stem "cancelad-" fits "canceladas" but not
// "descancelada", where it stands inside the word. A compound tail has to end a longer word:
// "일정변경" fits, while "변경" alone and "변경사항" do not. An unspaced cue may stand anywhere in the note.
TEST(ChangeCues, ACueMatchesByItsKind) {
    const CueCase cases[] = {
        {"spaced", "doesn t work", "It doesn't work anymore", true},
        {"spaced", "anymore", "It doesn't work anymore", true},
        {"spaced", "cancelad-", "La cena fue cancelada", true},
        {"spaced", "cancelad-", "Reservas canceladas.", true},
        {"spaced", "cancelad-", "Reserva descancelada", false},
        {"spaced", "new", "A NEW date for the trip", true},
        {"spaced", "new", "Read the news", false},
        {"spaced", "didn t go through", "The payment didn\u2019t go through", true},
        {"spaced", "변경-", "변경", true},
        {"compoundTails", "변경", "일정변경 확인", true},
        {"compoundTails", "변경", "변경", false},
        {"compoundTails", "변경", "변경사항", false},
        {"unspaced", "改到", "会议改到周四", true},
        {"unspaced", "改到", "会议在周四", false},
    };
    for (const CueCase& c : cases) {
        // All three lists are present, since a missing one would panic before the cue under test
        // is tried.
        Json doc = {{"spaced", Json::object()},
                    {"unspaced", Json::object()},
                    {"compoundTails", Json::object()}};
        // The made-up code "xx" works because the lists are merged over whatever codes the
        // document holds; a note is matched without knowing its language.
        doc[c.list]["xx"] = Json::array({c.cue});
        ask_test::Fed fed(kCues, doc);
        EXPECT_EQ(select::has_change_cue(c.note), c.cued)
            << c.list << " " << c.cue << " on " << c.note;
    }
}

// "변경" alone is cued here although a compound tail does not match a bare word, so the cue has to
// come from another of the shipped lists.
TEST(ChangeCues, TheShippedCuesMarkChangeInEveryScript) {
    const std::pair<const char*, bool> cases[] = {
        {"doesn't work anymore", true},
        {"Reservas canceladas", true},
        {"Team meeting moved to Friday", true},
        {"会议改到周四", true},
        {"일정변경", true},
        {"변경", true},
        {"Read the news", false},
        {"Dinner with Sam at 8", false},
        {"", false},
    };
    for (const auto& [note, cued] : cases) EXPECT_EQ(select::has_change_cue(note), cued) << note;
}

TEST(NumberMentions, RunsOfNumbersWithTheirContextWords) {
    const auto mentions =
        select::number_mentions("Dentist appointment at 10am, room 4 B2 on the left side");
    ASSERT_EQ(mentions.size(), 2u);
    // The context reaches three words to each side of the run. Around "10am" these are "dentist
    // appointment at" and "room 4 B2"; the short "at" and the numbers are left out.
    EXPECT_EQ(mentions[0], (select::NumberMention{{"10am"}, {"dentist", "appointment", "room"}}));
    // Neighbouring number words form one mention, in lower case. "on the left" follows it, of
    // which "on" is left out, and "side" is the fourth word and out of reach.
    EXPECT_EQ(mentions[1], (select::NumberMention{{"4", "b2"}, {"room", "the", "left"}}));
    EXPECT_TRUE(select::number_mentions("no numbers here").empty());
}

// Numbers are compared as written, so "3 pm" is new against "3pm". A confident note with no number
// never yields a new one, and 9921 does not count against 4411 because the words around them have
// nothing in common. The confident note must be the first argument.
TEST(NewNumber, OnlyANumberTheConfidentNoteLacksBesideAMatchingWord) {
    struct Case {
        const char* confident;
        const char* newer;
        bool fresh;
    };
    const Case cases[] = {
        {"Dentist appointment at 10am", "Dentist appointment at 11am", true},
        {"Dinner at 3pm", "Dinner at 3 pm", true},
        {"Dinner with Sam", "Dinner at 8", false},
        {"Gate code 4411", "Gate code 4411 for the garden", false},
        {"Gate code 4411", "Locker 9921 at the gym", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select::has_new_number(c.confident, c.newer), c.fresh) << c.newer;
}

// The band is how many notes at the front of the keys are held confident; the rest are candidates
// to replace them. A key is the note's text and its day, and the result pairs the index of the
// stale note with that of the newer one. The newer note must lie outside the band, fall on a
// strictly later day, share a word with the confident one, and bring a change cue or a new number.
TEST(AssertionGate, ANewerNoteOnALaterDaySupersedesTheBand) {
    struct Case {
        const char* name;
        std::size_t band;
        std::vector<ClusterKey> keys;
        std::optional<StalePair> stale;
    };
    // In the last row both confident notes are outdated, by notes 3 and 2. The answer is {0, 3}
    // and not {1, 2}: the earliest confident note decides, even though its successor stands later.
    // A cue counts only in the newer note, as the row before it shows.
    const Case cases[] = {
        {"band of 0",
         0,
         {{"Team meeting on Thursday", 1}, {"Team meeting moved to Friday", 2}},
         std::nullopt},
        {"band over every note",
         2,
         {{"Team meeting on Thursday", 1}, {"Team meeting moved to Friday", 2}},
         std::nullopt},
        {"same day",
         1,
         {{"Team meeting on Thursday", 5}, {"Team meeting moved to Friday", 5}},
         std::nullopt},
        {"earlier day",
         1,
         {{"Team meeting on Thursday", 5}, {"Team meeting moved to Friday", 4}},
         std::nullopt},
        {"through a cue",
         1,
         {{"Team meeting on Thursday", 0}, {"Team meeting moved to Friday", 1}},
         StalePair{0, 1}},
        {"through a new number",
         1,
         {{"Dentist appointment at 10am", 0}, {"Dentist appointment at 11am", 2}},
         StalePair{0, 1}},
        {"3pm against 3 pm", 1, {{"Dinner at 3pm", 0}, {"Dinner at 3 pm", 1}}, StalePair{0, 1}},
        {"nothing shared",
         1,
         {{"Team meeting on Thursday", 0}, {"Flight moved to Friday", 1}},
         std::nullopt},
        {"a number the confident note lacks",
         1,
         {{"Dinner with Sam", 0}, {"Dinner at 8", 1}},
         std::nullopt},
        {"a cue in the confident note",
         1,
         {{"Team meeting moved to Thursday", 0}, {"Team meeting on Friday", 1}},
         std::nullopt},
        {"both confident notes superseded",
         2,
         {{"Dinner at 3pm", 0},
          {"Team meeting on Thursday", 0},
          {"Team meeting moved to Friday", 1},
          {"Dinner moved to 4pm", 1}},
         StalePair{0, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select::assertion_gate(c.band, c.keys), c.stale) << c.name;
}

}  // namespace
