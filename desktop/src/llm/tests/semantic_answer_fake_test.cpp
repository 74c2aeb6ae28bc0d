// Questions down the whole answer pipeline to the service fake: the real
// retrieval over a notebook in memory, the answering client and the fake's
// protocol responder.
#include <gtest/gtest.h>

#include <ask_routes.hpp>
#include <atomic>
#include <quorvane_ask/ask.hpp>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_ml/reranker.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>

#include "llm/http_llm_client.hpp"

namespace quorvane::llm {
namespace {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// Every text points the same way, so every note is a vector candidate of
// any question, whatever words they share.
class OneDirection final : public quorvane_ml::Embedder {
public:
    // SetUp stamps this same string on the stored notes, so their vectors and the question's carry
    // one model version.
    std::string model_version() const override { return "e5-small-multi-1"; }
    std::size_t dimension() const override { return 2; }
    // Ignores its arguments and returns a unit vector of the two floats that dimension() promises.
    // The cosine of any two texts is 1.
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view, bool) const override {
        return std::vector<float>{1.0f, 0.0f};
    }
    std::array<float, 7> calibration() const override {
        return {0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
    }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return true; }
};

// Gives every passage the same score, so reranking can't prefer one note to another; each test
// sets the score to make all candidates weak or all strong.
class FlatReranker final : public quorvane_ml::Reranker {
public:
    float score = 0.0f;
    // One score for each passage, in step with the input; no passages give an empty list.
    quorvane_ml::MlResult<std::vector<float>> scores(
        std::string_view, const std::vector<std::string>& passages) const override {
        return std::vector<float>(passages.size(), score);
    }
    std::array<float, 2> calibration() const override { return {-2.5f, -8.0f}; }
};

class MemoryNotebook final : public quorvane_ask::NotebookLease {
public:
    // The database lives only as long as this connection, so each test starts with an empty
    // notebook of its own.
    quorvane_storage::Connection conn =
        std::move(quorvane_storage::setup::open(":memory:", quorvane_storage::setup::Role::Writer))
            .value();
    std::atomic<std::uint64_t> counter{1};
    // Runs the work at once on the caller's thread, without a lock.
    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
        work(conn);
    }
    // Hands out the address of a member, so the notebook must outlive whoever holds the pointer.
    // SetUp writes through `conn` directly and leaves the counter at 1.
    const std::atomic<std::uint64_t>* generation() const override { return &counter; }
};

// Members are built in the order written: the client needs the fake's address, so the fake comes
// first, and it is destroyed after the client. The client gets a mutex of its own instead of the
// process's gate.
struct AnswerOverTheFake : ::testing::Test {
    testing::ServiceFake fake;
    HttpLlmClient client{fake.base(), "token-1", std::make_shared<std::mutex>()};
    MemoryNotebook notebook;
    OneDirection embedder;
    FlatReranker reranker;

    void SetUp() override {
        const char* texts[] = {"dentist appointment on Friday", "roof repair quote from Ana",
                               "garden fence paint colour",     "boat engine oil changed",
                               "passport renewal form sent",    "library books due back"};
        int n = 0;
        for (const char* text : texts) {
            char id[37];
            // Numbers run from 1 to 6, padded to twelve digits, so the first id ends in
            // 000000000001. The text is 36 characters, and the 37th place holds the terminator.
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++n);
            Entry e = Entry::make(*Uuid::parse(id), text,
                                  quorvane_storage::domain::Timestamp{
                                      std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}});
            // The vector is set by hand to what embed() returns, since the notes go straight into
            // storage.
            e.embedding = {1.0f, 0.0f};
            e.embeddingModelVersion = embedder.model_version();
            ASSERT_TRUE(quorvane_storage::repository::upsert(notebook.conn, e));
        }
    }
    // Holds plain pointers to the fixture's members, so the settings must not outlive the test.
    quorvane_ask::AskSettings settings() {
        quorvane_ask::AskSettings s = quorvane_ask::desktop_defaults();
        s.list_answers = true;
        // A fixed time three days after the notes' date keeps the results independent of the real
        // clock.
        s.now = {std::chrono::sys_days{std::chrono::year{2026} / 3 / 4}, "UTC"};
        s.lease = &notebook;
        s.embedder = &embedder;
        s.reranker = &reranker;
        s.model = &client;
        s.has_model = true;
        return s;
    }
};

TEST_F(AnswerOverTheFake, WeakCandidatesOnAFirstTurnSendNothingAndTheSecondTurnAsks) {
    // The limit is -2.5 - 4.0 = -6.5, and -7.0 lies under it.
    reranker.score = -7.0f;  // below the floor -2.5 less the band margin 4.0
    const auto first = quorvane_ask::orchestrator::ask_streaming_by_id(
        settings(), "what did the vet say about the cat?", {}, {});
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->refusal_kind(), quorvane_ask::RefusalKind::NotFound);
    // Six notes are stored, but the refusal offers only four of them.
    EXPECT_EQ(first->closest.size(), 4u);
    // The refusal is settled before the client is used, so the fake has seen no request.
    EXPECT_TRUE(fake.ask().visits().empty());

    const std::vector<quorvane_ask::ChatMessage> earlier = {
        {"anything about the pets?", quorvane_ask::Role::User},
        {"Nothing yet.", quorvane_ask::Role::Assistant}};
    // The question and the scores are unchanged; the earlier turns alone make the difference.
    const auto second = quorvane_ask::orchestrator::ask_streaming_by_id(
        settings(), "what did the vet say about the cat?", earlier, {});
    ASSERT_TRUE(second) << second.error().to_string();
    const auto visits = fake.ask().visits();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(visits.empty());
    for (const auto& visit : visits) EXPECT_EQ(visit.problem, "");
}

TEST_F(AnswerOverTheFake, AConfidentNoteIsStreamedBackCitingIt) {
    reranker.score = 5.0f;
    std::vector<std::string> shown;
    const auto answer = quorvane_ask::orchestrator::ask_streaming_by_id(
        settings(), "roof repair quote?", {}, {}, [&](std::string_view text) {
            // Copies the text, as the view need not stay valid after the callback returns.
            shown.emplace_back(text);
            return false;
        });
    ASSERT_TRUE(answer) << answer.error().to_string();
    ASSERT_FALSE(answer->sources.empty());
    // All six notes tie on vector and rerank score, so neither can be what puts this one first; it
    // is the note that shares the question's words.
    EXPECT_EQ(answer->sources[0].text, "roof repair quote from Ana");
    EXPECT_FALSE(shown.empty());
    ASSERT_EQ(fake.ask().visits().size(), 1u);
}

}  // namespace
}  // namespace quorvane::llm
