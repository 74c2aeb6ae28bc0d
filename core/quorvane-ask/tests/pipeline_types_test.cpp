// The question pipeline's shared vocabulary: error texts, the question id,
// the bounds, the sink, the pin wrappers, the failure log and the failure
// answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "failure_answer.hpp"
#include "pinned_llm.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/localization/pack.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// An empty body reads the same as no body, so the dash appears just when there is text to follow
// it.
TEST(LlmErrorText, EachVariantShowsItsText) {
    const struct {
        LlmError error;
        std::string shown;
    } cases[] = {
        {LlmError::http(500), "HTTP 500"},
        {LlmError::http(500, ""), "HTTP 500"},
        {LlmError::http(500, "body"), "HTTP 500 \u2014 body"},
        {LlmError::offline(), "offline"},
        {LlmError::timed_out(), "timed out"},
        {LlmError::cancelled(), "cancelled"},
        {LlmError::bad_response(), "couldn't read the provider's response"},
        {LlmError::no_session(), "no session"},
        {LlmError::transport("x"), "unexpected transport failure: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.shown);
    // AskError puts the kind of cause before the text, which keeps a model failure apart from a
    // transport or provider failure in the shown message.
    EXPECT_EQ(AskError{LlmError::offline()}.to_string(), "llm: offline");
    EXPECT_EQ(AskError{ModelFailure{"no output"}}.to_string(), "model: no output");
}

// The words are joined in the order of all_llm_modes, so renaming, reordering or adding a mode
// changes the string. Each word is followed by a blank, hence the one at the end of the expected
// text.
TEST(LlmModeWords, InModeOrder) {
    std::string words;
    for (LlmMode mode : all_llm_modes) words += std::string(mode_word(mode)) + " ";
    EXPECT_EQ(words,
              "qa qa_list summary intent fanout readall_extract readall_answer readall_confirm ");
}

// Matching is exact in case and length: a region suffix, a prefix such as "e" or a longer form
// such as "eng" is refused, and so is "it", which is well formed but not among the nine.
TEST(LanguageCode, ExactlyTheNineLowerCaseCodes) {
    EXPECT_EQ(from_code("ko"), AskLanguage::Ko);
    EXPECT_EQ(from_code("pt"), AskLanguage::Pt);
    for (const char* other : {"EN", "KO", "ko-KR", "e", "en-US", "", "it", "eng"})
        EXPECT_FALSE(from_code(other)) << other;
}

// The id depends on the namespace, question, history and clock passed in, so fixed inputs must
// give a fixed id. A change in how these are combined shows up as a different literal here.
TEST(QuestionId, MatchesAnIndependentComputationAndChangesWithTheClock) {
    const std::vector<ChatMessage> history = {{"earlier question", Role::User},
                                              {"earlier answer", Role::Assistant}};
    // The clock value carries digits down to the nanosecond, because the next id below differs
    // from this one by a single nanosecond. Building the time point this way needs a system_clock
    // that counts at least that finely.
    const system_clock::time_point now{nanoseconds(1'700'000'000'123'456'789)};
    const auto id =
        LlmRequestMeta::minted(kQuestionIdNamespace, "what did I plan for the trip?", history, now);
    EXPECT_EQ(id.question_id, "f01cfe87efafc4458882215e72d12cb7");
    const auto next = LlmRequestMeta::minted(kQuestionIdNamespace, "what did I plan for the trip?",
                                             history, now + nanoseconds(1));
    EXPECT_NE(next.question_id, id.question_id);
    EXPECT_EQ(next.question_id.size(), 32u);
    // Leading zeros are kept, so the id is always 32 digits.
    for (int i = 0; i < 200; ++i) {
        // Walking the clock through 200 neighbouring nanoseconds gives 200 different inputs. If
        // the digits are evenly spread, about one id in sixteen starts with a zero, so a formatter
        // that drops leading zeros is very likely to be caught.
        const auto any =
            LlmRequestMeta::minted(kQuestionIdNamespace, "q", {}, now + nanoseconds(i));
        ASSERT_EQ(any.question_id.size(), 32u);
        ASSERT_EQ(any.question_id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

// The limit is 500 Unicode scalars, not bytes: 501 accented letters take 1002 bytes and are cut to
// 1000 bytes, which is 500 letters, with no letter split in half.
TEST(QuestionBound, CountsScalarsAndTrims) {
    const std::string five_hundred(500, 'a');
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 501; ++i) s += "\u00e9";  // two bytes, one scalar
        return s;
    }();
    const struct {
        std::string question;
        std::string bounded;
    } cases[] = {
        {"   " + std::string(497, 'a'), "   " + std::string(497, 'a')},  // exactly 500: untouched
        {"  " + five_hundred.substr(1) + " ",
         five_hundred.substr(1) + " "},  // 502 -> trimmed start fits
        {five_hundred + "b", five_hundred},
        {std::string(499, 'a') + "  tail", std::string(499, 'a')},  // the cut's trailing blank goes
        {accents, accents.substr(0, 1000)},
    };
    // The rows fix the order of the steps. Text that already fits is returned untouched, leading
    // blanks included. Otherwise leading blanks go first, and if the rest fits, its trailing blank
    // stays: 502 characters less 2 is 500. Only a text that is still too long is cut, and then the
    // blank left at the cut is dropped, so 499 letters plus "  tail" ends at 499.
    for (const auto& c : cases) EXPECT_EQ(bounded_question(c.question), c.bounded);
}

// User turns get the same bound as a question, while assistant and system turns of 2000 characters
// pass through unchanged.
TEST(HistoryBound, CutsUserTurnsOnly) {
    const std::vector<ChatMessage> history = {
        {std::string(499, 'u') + " " + std::string(100, 'v'), Role::User},
        {std::string(2000, 'a'), Role::Assistant},
        {std::string(2000, 's'), Role::System}};
    // 499 + 1 + 100 characters. The cut at 500 falls right after the blank, which is then trimmed,
    // so 499 remain.
    ASSERT_EQ(history[0].content.size(), 600u);
    EXPECT_TRUE(history_needs_bound(history));
    const auto bounded = bounded_history(history);
    EXPECT_EQ(bounded[0].content, std::string(499, 'u'));
    EXPECT_EQ(bounded[1], history[1]);
    EXPECT_EQ(bounded[2], history[2]);
    // Bounding has to settle in one pass: the long assistant and system turns that remain must not
    // make the history count as too long again.
    EXPECT_FALSE(history_needs_bound(bounded));
}

TEST(Sink, StopsForGoodOnTheFirstStop) {
    int calls = 0;
    // The callback returns true to ask for a stop, and this one does so on its first call. emit
    // returns true once the sink is stopped, so the second emit reports the stop without reaching
    // the callback, and calls stays at 1.
    DeltaSink sink([&](std::string_view) { return ++calls >= 1; });
    EXPECT_TRUE(sink.emit("a"));
    EXPECT_TRUE(sink.emit("b"));
    EXPECT_TRUE(sink.stopped());
    EXPECT_EQ(calls, 1);
}

// A client that answers each call from a queue and counts the calls.
class Scripted final : public LlmClient {
public:
    std::vector<LlmResult<std::string>> replies;
    int calls = 0;
    // All three kinds of call draw from this one queue, in call order. at() throws when the queue
    // is empty, so a call the test did not plan for fails loudly instead of returning a made-up
    // reply.
    LlmResult<std::string> next() { return replies.at(static_cast<std::size_t>(calls++)); }
    LlmResult<std::string> stream(const std::vector<ChatMessage>&, LlmMode, const LlmRequestMeta&,
                                  DeltaSink&) override {
        return next();
    }
    LlmResult<std::string> complete(const std::vector<ChatMessage>&, LlmMode,
                                    const LlmRequestMeta&) override {
        return next();
    }
    LlmResult<std::pair<std::string, bool>> read_all_call(const std::vector<ChatMessage>&, LlmMode,
                                                          const LlmRequestMeta&,
                                                          DeltaSink&) override {
        // The queued reply is a plain text result, so an error is passed on by hand and a text is
        // paired with false to fit the other result type.
        auto r = next();
        if (!r) return quorvane_support::fail(r.error());
        return std::pair{*r, false};
    }
};

class CountedLease final : public NotebookLease {
public:
    // Starts above zero so that a test can move it in either direction. It is atomic because
    // generation() hands out its address, and a holder of that pointer sees later changes without
    // asking the lease again.
    std::atomic<std::uint64_t> counter{7};
    quorvane_storage::Connection conn = std::move(*quorvane_storage::Connection::open_in_memory());
    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
        work(conn);
    }
    const std::atomic<std::uint64_t>* generation() const override { return &counter; }
};

// One pin is taken while the counter is 7 and shared by the notebook wrapper and the model
// wrapper, so a single change of the counter has to stop both. The first half shows that each
// works while the pin is current.
TEST(Pin, AStalePinRunsNoClosureAndCallsNoModel) {
    CountedLease notebook;
    const GenerationPin pin = GenerationPin::of(notebook);
    Pinned pinned(notebook, pin);
    Scripted model;
    model.replies = {std::string("ok")};
    PinnedLlm llm(model, pin);
    int ran = 0;
    pinned.lease([&](quorvane_storage::Connection&) { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(*llm.complete({}, LlmMode::Qa, {}), "ok");

    // From 7 to 6: a pin is stale when the counter differs, not just when it has grown. Comparing
    // with "greater than" would let this change through.
    notebook.counter.store(6);  // any change, downwards too
    pinned.lease([&](quorvane_storage::Connection&) { ++ran; });
    EXPECT_EQ(ran, 1);
    // A closure that returns a value cannot be skipped silently, so the caller gets an empty
    // result in place of the 3.
    const auto with = pinned.with_conn([](quorvane_storage::Connection&) { return 3; });
    EXPECT_FALSE(with.has_value());
    // This callback never asks for a stop, so the cancelled result of stream below comes from the
    // stale pin and not from the sink.
    DeltaSink sink([](std::string_view) { return false; });
    for (auto result : {llm.complete({}, LlmMode::Qa, {}), llm.stream({}, LlmMode::Qa, {}, sink)})
        EXPECT_EQ(result.error(), LlmError::cancelled());
    // The one call is from before the change. The queue held a single reply, so a stale call that
    // got through would also have thrown in next().
    EXPECT_EQ(model.calls, 1);
    // A pin that was not taken from a notebook has nothing to compare with and counts as current.
    EXPECT_FALSE(GenerationPin{}.stale());
}

// The log wraps the model and passes results through while remembering a failure for each mode.
// The three replies are used in order: Intent fails, Qa fails, then Qa succeeds.
TEST(FailureLogTest, KeepsTheLatestFailurePerMode) {
    Scripted model;
    model.replies = {quorvane_support::fail(LlmError::http(503)),
                     quorvane_support::fail(LlmError::transport("tls")), std::string("fine")};
    FailureLog log(model);
    EXPECT_FALSE(log.last_failure());
    EXPECT_EQ(log.complete({}, LlmMode::Intent, {}).error(), LlmError::http(503));
    // The caller still sees the real error; the log keeps BadResponse.
    EXPECT_EQ(log.complete({}, LlmMode::Qa, {}).error(), LlmError::transport("tls"));
    // The most recent failure is reported, here the one for Qa, although the Intent failure is
    // still held.
    EXPECT_EQ(log.last_failure(), (std::pair{LlmMode::Qa, LlmError::bad_response()}));
    EXPECT_TRUE(log.complete({}, LlmMode::Qa, {}));
    // The Qa success clears the Qa entry and no other, so the older Intent failure becomes the
    // last one again. A single slot for the latest failure could not give this answer.
    EXPECT_EQ(log.last_failure(), (std::pair{LlmMode::Intent, LlmError::http(503)}));
}

// Makes n notes with distinct, predictable ids, counting up from 0 in the last group.
std::vector<Entry> notes(int n) {
    std::vector<Entry> out;
    for (int i = 0; i < n; ++i) {
        // A UUID's text has 36 characters: 24 in the fixed part and 12 zero-padded digits. The
        // extra one is for the terminating null that snprintf writes.
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        out.push_back(Entry::make(*quorvane_storage::domain::Uuid::parse(id),
                                  "note " + std::to_string(i), {}));
    }
    return out;
}

// A failure either becomes an answer the user can read or stays an error for the caller. The found
// notes are passed along so that the answer can still offer some of them as closest.
TEST(FailureAnswer, MapsEachFailure) {
    const auto& t = localization::pack().templates;
    const auto found = notes(6);
    // A 401 from the provider and a missing session are the same thing to the user: both ask for a
    // sign-in, and the provider's own text "expired" is not shown.
    for (const LlmError& error : {LlmError::http(401, "expired"), LlmError::no_session()}) {
        const auto answer = ask_failure(error, AskLanguage::En, found);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->text, "You're signed out. Sign in to ask about your notes.");
        EXPECT_TRUE(answer->needs_auth);
        // Six notes were found but four are offered, so the list is capped; the two-note cases
        // below keep both.
        EXPECT_EQ(answer->closest.size(), 4u);
        EXPECT_FALSE(answer->refusal);
    }
    // Being offline has its own sentence in the language of the question and sets no notice,
    // unlike the failures in the loop below.
    const auto offline = ask_failure(LlmError::offline(), AskLanguage::De, found);
    EXPECT_EQ(offline->text, t.offline.get(AskLanguage::De));
    EXPECT_FALSE(offline->notice);
    // These share one answer, including a 429 with a body and a cancelled call, so the HTTP status
    // matters here just for telling a sign-in problem from the rest.
    for (const LlmError& error :
         {LlmError::http(500), LlmError::http(429, "upstream_rate_limited"), LlmError::timed_out(),
          LlmError::cancelled(), LlmError::bad_response()}) {
        const auto answer = ask_failure(error, AskLanguage::En, notes(2));
        EXPECT_EQ(answer->notice, Notice::ModelUnavailable);
        EXPECT_EQ(answer->text, t.model_unavailable_with_notes.get(AskLanguage::En));
        EXPECT_EQ(answer->closest.size(), 2u);
    }
    // With no notes to offer, the sentence must not point to any, so a different text is used than
    // in the loop above.
    EXPECT_EQ(ask_failure(LlmError::http(500), AskLanguage::En, {})->text,
              "Couldn't answer that right now \u2014 please try again in a moment.");
    // An unexpected transport failure is not turned into an answer. It comes back as an error
    // whose cause is the original LlmError, detail text included.
    const auto transport = ask_failure(LlmError::transport("x"), AskLanguage::En, found);
    ASSERT_FALSE(transport);
    EXPECT_EQ(std::get<LlmError>(transport.error().cause), LlmError::transport("x"));
}

TEST(AnswerRecord, RefusalsByKindOrSentence) {
    const auto& sentinel = localization::pack().refusal_sentinel;
    // This answer is built from plain text with no refusal kind set, so the kind has to be
    // recognised from the sentence itself, in Spanish as well.
    AskAnswer spanish = AskAnswer::make(sentinel.not_found.get(AskLanguage::Es));
    EXPECT_EQ(spanish.refusal_kind(), RefusalKind::NotFound);
    // One citation is enough to make the same sentence an ordinary answer: text that cites a note
    // is not a refusal.
    spanish.citations.push_back({1, notes(1)[0].id});
    EXPECT_FALSE(spanish.is_refusal());
    EXPECT_EQ(AskAnswer::refusing(RefusalKind::NotAboutNotes, AskLanguage::En).text,
              "I only answer from your notes.");
    EXPECT_FALSE(AskAnswer::signed_out(AskLanguage::En).is_refusal());
}

TEST(AnswerRecord, JoinsAddedTextsByABlankLine) {
    const UnhonouredScope window{UnhonouredScope::Kind::Window, "last spring"};
    // An empty body gets no separator, so the disclosure stands alone without trailing blank
    // lines. With "Body." below, the disclosure comes first and a blank line follows it.
    const auto alone = AskAnswer::disclosing_scope(AskAnswer::make(""), window, AskLanguage::En);
    EXPECT_EQ(alone.text,
              "I can't limit this to \u201clast spring\u201d \u2014 the answer isn't restricted to "
              "that time.");
    const auto tag = AskAnswer::disclosing_scope(
        AskAnswer::make("Body."), {UnhonouredScope::Kind::Tag, "#work"}, AskLanguage::En);
    EXPECT_EQ(tag.text,
              "I can't narrow to \u201c#work\u201d \u2014 this searched all your notes.\n\nBody.");
    EXPECT_EQ(tag.unhonoured_scope->text, "#work");
    // A footnote goes after the body, the other way round from a disclosure, and follows the same
    // rule for an empty body.
    EXPECT_EQ(AskAnswer::appending_footnote(AskAnswer::make("A"), "B").text, "A\n\nB");
    EXPECT_EQ(AskAnswer::appending_footnote(AskAnswer::make(""), "B").text, "B");
    const auto earlier =
        AskAnswer::answering_from_conversation(AskAnswer::make("Old."), AskLanguage::En);
    EXPECT_TRUE(earlier.from_conversation);
    EXPECT_TRUE(earlier.text.ends_with("\n\nOld."));
}

// The first and third entries share an id, so the maps must end up with the third one's name and
// description.
TEST(CategoryMaps, OrderedByIdLaterDuplicateWins) {
    const std::vector<AskCategoryRef> categories = {
        {"B0000000-0000-4000-8000-000000000000", "Work", "office"},
        {"A0000000-0000-4000-8000-000000000000", "Home", ""},
        {"B0000000-0000-4000-8000-000000000000", "Job", "the job"}};
    const auto names = category_names(categories);
    ASSERT_EQ(names.size(), 2u);
    // "Home" is given second but comes first, because the map is ordered by id and its id starts
    // with A.
    EXPECT_EQ(names.begin()->second, "Home");
    EXPECT_EQ(names.at(categories[0].id), "Job");
    const auto abouts = category_abouts(categories);
    // The category with an empty description is left out instead of being stored as an empty text.
    ASSERT_EQ(abouts.size(), 1u);
    EXPECT_EQ(abouts.at(categories[0].id), "the job");
}

}  // namespace
}  // namespace quorvane_ask
