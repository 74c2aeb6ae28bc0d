// What the browse calls take from the rest of the retrieval: snippets with
// their highlights, the rows of a topic and the spelling fix. One door, so
// the browse steps read the same whichever way these are built.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/windows.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/browse/snippet.hpp"
#include "quorvane_ask/topic/rows.hpp"

namespace quorvane_ask::browse::parts {

Snippet snippet(std::string_view plain, std::string_view query, std::size_t window);
Snippet topic_snippet(std::string_view plain, const topic::TopicScope& scope, std::size_t window);

struct TopicRows {
    std::vector<quorvane_storage::windows::TopicRow> rows;  // the topic's order
    std::vector<quorvane_storage::domain::Uuid> ids;         // every member, in that order
};

AskResult<TopicRows> topic_rows(quorvane_storage::Connection& conn, const topic::TopicScope& scope,
                                std::span<const float> vector, const topic::Calibration& calibration);

// A respelling of `query` from the words of `texts`, or none.
std::optional<std::string> suggest(std::string_view query, const std::vector<std::string>& texts);

}  // namespace quorvane_ask::browse::parts
