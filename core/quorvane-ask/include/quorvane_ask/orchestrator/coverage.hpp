// Working out an answer's coverage from its retrieval and the notes it
// shows, and putting it on the answer last of all, where a nothing-found
// answer over a larger topic says it only took a quick look.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/orchestrator/coverage_record.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator {

// The topic part of an answer, handed back beside it for the read-all offer.
struct PartTopic {
    topic::TopicScope scope;
    topic::TopicMembers members;
    std::vector<Uuid> ids;  // the first four notes the answer shows
    friend bool operator==(const PartTopic&, const PartTopic&) = default;
};

// At most this many shown notes' ids go into a see-all link and a part topic.
inline constexpr std::size_t kSeeAllIds = 4;

struct CoverageDraft {
    Coverage coverage;                      // with its ordinary line
    std::string nothing_matched;            // the line under a nothing-found answer
    std::optional<std::string> topic_read;  // that line when a see-all link is offered
    std::optional<PartTopic> part_topic;

    // The answer with its coverage. A nothing-found answer gets the
    // nothing-matched line; when a see-all link shows there was more to the
    // topic, its refusal becomes the quick-look sentence.
    std::pair<AskAnswer, std::optional<PartTopic>> attach(AskAnswer answer,
                                                          bool nothing_found) const;

    friend bool operator==(const CoverageDraft&, const CoverageDraft&) = default;
};

CoverageDraft coverage_of(const AskSettings& settings, const Retrieval& retrieval,
                          const std::optional<topic::TopicScope>& topic,
                          const std::optional<topic::TopicMembers>& members,
                          std::uint64_t pool_size, const std::vector<Entry>& shown,
                          std::uint64_t confident, std::optional<CoverageKind> kind_override);

}  // namespace quorvane_ask::orchestrator
