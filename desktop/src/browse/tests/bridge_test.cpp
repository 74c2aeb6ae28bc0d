/*
 * Runs the bridge functions against a small notebook and a counting embedder from the Ask fixture.
 * The counters tell whether models were opened and how often text was embedded, which separates
 * answers made with and without models. A hook inside the embedder lets tests hold a search in
 * progress or change the notebook during it.
 */
#include "browse/bridge.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "ask/tests/ask_fixture.hpp"

namespace quorvane::browse {
namespace {

using ask::testing::id;
using nlohmann::ordered_json;

// Defaults to English, the English pack's model version and no category, so a test spells out just
// what it varies.
dto::TopicScopeDto scope_of(std::string terms, std::optional<std::string> rail = std::nullopt,
                            std::string version = ask::kEnglishVersion) {
    return dto::TopicScopeDto{std::move(terms), "en", std::move(rail), std::move(version),
                              std::nullopt};
}

// Three notes match "garden" and one does not, so a total of 3 also shows that the kitchen note
// was left out.
class BrowseBridge : public ask::testing::AskFixture {
protected:
    void SetUp() override {
        AskFixture::SetUp();
        for (int n = 1; n <= 3; ++n) put(note(n, "garden note " + std::to_string(n), n));
        put(note(9, "kitchen"));
    }

    ordered_json searched(std::string_view query) {
        auto done = search(*notebook, *ask, query);
        // Does not stop the test; the null JSON returned below then lets the caller's own checks
        // fail without reading a missing value.
        EXPECT_TRUE(done) << done.error().display();
        return done ? *done : ordered_json();
    }
};

TEST_F(BrowseBridge, SearchAnswersEachOutcome) {
    // Too short or blank is an outcome the page can show, not a failed command.
    EXPECT_EQ(searched("g").dump(), R"({"outcome":"notSearchable"})");
    EXPECT_EQ(searched("   ").dump(), R"({"outcome":"notSearchable"})");
    const ordered_json found = searched("garden");
    EXPECT_EQ(found["outcome"], "found");
    EXPECT_EQ(found["total"], 3);
    EXPECT_EQ(found["matches"].size(), 3u);
    EXPECT_EQ(found["matches"][0]["arm"], "bm25");
    EXPECT_EQ(found["related"], ordered_json::array());
    EXPECT_EQ(found["usedEmbedder"], false);  // no models were loaded
    EXPECT_TRUE(found["didYouMean"].is_null());
}

TEST_F(BrowseBridge, RangesReachThePageInUtf16Units) {
    // The emoji is one character but two UTF-16 units. With the space at 2, "orchard" starts at 3
    // and its seven letters end at 10.
    put(note(20, "\U0001F600 orchard plan"));
    const ordered_json found = searched("orchard");
    ASSERT_EQ(found["matches"].size(), 1u);
    EXPECT_EQ(found["matches"][0]["snippet"].dump(),
              R"({"text":"😀 orchard plan","ranges":[{"start":3,"end":10}]})");
}

TEST_F(BrowseBridge, SearchUsesModelsOnlyWhenLoadedForTheActivePack) {
    EXPECT_EQ(searched("garden")["usedEmbedder"], false);
    EXPECT_EQ(opens.load(), 0);  // a search never loads models
    // Loads the models by hand; the same query then uses the embedder, once.
    ASSERT_TRUE(ask->loaded());
    EXPECT_EQ(searched("garden")["usedEmbedder"], true);
    EXPECT_EQ(english->calls.load(), 1);
}

TEST_F(BrowseBridge, OnlyTheNewestWaitingSearchRuns) {
    ASSERT_TRUE(ask->loaded());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks inside the first embedding alone, so that search keeps the turn until release is set.
    // Later calls see a higher count and pass through.
    english->during = [&](const std::string&) {
        if (english->calls.load() == 1) released.wait();
    };
    std::vector<std::optional<Bridged<ordered_json>>> answers(4);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { answers[0] = search(*notebook, *ask, "garden"); });
    while (english->calls.load() < 1) std::this_thread::yield();
    for (std::size_t i = 1; i < 4; ++i) {
        // Threads are started one by one, each after the former has drawn its ticket. Without the
        // wait below, ticket order would depend on scheduling and the newest search need not be
        // number 3.
        threads.emplace_back(
            [&, i] { answers[i] = search(*notebook, *ask, "garden " + std::to_string(i)); });
        while (ask->search_turn.tickets() < i + 1) std::this_thread::yield();
    }
    release.set_value();
    for (auto& thread : threads) thread.join();

