// The scope of one topic and the notes that belong to it: the subject a
// question or a browse topic is confined to (a few search terms, the
// question's language, an optional category and the text the query vector
// came from), as the answer steps copy it into the see-all link, an
// answer's part topic and the read-all offer.
#pragma once

#include <cstdint>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::topic {

struct TopicScope {
    std::string terms;  // separated by single spaces; may be empty
    std::optional<std::string> rail_query;
    std::string model_version;
    std::optional<std::string> category_id;
    AskLanguage language = AskLanguage::En;
    friend bool operator==(const TopicScope&, const TopicScope&) = default;

    // The topic a semantic question or a counting aggregate names; none for
    // any other plan, a fact lookup, or a topic of category words alone.
    // `category_filter` is the id of the category the question is held to.
    static std::optional<TopicScope> for_answer(const AskSettings& settings,
                                                const planner::AskPlan& plan,
                                                std::string_view question,
                                                std::string_view retrieval_query,
                                                bool has_query_vector,
                                                const std::optional<std::string>& category_filter);
};

struct TopicMembers {
    std::vector<quorvane_storage::domain::Uuid> ids;  // every note of the topic, in order
    std::vector<quorvane_storage::domain::Uuid> pinned;
    std::uint64_t text_count = 0;    // members matched by the full-text expression
    std::uint64_t vector_count = 0;  // members added by vector similarity alone
    bool used_vectors = false;
    friend bool operator==(const TopicMembers&, const TopicMembers&) = default;
};

}  // namespace quorvane_ask::topic
