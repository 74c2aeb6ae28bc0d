// The scope of one topic and the notes that belong to it, as the answer
// steps copy them: into the see-all link, an answer's part topic and the
// read-all offer.
#pragma once

#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::topic {

struct TopicScope {
    std::string terms;
    std::optional<std::string> rail_query;
    std::string model_version;
    std::optional<std::string> category_id;
    AskLanguage language = AskLanguage::En;
    friend bool operator==(const TopicScope&, const TopicScope&) = default;
};

struct TopicMembers {
    std::vector<quorvane_storage::domain::Uuid> ids;  // every note of the topic, in order
    std::vector<quorvane_storage::domain::Uuid> pinned;
    friend bool operator==(const TopicMembers&, const TopicMembers&) = default;
};

}  // namespace quorvane_ask::topic