    // The outer check is that the thread stored an answer, the inner that the answer is not an
    // error.
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(answers[i] && *answers[i]) << i;
    EXPECT_EQ((**answers[0])["outcome"], "found");  // the running search is not interrupted
    EXPECT_EQ((**answers[1]).dump(), R"({"outcome":"cancelled"})");
    EXPECT_EQ((**answers[2]).dump(), R"({"outcome":"cancelled"})");
    EXPECT_EQ((**answers[3])["outcome"], "found");
    EXPECT_EQ(english->calls.load(), 2);  // the cancelled ones never searched
    EXPECT_EQ(english->texts.back(), "garden 3");
}

TEST_F(BrowseBridge, TopicAndItsPages) {
    auto found = topic(*notebook, *ask, scope_of("garden"));
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ((*found)["outcome"], "found");
    EXPECT_EQ((*found)["total"], 3);
    ASSERT_EQ((*found)["ids"].size(), 3u);
    EXPECT_EQ((*found)["firstPage"].size(), 3u);
    EXPECT_EQ((*found)["firstPage"][0]["entry"]["id"], (*found)["ids"][0]);

    // The id is sent in lower case and expected back as text() spells it. Asking for 2 before 1
    // shows that rows follow the order of the request.
    std::string lower = id(2).text();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto page = topic_page(*notebook, scope_of("garden"), {lower, id(1).text()});
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ((*page)["outcome"], "rows");
    ASSERT_EQ((*page)["hits"].size(), 2u);
    EXPECT_EQ((*page)["hits"][0]["entry"]["id"], id(2).text());
    EXPECT_EQ((*page)["hits"][1]["entry"]["id"], id(1).text());
}

TEST_F(BrowseBridge, TopicWithAnotherModelVersionAnswersWithoutEmbedding) {
    // The rail text is embedded only if the scope's model version fits the loaded pack. With
    // another version the terms alone still find the three notes; the second call below differs
    // just in the version and embeds once.
    auto found = topic(*notebook, *ask, scope_of("garden", "my garden", "another-model"));
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ((*found)["total"], 3);
    EXPECT_EQ(english->calls.load(), 0);
    ASSERT_TRUE(topic(*notebook, *ask, scope_of("garden", "my garden")));
    EXPECT_EQ(english->calls.load(), 1);
}

TEST_F(BrowseBridge, TopicWithoutModelsIsCancelled) {
    // Two ways to have no models: the pack cannot be opened, and, further down, a state that was
    // given no pack. Both are outcomes, not errors.
    available = false;
    auto found = topic(*notebook, *ask, scope_of("garden"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dump(), R"({"outcome":"cancelled"})");
    ask::AskState no_pack;
    auto none = topic(*notebook, no_pack, scope_of("garden"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->dump(), R"({"outcome":"cancelled"})");
}

TEST_F(BrowseBridge, ChangedGenerationIsCancelled) {
    // Each embedding moves the notebook's generation on, as a change to the notebook during the
    // call would. The order below matters: the first search embeds nothing, the topic call loads
    // the models, and from then on a search embeds and is cancelled too.
    english->during = [&](const std::string&) { notebook->generation().fetch_add(1); };
    EXPECT_EQ(searched("garden")["outcome"], "found");  // no models loaded: nothing bumps
    auto found = topic(*notebook, *ask, scope_of("garden", "my garden"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dump(), R"({"outcome":"cancelled"})");
    EXPECT_EQ(searched("garden").dump(), R"({"outcome":"cancelled"})");
}

TEST_F(BrowseBridge, BadScopesAndIdsAreRefusedBeforeAnyWork) {
    auto bad_language = scope_of("garden");
    bad_language.language = "xx";
    auto bad_category = scope_of("garden");
    bad_category.category_id = "inbox";
    // The calls run while this array is built, so all three are done before the loop. The last id
    // is one digit short and follows a good one, which shows that each id is checked.
    const struct {
        const char* name;
        Bridged<ordered_json> answer;
        const char* message;
    } cases[] = {
        {"topic language", topic(*notebook, *ask, bad_language),
         "invalid language: \"xx\" is not a language"},
        {"page category", topic_page(*notebook, bad_category, {}),
         "invalid categoryId: \"inbox\" is not a hyphenated UUID"},
        {"page id",
         topic_page(*notebook, scope_of("garden"),
                    {id(1).text(), "00000000-0000-4000-8000-00000000001"}),
         "invalid ids: \"00000000-0000-4000-8000-00000000001\" is not a hyphenated UUID"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.answer) << c.name;
        // The variant is checked as well as the text: these are errors about an argument, not Ask
        // errors.
        EXPECT_TRUE(c.answer.error().is(error::BridgeError::Variant::InvalidArgument)) << c.name;
        EXPECT_EQ(c.answer.error().display(), c.message) << c.name;
    }
    EXPECT_EQ(opens.load(), 0);  // the bad topic scope never reached the models
}

}  // namespace
}  // namespace quorvane::browse
