// The question entry over the library's own steps: the real retrieval on a
// notebook in memory with the deterministic models, and a scripted model.
#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "retrieval_fixture.hpp"

namespace quorvane_ask::testing::answering {
namespace {

struct Pipeline : ::testing::Test {
    TunedEmbedder embedder;
    OverlapReranker reranker;
    MemoryLease lease{notebook(
        {embedded(1, "dentist appointment on Friday at nine"),
         embedded(2, "roof repair quote from Ana"), embedded(3, "garden fence paint colour"),
         embedded(4, "boat engine oil changed"), embedded(5, "passport renewal form sent")})};
    StreamingModel model;

    AskSettings settings() {
        AskSettings s = desktop_settings(lease, embedder, &reranker);
        s.model = &model;
        s.has_model = true;
        return s;
    }
    AskResult<AskAnswer> ask(std::string_view question,
                             const std::vector<ChatMessage>& history = {}) {
        return orchestrator::ask_streaming_by_id(settings(), question, history, {});
    }
};

TEST_F(Pipeline, AConfidentNoteIsAnsweredInOneModelTurn) {
    model.replies = {citing_first("Your note says: roof repair quote from Ana.")};
    const auto answer = ask("roof repair quote");
    ASSERT_TRUE(answer) << answer.error().to_string();
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0].mode, LlmMode::Qa);
    ASSERT_EQ(answer->sources.size(), 1u);
    EXPECT_EQ(answer->sources[0].id, id_of(2));
    EXPECT_EQ(answer->route_name, RouteName::Semantic);
    EXPECT_TRUE(answer->coverage);
}

// A fault of the search is the user's notes being unreadable, never the
// notes holding nothing.
TEST_F(Pipeline, AStorageFaultDuringTheSearchIsAnErrorNotNothingFound) {
    ASSERT_TRUE(lease.conn.execute_batch("DROP TABLE entry_ft"));
    const auto answer = ask("roof repair quote");
    ASSERT_FALSE(answer) << answer->text;
    EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(answer.error().cause))
        << answer.error().to_string();
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(Pipeline, AFirstTurnOfOnlyWeakCandidatesAsksNoModel) {
    // Misspelt words share no full-text term; low vector cuts let the
    // nearest notes in, and the recency boost lifts them to -6.7 only.
    reranker.every = -7.0f;
    embedder.values = {0.0f, 0.0f, 0.1f, 0.05f, 0.05f, 0.84f, 0.02f};
    const auto first = ask("rooof repar quotation");
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->refusal_kind(), RefusalKind::NotFound);
    ASSERT_FALSE(first->closest.empty());
    EXPECT_LE(first->closest.size(), 4u);
    EXPECT_TRUE(model.calls.empty());

    model.replies = {kNothingFound};
    const std::vector<ChatMessage> earlier = {{"anything about the house?", Role::User},
                                              {"Nothing yet.", Role::Assistant}};
    ASSERT_TRUE(ask("rooof repar quotation", earlier));
    EXPECT_FALSE(model.calls.empty());
}

}  // namespace
}  // namespace quorvane_ask::testing::answering
