// Executing a structural plan: every route but the semantic one is answered
// from the notebook itself. Each route decides its read, bounds, filters,
// order, caps and figures; all reads of one execution run inside one lease
// of the question, so they see one state of the notebook.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <quorvane_storage/error.hpp>
#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/planner/category.hpp"
#include "quorvane_ask/planner/open_items_topic.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator {

using quorvane_storage::Connection;
using quorvane_storage::StorageResult;
using quorvane_storage::filter::EntryFilter;

// The recap's prompt budget in estimated tokens.
inline constexpr std::uint64_t kRecapBudget = 3500;
// Periods shorter than this (nine days) read up to `recap_limit` entries
// for a recap, longer ones up to `page_size`.
inline constexpr std::int64_t kShortRecapSeconds = 777'600;
// Walks over a filter read pages of this size.
inline constexpr std::int64_t kWalkPage = 200;

// The entries a route selected and the figures it derived on the way.
struct RouteEntries {
    std::vector<Entry> entries;
    std::optional<RecapCut> recap_cut;
    std::optional<AskStats> stats;
    std::optional<OpenTopicScope> open_topic;
    std::optional<ListTotal> list_total;
    bool excludes_hid = false;
};

struct CorpusCounts {
    std::int64_t corpus_count = 0;  // entries in the question's scope
    bool notebook_empty = false;
};

// `category_filter` is the category id the router read from the question;
// only the semantic path passes excluded terms. A stale pin gives Llm
// Cancelled, a storage error Storage; never a partial retrieval.
AskResult<Retrieval> execute_plan(const AskSettings& settings, const planner::AskPlan& plan,
                                  std::string_view question, AskLanguage language,
                                  const std::optional<std::string>& category_filter,
                                  const std::vector<std::string>& excluded,
                                  const std::optional<topic::TopicScope>& confirmed);

// The route's read and its figures; runs inside the lease.
StorageResult<RouteEntries> route_entries(
    const AskSettings& settings, Connection& conn, const planner::AskPlan& plan,
    std::string_view question, std::optional<planner::category::KindFilter> kind,
    const std::optional<planner::status::OpenItemsTopic>& open_topic,
    const std::optional<std::string>& category_filter, const std::vector<std::string>& excluded,
    const std::optional<topic::TopicScope>& confirmed);

// Entries of the category (of the notebook without one); an empty category
// of a non-empty notebook does not make the notebook empty.
StorageResult<CorpusCounts> corpus_counts(const AskSettings& settings, Connection& conn,
                                          const std::optional<std::string>& category_id);

// The `n` oldest entries of the filter, newest first among them, walking
// its pages while holding at most `n` + one page.
StorageResult<std::vector<Entry>> oldest(const AskSettings& settings, Connection& conn,
                                         const EntryFilter& filter, std::size_t n);

// Keeps the entries (oldest first) within the budget: notes go first from
// the oldest, reminders and to-dos only when no note is left; one entry
// always stays. Answers the kept entries and how many were removed.
std::pair<std::vector<Entry>, std::size_t> budgeted_recap(
    const std::vector<Entry>& entries, std::uint64_t budget,
    const std::function<std::uint64_t(const Entry&)>& cost);

// 25 for the entry's framing plus the estimated tokens of its text.
std::uint64_t cost(std::string_view text);
std::uint64_t cost(const Entry& entry);

// Narrows to the entries that carry the topic; false, leaving the list as
// it was, when none does.
bool scope_to_topic(std::vector<Entry>& entries, const planner::status::OpenItemsTopic& topic);
void retain_kind(std::vector<Entry>& entries, quorvane_storage::domain::EntryKind kind);
// Keeps the entries filed under that category id.
void status_filter(std::vector<Entry>& entries, std::string_view category_id);

// Today's due entries, then open to-dos due before today, then undated
// open items, each list capped at `list_cap`, merged in briefing order.
StorageResult<std::vector<Entry>> briefing_entries(
    const AskSettings& settings, Connection& conn,
    const std::optional<std::string>& category_filter, const std::vector<std::string>& excluded);

// Tasks about the topic before notes about it, at most `short_page`.
StorageResult<std::vector<Entry>> topic_done_route(
    const AskSettings& settings, Connection& conn, const planner::plan::TopicDone& plan,
    AskLanguage detected, const std::optional<std::string>& category_filter,
    const std::vector<std::string>& excluded);

// Counts or dates the notes that mention the topic.
StorageResult<RouteEntries> aggregate_route(const AskSettings& settings, Connection& conn,
                                            const planner::plan::Aggregate& plan,
                                            std::string_view question, AskLanguage detected,
                                            const std::optional<topic::TopicScope>& confirmed);

}  // namespace quorvane_ask::orchestrator
