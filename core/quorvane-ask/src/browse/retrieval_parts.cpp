// Stand-ins until the highlights, the topic rows and the speller land: the
// whole plain text with nothing marked, the notes matching any topic word
// newest first (no vectors), and no spelling fix.
#include "retrieval_parts.hpp"

#include <quorvane_storage/query.hpp>

namespace quorvane_ask::browse::parts {

Snippet snippet(std::string_view plain, std::string_view, std::size_t) { return {std::string(plain), {}}; }

Snippet topic_snippet(std::string_view plain, const topic::TopicScope&, std::size_t) {
    return {std::string(plain), {}};
}

AskResult<TopicRows> topic_rows(quorvane_storage::Connection& conn, const topic::TopicScope& scope,
                                std::span<const float>, const topic::Calibration&) {
    TopicRows out;
    const auto expression = quorvane_storage::query::match_expression(scope.terms, true);
    if (!expression) return out;
    auto rows = quorvane_storage::windows::topic_ids_newest(conn, *expression);
    if (!rows) return quorvane_support::fail(AskError{std::move(rows).error()});
    for (auto& row : *rows) {
        if (scope.category_id &&
            (!row.categoryID || row.categoryID->text() != *scope.category_id))
            continue;
        out.ids.push_back(row.id);
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::optional<std::string> suggest(std::string_view, const std::vector<std::string>&) { return std::nullopt; }

}  // namespace quorvane_ask::browse::parts
