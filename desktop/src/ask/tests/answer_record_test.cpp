// The page's record of an answer: its keys, their order and nulls, and how
// the pipeline's answer and a model-free retrieval become it.
#include "ask/answer_record.hpp"

#include <gtest/gtest.h>

#include <quorvane_ask/composer/parse.hpp>
#include <quorvane_ask/localization/lines.hpp>

#include "ask/tests/ask_fixture.hpp"

namespace quorvane::ask {
namespace {

using quorvane_ask::AskAnswer;
using quorvane_ask::AskLanguage;
using quorvane_ask::RefusalKind;
using quorvane_ask::composer::Citation;
using quorvane_ask::composer::EvidenceLine;
namespace orchestrator = quorvane_ask::orchestrator;
using testing::id;

// Every entry gets the same fixed timestamp, so notes differ only in id and text. The number n
// becomes the id through id(n), which lets a test find the note again in the JSON as id(n).text().
quorvane_ask::Entry note(int n, std::string text) {
    using namespace std::chrono;
    return quorvane_ask::Entry::make(
        id(n), std::move(text),
        quorvane_storage::domain::Timestamp(microseconds(1'783'762'205'000'000LL)));
}

// Dumps without indentation and in the order to_json wrote the keys, so comparing this text also
// checks key order.
std::string written(const AnswerDto& dto) {
    return to_json(dto).dump();
}

// Goes through the written text rather than the DTO, so values are checked as a reader of the JSON
// would see them. A plain nlohmann::json object sorts its keys on parsing, so the order is lost
// here: tests that care about order dump to_json directly.
nlohmann::json parsed(const AnswerDto& dto) {
    return nlohmann::json::parse(written(dto));
}

// Pins the whole record as one string, so an added, renamed or moved key fails here. It also fixes
// which empty values are null and which are empty: "list" is null, while "sources", "closest" and
// "evidence" are []. The 3 passed as the planned route comes out as "due", and "answeredRoute"
// stays null because the answer names no route.
TEST(AnswerRecord, AnEmptyAnswerWritesEveryKeyInOrderCompactly) {
    const AnswerDto dto = inner::answer_dto(AskAnswer::make(""), 3, AskLanguage::Es);
    EXPECT_EQ(written(dto),
              R"({"needsAuth":false,"needsConsent":false,"isList":false,"text":"","listLead":null,)"
              R"("list":null,"sources":[],"followUps":[],"closest":[],"possiblyRelated":[],)"
              R"("isRefusal":false,"notice":null,"refusalKind":null,"noQuickAnswer":false,)"
              R"("unhonouredScope":null,"saveAsReminder":null,"fromConversation":false,)"
              R"("byService":false,"clarify":null,"clarifyOptions":[],"correctedQuery":null,"evidence":[],)"
              R"("unverifiedSpans":[],"coverage":null,"upstreamBusy":null,"offline":false,)"
              R"("starterChip":null,"route":"due","language":"es","stats":null,)"
              R"("counts":{"pool":0,"corpus":0,"evidenceLines":0,"evidenceVerified":0,)"
              R"("clipped":false,"answeredRoute":null}})");
}

// The flag follows written_by_service, which make leaves false; nothing in the wording of the text
// sets it.
TEST(AnswerRecord, OnlyAnAnswerTheServiceWroteSaysSo) {
    AskAnswer written = AskAnswer::make("The boiler was serviced in May.");
    written.written_by_service = true;
    EXPECT_TRUE(parsed(inner::answer_dto(written, 0, AskLanguage::En))["byService"]);
    EXPECT_FALSE(parsed(inner::answer_dto(AskAnswer::make("Today is Monday."), 0, AskLanguage::En))["byService"]);
}

// The answer carries note 1 as a source and notes 2 and 3 as its list. Once the list is set, note
// 1 must not appear under "sources", which becomes an empty array rather than null.
TEST(AnswerRecord, AListReplacesTheSources) {
    AskAnswer listed = AskAnswer::make("Two", {}, {note(1, "a")});
    listed.list = std::vector{note(2, "b"), note(3, "c")};
    listed.list_lead = "You have two:";
    const auto with_list = parsed(inner::answer_dto(listed, 1, AskLanguage::En));
    EXPECT_TRUE(with_list["isList"]);
    ASSERT_EQ(with_list["list"].size(), 2u);
    EXPECT_EQ(with_list["list"][1]["id"], id(3).text());
    EXPECT_EQ(with_list["sources"], nlohmann::json::array());
    EXPECT_EQ(with_list["listLead"], "You have two:");

    // The same source without a list is kept, and "list" is then null, not [], so a reader can
    // tell that there is no list.
    const auto without =
        parsed(inner::answer_dto(AskAnswer::make("x", {}, {note(1, "a")}), 0, AskLanguage::En));
    EXPECT_FALSE(without["isList"]);
    EXPECT_TRUE(without["list"].is_null());
    ASSERT_EQ(without["sources"].size(), 1u);
}

// Evidence lines find their entry through the citation with the same number. Number 2 is cited
// twice, first for id 7 and then for id 8, and the expected entry is id 8, so the later citation
// wins. Number 4 has no citation, so its line is kept with a null entryId.
TEST(AnswerRecord, OnlyVerifiedEvidenceIsShownButEveryLineIsCounted) {
    AskAnswer a = AskAnswer::make("x", {{2, id(7)}, {1, id(5)}, {2, id(8)}});
    // Verification belongs to the line and not to its number: of the two lines numbered 2, "q2" is
    // dropped and "q2b" is kept.
    a.evidence = {EvidenceLine{1, "q1", "f1", true}, EvidenceLine{2, "q2", "f2", false},
                  EvidenceLine{2, "q2b", "f2b", true}, EvidenceLine{4, "q4", "f4", true}};
    const auto out = parsed(inner::answer_dto(a, 0, AskLanguage::En));
    // The output keeps the order of the evidence lines, 1, 2, 4, although the citations were given
    // as 2, 1, 2.
    EXPECT_EQ(out["evidence"],
              nlohmann::json::parse(
                  R"([{"index":1,"quote":"q1","fact":"f1","entryId":")" + id(5).text() +
                  R"("},{"index":2,"quote":"q2b","fact":"f2b","entryId":")" + id(8).text() +
                  R"("},{"index":4,"quote":"q4","fact":"f4","entryId":null}])"));
    // The counts are taken before the filter: four lines in all, three of them verified.
    EXPECT_EQ(out["counts"]["evidenceLines"], 4);
    EXPECT_EQ(out["counts"]["evidenceVerified"], 3);
}

TEST(AnswerRecord, NoQuickAnswerNeedsANotFoundRefusalWithARealSeeAllLabel) {
    struct Case {
        RefusalKind refusal;
        std::optional<std::string> label;  // none: no see-all link
        bool expected;
    };
    // Only the first row has both conditions. The second shows that a label of nothing but white
    // space counts as no label, including the ideographic space U+3000, which an ASCII-only trim
    // would leave in place.
    const Case cases[] = {
        {RefusalKind::NotFound, "See all 9 notes", true},
        {RefusalKind::NotFound, " \t\n\u3000", false},
        {RefusalKind::NotFound, std::nullopt, false},
        {RefusalKind::NotAboutNotes, "See all 9 notes", false},
    };
    for (const auto& c : cases) {
        AskAnswer a = AskAnswer::refusing(c.refusal, AskLanguage::En);
        // Coverage is set in every case, so the row without a label tests a coverage that lacks a
        // see-all link, not an answer that lacks coverage.
        a.coverage = orchestrator::Coverage{};
        if (c.label) a.coverage->see_all = orchestrator::SeeAll{*c.label, 9, {}, {}};
        const AnswerDto dto = inner::answer_dto(a, 0, AskLanguage::En);
        EXPECT_EQ(dto.no_quick_answer, c.expected) << c.label.value_or("(none)");
        EXPECT_TRUE(dto.is_refusal);
    }
}

// The flag comes from comparing the text with the offline sentence of the answer's own language.
// The German sentence in an English answer therefore does not count, and neither does the German
// one once a footnote is appended to it.
TEST(AnswerRecord, OfflineOnlyForTheExactOfflineSentenceOfTheLanguage) {
    const std::string sentence = quorvane_ask::localization::offline(AskLanguage::De);
    const struct {
        std::string text;
        AskLanguage language;
        bool offline;
    } cases[] = {
        {sentence, AskLanguage::De, true},
        {sentence, AskLanguage::En, false},
        {AskAnswer::appending_footnote(AskAnswer::make(sentence), "Fußnote").text, AskLanguage::De,
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inner::answer_dto(AskAnswer::make(c.text), 0, c.language).offline, c.offline)
            << c.text;
}

// Each alternative of the stats variant is checked as exact text, because "kind" has to come
// first. A missing first note is written as null instead of being left out, times carry
// milliseconds and a Z, and a category with 0 notes is still listed.
TEST(AnswerRecord, StatsAreWrittenWithTheirKindFirst) {
    using namespace std::chrono;
    namespace s = orchestrator::stats;
    const auto at =
        quorvane_storage::domain::Timestamp(seconds(1'772'353'800));  // 2026-03-01T08:30Z
    const struct {
        orchestrator::AskStats stats;
        const char* json;
    } cases[] = {
        {s::NotebookStarted{3, std::nullopt},
         R"({"kind":"notebookStarted","firstNote":null,"notes":3})"},
        {s::NotebookStarted{3, at},
         R"({"kind":"notebookStarted","firstNote":"2026-03-01T08:30:00.000Z","notes":3})"},
        {s::Aggregate{quorvane_ask::planner::AggregateMeasure::Before, "boiler", 2},
         R"({"kind":"aggregate","measure":"before","topic":"boiler","matches":2})"},
        {s::NotebookTotal{12}, R"({"kind":"notebookTotal","notes":12})"},
        {s::NotebookCategories{{{"Work", 4}, {"Home", 0}}},
         R"({"kind":"notebookCategories","categories":[{"name":"Work","notes":4},{"name":"Home","notes":0}]})"},
    };
    for (const auto& c : cases) {
        AskAnswer a = AskAnswer::make("x");
        a.stats = c.stats;
        // Dumped straight from to_json: going through parsed would sort the keys and put
        // "firstNote" ahead of "kind".
        EXPECT_EQ(to_json(inner::answer_dto(a, 12, AskLanguage::En))["stats"].dump(), c.json);
    }
}

// Counts are clamped to 4294967295, the largest unsigned 32-bit value. Cut to 32 bits instead,
// 5,000,000,000 would turn into 705,032,704 and 4,294,967,296 into 0.
TEST(AnswerRecord, CoverageCountsSaturateAndTheSeeAllScopeKeepsItsKeys) {
    AskAnswer a = AskAnswer::make("x");
    a.route_name = quorvane_ask::RouteName::Semantic;
    orchestrator::Coverage c;
    c.kind = orchestrator::CoverageKind::TopicRecap;
    c.searched = 5'000'000'000ULL;
    c.relevant = 3;
    c.shown = 2;
    c.pool = 40;
    c.scope_count = 4'294'967'296ULL;
    c.cut = true;
    c.line = "Searched 9 notes";
    // The scope carries its own language, French here although the answer is English, and its
    // missing rail query is written as a null "railQuery". The entry ids given last do not appear
    // in the JSON.
    c.see_all =
        orchestrator::SeeAll{"See all 9 notes",
                             9,
                             {"boiler", std::nullopt, "minilm-l6-v2-1", "CAT", AskLanguage::Fr},
                             {id(1)}};
    a.coverage = c;
    const auto out = to_json(inner::answer_dto(a, 0, AskLanguage::En));
    EXPECT_EQ(out["coverage"].dump(),
              R"({"kind":"topicRecap","searched":4294967295,"relevant":3,"shown":2,"cut":true,)"
              R"("line":"Searched 9 notes","seeAll":{"total":9,"label":"See all 9 notes",)"
              R"("scope":{"terms":"boiler","language":"fr","railQuery":null,)"
              R"("modelVersion":"minilm-l6-v2-1","categoryId":"CAT"}}})");
    // These two come from the coverage as well: "pool" from its pool, and "corpus" from
    // scope_count, clamped like "searched". "answeredRoute" comes from route_name and does not
    // depend on the route number passed in.
    EXPECT_EQ(out["counts"]["pool"], 40);
    EXPECT_EQ(out["counts"]["corpus"], 4294967295u);
    EXPECT_EQ(out["counts"]["answeredRoute"], "semantic");
}

TEST(AnswerRecord, ScopeOfferAndRefusalNamesAreCarried) {
    AskAnswer a = AskAnswer::typed_command_decline({"buy milk", "reminder"}, AskLanguage::En);
    // The scope note is added to an answer that already offers a reminder, and both must survive
    // in the record. Only the scope's value, "#house", is written; its kind is not.
    a = AskAnswer::disclosing_scope(a, {quorvane_ask::UnhonouredScope::Kind::Tag, "#house"},
                                    AskLanguage::En);
    const auto out = parsed(inner::answer_dto(a, 10, AskLanguage::En));
    EXPECT_EQ(out["saveAsReminder"],
              nlohmann::json::parse(R"({"text":"buy milk","kind":"reminder"})"));
    EXPECT_EQ(out["unhonouredScope"], "#house");
    EXPECT_EQ(out["route"], "typedCommand");

    const auto refused = parsed(inner::answer_dto(
        AskAnswer::refusing(RefusalKind::NotAboutNotes, AskLanguage::En), 0, AskLanguage::En));
    EXPECT_EQ(refused["refusalKind"], "notAboutNotes");
    // An unavailable model shows up as a notice, and the notes handed over with it go under
    // "closest".
    const auto unavailable = parsed(inner::answer_dto(
        AskAnswer::model_unavailable_in(AskLanguage::En, {note(1, "a")}), 0, AskLanguage::En));
    EXPECT_EQ(unavailable["notice"], "modelUnavailable");
    EXPECT_EQ(unavailable["closest"].size(), 1u);
}

// In "Ok. 👍🏽 Morgan came." the thumb and its skin tone are two code points but one grapheme. That
// puts the emoji at 4, the space at 5 and "Morgan" at 6 to 12, end exclusive. Counting code points
// would start the name at 7. The EVIDENCE line before the answer does not shift the offsets.
TEST(AnswerRecord, AnUnverifiedNameAfterAnEmojiIsSpannedInGraphemes) {
    const std::vector<quorvane_ask::Entry> notes = {note(1, "Fix the roof on Friday")};
    const AskAnswer a = quorvane_ask::composer::parse::parse(
        "EVIDENCE: [1] \"roof\" \u2014 x\nOk. \U0001F44D\U0001F3FD Morgan came.\nCITATIONS: 1",
        notes);
    const auto out = parsed(inner::answer_dto(a, 0, AskLanguage::En));
    EXPECT_EQ(out["unverifiedSpans"], nlohmann::json::parse(R"([{"start":6,"end":12}])"));
}

// Without a model run the retrieved notes are only offered: they go under "possiblyRelated" in
// retrieval order, "list" stays null, and "counts" is null instead of an object of zeros. The
// route name follows the 3 passed in, not the 0 in the retrieval.
TEST(AnswerRecord, TheSignInRequestOffersTheRetrievedNotesUnderThePlannedRoute) {
    orchestrator::Retrieval r;
    r.entries = {note(1, "a"), note(2, "b")};
    r.language = AskLanguage::Pt;
    r.route = 0;
    const AnswerDto dto = inner::needs_auth_answer(r, 3);
    const auto out = parsed(dto);
    EXPECT_EQ(out["route"], "due");
    EXPECT_EQ(out["language"], "pt");
    EXPECT_TRUE(out["needsAuth"]);
    EXPECT_EQ(out["text"], quorvane_ask::localization::signed_out(AskLanguage::Pt));
    EXPECT_TRUE(out["counts"].is_null());
    EXPECT_TRUE(out["list"].is_null());
    ASSERT_EQ(out["possiblyRelated"].size(), 2u);
    EXPECT_EQ(out["possiblyRelated"][0]["id"], id(1).text());
    // 31 is also the number of top-level keys in the empty answer's record, so both kinds of
    // answer have the same shape.
    EXPECT_EQ(out.size(), 31u);
}

}  // namespace
}  // namespace quorvane::ask
