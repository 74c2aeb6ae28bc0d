// Coverage: how much of the notebook an answer looked at, as the answer
// carries it — the localized line under the answer, the counts behind it and
// the link to a whole topic when the answer could not read all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator {

enum class CoverageKind {
    Searched,
    Matches,
    CategoryScoped,
    WindowedRecap,
    TopicRecap,
    EmptyNotebook,
    MatchedRegionOnly,
    KeywordsOnly
};

// "searched", "matches", "categoryScoped", "windowedRecap", "topicRecap",
// "emptyNotebook", "matchedRegionOnly", "keywordsOnly".
std::string_view coverage_wire_name(CoverageKind kind);

// The link to every note of a topic.
struct SeeAll {
    std::string text;         // "See all {n} notes", localized
    std::uint64_t count = 0;  // the topic's member count
    topic::TopicScope scope;
    std::vector<quorvane_storage::domain::Uuid> ids;  // the first four notes shown
    friend bool operator==(const SeeAll&, const SeeAll&) = default;
};

struct Coverage {
    std::string line;  // may be empty
    std::optional<SeeAll> see_all;
    std::uint64_t searched = 0;  // the count the line names first
    std::uint64_t relevant = 0;
    std::uint64_t shown = 0;
    std::uint64_t pool = 0;
    std::uint64_t scope_count = 0;  // notes in the question's category, or in the notebook
    bool cut = false;               // not everything in scope was looked at or shown
    CoverageKind kind = CoverageKind::Searched;
    AskLanguage language = AskLanguage::En;
    friend bool operator==(const Coverage&, const Coverage&) = default;
};

}  // namespace quorvane_ask::orchestrator
