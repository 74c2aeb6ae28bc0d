/*
 * Checks the JSON records without a notebook or models: hits are built by hand, converted with
 * found_json, and compared by key order and value. The topic scope is taken the other way, from
 * the page's JSON through read_topic_scope and to_core. Both directions include input that must be
 * refused.
 */
#include "browse/records.hpp"

#include <gtest/gtest.h>

#include <quorvane_storage/repository.hpp>

namespace quorvane::browse {
namespace {

using nlohmann::ordered_json;
using quorvane_ask::browse::Found;
using quorvane_ask::browse::Hit;
using quorvane_ask::browse::HitArm;

Hit hit(std::string text, std::vector<quorvane_ask::browse::Range> ranges, HitArm arm) {
    auto id = quorvane_storage::domain::Uuid::parse("00000000-0000-4000-8000-000000000001");
    // The entry copies the text here, before the snippet takes it by move in the return statement;
    // merging the two would make the result depend on evaluation order.
    auto entry =
        quorvane_storage::repository::Entry::make(*id, text, quorvane_storage::domain::Timestamp{});
    return Hit{std::move(entry), {std::move(text), std::move(ranges)}, arm};
}

// Returns the keys as a list, so a comparison also fails when they are right but out of order.
std::vector<std::string> keys(const ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

TEST(BrowseRecords, FoundKeysInOrderAndTotalSaturates) {
    Found found;
    // Characters 2 to 5 are "tea"; the emoji's second UTF-16 unit shifts them to 3 to 6 in the
    // JSON.
    found.matches.push_back(hit("\U0001F600 tea", {{2, 5}}, HitArm::Both));
    found.related.push_back(hit("leaves", {}, HitArm::Semantic));
    // Above the 32-bit limit, so the total must come out as 4294967295.
    found.total = 5'000'000'000ULL;
    auto json = found_json(found);
    ASSERT_TRUE(json) << json.error().display();
    EXPECT_EQ(keys(*json), (std::vector<std::string>{"outcome", "matches", "related", "total",
                                                     "didYouMean", "usedEmbedder"}));
    EXPECT_EQ((*json)["total"], 4294967295u);
    const auto& first = (*json)["matches"][0];
    EXPECT_EQ(keys(first), (std::vector<std::string>{"entry", "arm", "snippet"}));
    EXPECT_EQ(first["arm"], "both");
    EXPECT_EQ(first["snippet"].dump(), R"({"text":"😀 tea","ranges":[{"start":3,"end":6}]})");
    EXPECT_EQ((*json)["related"][0]["arm"], "semantic");
    // The limit itself passes unchanged, as do small counts.
    EXPECT_EQ(saturated(4294967295ULL), 4294967295u);
    EXPECT_EQ(saturated(7), 7u);
}

TEST(BrowseRecords, OneBadHitFailsTheAnswer) {
    Found found;
    // The end is exclusive, so 0 to 3 covers all of "tea" and is valid. The range 1 to 4 below
    // ends past it, and its failure in the related list costs the good match too.
    found.matches.push_back(hit("tea", {{0, 3}}, HitArm::Bm25));
    found.related.push_back(hit("tea", {{1, 4}}, HitArm::Semantic));
    auto json = found_json(found);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().display(), "ask: a match past the snippet's end: 4");
}

TEST(BrowseRecords, TopicScopeReadsAndConverts) {
    // A null railQuery is read as no rail query, and the lower-case id is expected back in upper
    // case.
    auto read = dto::read_topic_scope(ordered_json::parse(
        R"({"terms":"garden","language":"ja","railQuery":null,"modelVersion":"m","categoryId":"00000000-0000-4000-8000-00000000000a"})"));
    ASSERT_TRUE(read) << read.error().message;
    auto core = to_core(*read);
    ASSERT_TRUE(core) << core.error().display();
    EXPECT_EQ(core->terms, "garden");
    EXPECT_EQ(core->language, quorvane_ask::AskLanguage::Ja);
    EXPECT_FALSE(core->rail_query);
    EXPECT_EQ(core->model_version, "m");
    EXPECT_EQ(core->category_id, "00000000-0000-4000-8000-00000000000A");
    // Leaving keys out is not the same as null: a scope with just terms and language is refused.
    EXPECT_FALSE(
        dto::read_topic_scope(ordered_json::parse(R"({"terms":"garden","language":"en"})")));
}

}  // namespace
}  // namespace quorvane::browse
