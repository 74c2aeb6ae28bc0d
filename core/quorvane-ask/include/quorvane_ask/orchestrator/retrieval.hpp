// Retrieval: what the pipeline found for one question before any answer is
// written — the notes, how they were ranked or cut, the scope the question
// was held to and the counts its coverage lines need. Its producers fill
// every field; a field that does not apply holds its empty value.
//
// Invariants (`holds_invariants`):
//   - `scores` and `groups`, when not empty, have one element per entry;
//   - the first `confident` entries are the band an answer may rely on, so
//     `confident` never exceeds the number of entries;
//   - after a topic collapse `scores` is empty and `confident`, the number
//     of entries and the collapse's `kept` are equal.
// Of `category`, `about_category` and `gate_category` the first present
// decides a semantic retrieval's scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/stats.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator {

using quorvane_storage::domain::Uuid;

struct RecapCut {
    std::uint64_t touched = 0;
    std::uint64_t omitted = 0;
    friend bool operator==(const RecapCut&, const RecapCut&) = default;
};

struct TopicCollapse {
    std::uint64_t topic_size = 0;
    std::uint64_t kept = 0;
    std::uint64_t confident_before = 0;
    friend bool operator==(const TopicCollapse&, const TopicCollapse&) = default;
};

struct ListTotal {
    std::uint64_t total = 0;
    std::uint64_t overdue = 0;
    friend bool operator==(const ListTotal&, const ListTotal&) = default;
};

struct OpenTopicScope {
    std::string label;
    bool narrowed = false;
    friend bool operator==(const OpenTopicScope&, const OpenTopicScope&) = default;
};

struct Retrieval {
    std::optional<RecapCut> recap_cut;
    std::optional<TopicCollapse> topic_collapse;
    std::optional<ListTotal> list_total;
    std::optional<UnhonouredScope> unhonoured_scope;
    std::string query;
    std::vector<Entry> entries;
    std::vector<Uuid> ids;
    std::vector<float> scores;  // -inf for an entry added by widening
    std::vector<std::vector<Entry>> groups;
    std::optional<Uuid> category;
    std::optional<Uuid> about_category;
    std::optional<Uuid> gate_category;
    std::optional<std::string> own_question;
    std::optional<topic::TopicScope> topic;
    std::optional<topic::TopicMembers> members;
    std::optional<OpenTopicScope> open_topic;
    std::optional<AskStats> stats;
    planner::AskPlan plan;
    std::uint64_t confident = 0;
    std::uint64_t pool_size = 0;
    std::int64_t corpus_count = 0;
    bool wide = false;
    bool anchor_withdrawn = false;
    bool reranked = false;
    bool notebook_empty = false;
    bool excludes_hid = false;
    std::optional<quorvane_storage::domain::EntryKind> kind_filter;
    AskLanguage language = AskLanguage::En;
    std::uint8_t route = 0;

    // The category that decides a semantic retrieval's scope.
    const std::optional<Uuid>& scope_category() const;
};

bool holds_invariants(const Retrieval& retrieval);

}  // namespace quorvane_ask::orchestrator
