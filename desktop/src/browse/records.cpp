/*
 * Converts the library's browse results to DTOs and JSON, and the page's topic scope to the
 * library's form. Results pass through hit_list, which calls the DTO's from_core for each hit and
 * then to_json; snippet_of recounts the match ranges on the way. The first hit that cannot be
 * converted fails the whole list. The ordered JSON type keeps insertion order, so the order of the
 * assignments is the order of the keys.
 */
#include "browse/records.hpp"

#include <limits>

#include "dto/convert.hpp"
#include "error/debug_text.hpp"

namespace quorvane::browse {

namespace {

using error::BridgeError;
using quorvane_support::fail;

Bridged<SnippetDto> snippet_of(const quorvane_ask::browse::Snippet& snippet) {
    // The library counts characters, the page UTF-16 units: in an emoji followed by " tea", the
    // range 2 to 5 becomes 3 to 6 because the emoji takes two units. A range past the text's end
    // is an error.
    auto ranges = QV_TRY(utf16_ranges(snippet.text, snippet.ranges));
    return SnippetDto{snippet.text, std::move(ranges)};
}

template <class Dto, class Hit>
Bridged<nlohmann::ordered_json> hit_list(const std::vector<Hit>& hits) {
    // Made an array at once, so that no hits give [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Hit& hit : hits) out.push_back(to_json(QV_TRY(Dto::from_core(hit))));
    return out;
}

}  // namespace

Bridged<BrowseHitDto> BrowseHitDto::from_core(const quorvane_ask::browse::Hit& hit) {
    auto snippet = QV_TRY(snippet_of(hit.snippet));
    return BrowseHitDto{dto::from_core(hit.entry), hit.arm, std::move(snippet)};
}

Bridged<BrowseTopicHitDto> BrowseTopicHitDto::from_core(const quorvane_ask::browse::TopicHit& hit) {
    auto snippet = QV_TRY(snippet_of(hit.snippet));
    return BrowseTopicHitDto{dto::from_core(hit.entry), std::move(snippet)};
}

Bridged<quorvane_ask::topic::TopicScope> to_core(const dto::TopicScopeDto& scope) {
    // Looked up first, so a scope with both a bad language and a bad category id is reported for
    // its language. Terms, rail query and model version are copied unchecked.
    const auto language = quorvane_ask::from_code(scope.language);
    if (!language)
        return fail(BridgeError::invalid(
            "language", error::debug_quoted(scope.language) + " is not a language"));
    quorvane_ask::topic::TopicScope out;
    out.rail_query = scope.rail_query;
    out.terms = scope.terms;
    out.model_version = scope.model_version;
    // Parsed and written out again, which brings the id to the library's spelling: a final "a"
    // comes out as "A". No category leaves the field unset.
    if (scope.category_id)
        out.category_id = QV_TRY(dto::uuid("categoryId", *scope.category_id)).text();
    out.language = *language;
    return out;
}

std::uint32_t saturated(std::uint64_t count) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    // A bare cast would wrap: 5,000,000,000 would turn into 705,032,704 instead of 4,294,967,295.
    return static_cast<std::uint32_t>(count < most ? count : most);
}

nlohmann::ordered_json to_json(const SnippetDto& snippet) {
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (const auto& range : snippet.ranges)
        ranges.push_back({{"start", range.start}, {"end", range.end}});
    // Built as an empty object first, so that "text" comes before "ranges" as assigned below.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["text"] = snippet.text;
    out["ranges"] = std::move(ranges);
    return out;
}

nlohmann::ordered_json to_json(const BrowseHitDto& hit) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["entry"] = dto::to_json(hit.entry);
    out["arm"] = std::string(quorvane_ask::browse::arm_word(hit.arm));
    out["snippet"] = to_json(hit.snippet);
    return out;
}

nlohmann::ordered_json to_json(const BrowseTopicHitDto& hit) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["entry"] = dto::to_json(hit.entry);
    out["snippet"] = to_json(hit.snippet);
    return out;
}

nlohmann::ordered_json outcome(std::string_view word) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Written first; callers that add fields to the returned object therefore keep "outcome" as
    // the leading key.
    out["outcome"] = std::string(word);
    return out;
}

Bridged<nlohmann::ordered_json> found_json(const quorvane_ask::browse::Found& found) {
    // Both lists are converted before the object is begun, so a bad related hit also discards
    // matches that converted well.
    auto matches = QV_TRY(hit_list<BrowseHitDto>(found.matches));
    auto related = QV_TRY(hit_list<BrowseHitDto>(found.related));
    nlohmann::ordered_json out = outcome("found");
    out["matches"] = std::move(matches);
    out["related"] = std::move(related);
    out["total"] = saturated(found.total);
    // The key is present even without a suggestion, with null as its value.
    out["didYouMean"] = found.did_you_mean ? nlohmann::ordered_json(*found.did_you_mean) : nullptr;
    out["usedEmbedder"] = found.used_embedder;
    return out;
}

Bridged<nlohmann::ordered_json> topic_json(const quorvane_ask::browse::BrowseTopic& topic) {
    auto first_page = QV_TRY(hit_list<BrowseTopicHitDto>(topic.first_page));
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    // The ids of the whole result are sent along with the first page's hits; the page passes some
    // of them back to topic_page for further rows.
    for (const auto& id : topic.ids) ids.push_back(id.text());
    nlohmann::ordered_json out = outcome("found");
    out["total"] = saturated(topic.total);
    out["ids"] = std::move(ids);
    out["firstPage"] = std::move(first_page);
    return out;
}

Bridged<nlohmann::ordered_json> page_json(const std::vector<quorvane_ask::browse::TopicHit>& hits) {
    auto list = QV_TRY(hit_list<BrowseTopicHitDto>(hits));
    nlohmann::ordered_json out = outcome("rows");
    // Holds no total: the count was given with the topic's first answer.
    out["hits"] = std::move(list);
    return out;
}

}  // namespace quorvane::browse
