// The browse commands' records: hits with their entry and snippet, the three
// outcomes, and the conversion of the topic scope the page hands back whole. Keys are written
// in the order the page reads them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <quorvane_ask/browse.hpp>
#include <string>
#include <vector>

#include "browse/utf16_ranges.hpp"
#include "dto/document.hpp"
#include "dto/entry.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::browse {

template <class T>
using Bridged = quorvane_support::Result<T, error::BridgeError>;

struct SnippetDto {
    std::string text;
    std::vector<Utf16RangeDto> ranges;
};

struct BrowseHitDto {
    dto::EntryDto entry;
    quorvane_ask::browse::HitArm arm = quorvane_ask::browse::HitArm::Bm25;
    SnippetDto snippet;

    static Bridged<BrowseHitDto> from_core(const quorvane_ask::browse::Hit& hit);
};

struct BrowseTopicHitDto {
    dto::EntryDto entry;
    SnippetDto snippet;

    static Bridged<BrowseTopicHitDto> from_core(const quorvane_ask::browse::TopicHit& hit);
};

// The page's scope for the library: a language outside the question
// languages, or a category id that is not an id, is InvalidArgument naming
// "language" or "categoryId".
Bridged<quorvane_ask::topic::TopicScope> to_core(const dto::TopicScopeDto& scope);

// Counts beyond 32 bits are written as the largest 32-bit value.
std::uint32_t saturated(std::uint64_t count);

nlohmann::ordered_json to_json(const SnippetDto& snippet);
nlohmann::ordered_json to_json(const BrowseHitDto& hit);
nlohmann::ordered_json to_json(const BrowseTopicHitDto& hit);

// {"outcome": "cancelled"}, {"outcome": "notSearchable"}.
nlohmann::ordered_json outcome(std::string_view word);
// "found" of a search: every match converted, then every related hit; the
// first hit that fails to convert fails the whole answer.
Bridged<nlohmann::ordered_json> found_json(const quorvane_ask::browse::Found& found);
Bridged<nlohmann::ordered_json> topic_json(const quorvane_ask::browse::BrowseTopic& topic);
Bridged<nlohmann::ordered_json> page_json(const std::vector<quorvane_ask::browse::TopicHit>& hits);

}  // namespace quorvane::browse
