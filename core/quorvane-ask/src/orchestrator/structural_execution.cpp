/*
 * Runs a structural plan against the notebook and gathers what the answer needs into one
 * Retrieval. What can be read from the question alone (unhonoured scope, kind, open-items topic)
 * and the topic scope are settled first; then a single lease reads the route's entries, the corpus
 * counts and the topic's members. The results are moved out of the lease's struct into the
 * Retrieval afterwards, so no connection is held while it is filled.
 */
#include "quorvane_ask/orchestrator/structural_execution.hpp"

#include <tuple>

#include "orchestrator/route_parts.hpp"
#include "orchestrator/structural_seams.hpp"
#include "orchestrator/unhonoured.hpp"
#include "planner/unhonoured_scope.hpp"

namespace quorvane_ask::orchestrator {

namespace {

namespace plan = planner::plan;
using quorvane_storage::domain::EntryKind;

// What the leased block hands back as one value. members stays empty when the question has no
// topic scope.
struct LeaseReads {
    RouteEntries route;
    CorpusCounts corpus;
    std::optional<topic::TopicMembers> members;
};

}  // namespace

AskResult<Retrieval> execute_plan(const AskSettings& settings, const planner::AskPlan& plan,
                                  std::string_view question, AskLanguage language,
                                  const std::optional<std::string>& category_filter,
                                  const std::vector<std::string>& excluded,
                                  const std::optional<topic::TopicScope>& confirmed) {
    const auto* category_plan = std::get_if<plan::Category>(&plan);
    // The last argument tells the check that a category is already applied, either by the plan or
    // by the caller's filter.
    auto scope = disclosed_scope(planner::v2::unhonoured_scope(
        question, settings.categories, category_plan != nullptr || category_filter.has_value()));
    const auto kind = planner::category::kind_filter(question);
    std::optional<planner::status::OpenItemsTopic> open_topic;
    // Other plans leave this empty, and route_entries receives it as such.
    if (std::holds_alternative<plan::OpenItems>(plan)) {
        open_topic = planner::status::open_items_topic(question, settings.categories);
    }
    // A freshly derived scope is weighed against the one confirmed earlier. The leased block below
    // captures both results by reference, so topic may be moved only after that block has run.
    auto [topic, topic_vector] = seams::confirmed_topic(
        settings, seams::answer_scope(settings, plan, question, category_filter), confirmed);
    // The caller's filter wins over the plan's own category; with neither, the counts get no
    // category.
    const std::optional<std::string> corpus_category =
        category_filter
            ? category_filter
            : (category_plan ? std::optional<std::string>{category_plan->id} : std::nullopt);

    // A missing lease is reported as a cancelled run, the same error as a lease that does not run
    // the block.
    if (settings.lease == nullptr) return quorvane_support::fail(AskError{LlmError::cancelled()});
    auto ran = settings.lease->with_conn(
        [&](quorvane_storage::Connection& conn) -> StorageResult<LeaseReads> {
            LeaseReads reads;
            // The first failing read returns at once and the later ones are skipped, so partly
            // filled reads never leave the block.
            auto route = route_entries(settings, conn, plan, question, kind, open_topic,
                                       category_filter, excluded, topic);
            if (!route) return quorvane_support::fail(std::move(route).error());
            reads.route = std::move(route).value();
            auto corpus = corpus_counts(settings, conn, corpus_category);
            if (!corpus) return quorvane_support::fail(std::move(corpus).error());
            reads.corpus = corpus.value();
            if (topic) {
                // A scope can come without a vector; the member search then gets an empty one.
                auto members = seams::topic_members(
                    conn, *topic, topic_vector.value_or(std::vector<float>{}), settings);
                if (!members) return quorvane_support::fail(std::move(members).error());
                reads.members = std::move(members).value();
            }
            return reads;
        });
    // Two layers are unpacked in order: the outer one says whether the block ran at all, the inner
    // one whether its reads succeeded. Only the inner one carries a storage error.
    if (!ran) return quorvane_support::fail(AskError{LlmError::cancelled()});
    if (!*ran) return quorvane_support::fail(AskError{std::move(*ran).error()});
    LeaseReads reads = std::move(*ran).value();

    Retrieval r;
    // Both sizes have to be taken before the entries are moved below. Three entries give a
    // confident count of 3 and three empty groups, one for each entry.
    r.confident = reads.route.entries.size();
    r.groups.assign(reads.route.entries.size(), {});
    r.entries = std::move(reads.route.entries);
    r.recap_cut = reads.route.recap_cut;
    r.list_total = reads.route.list_total;
    r.open_topic = std::move(reads.route.open_topic);
    r.stats = std::move(reads.route.stats);
    r.corpus_count = reads.corpus.corpus_count;
    r.notebook_empty = reads.corpus.notebook_empty;
    r.excludes_hid = reads.route.excludes_hid;
    r.members = std::move(reads.members);
    r.topic = std::move(topic);
    r.unhonoured_scope = std::move(scope);
    // Only the caller's filter is recorded here; a category that came from the plan stays in the
    // plan.
    r.category = routes::category_uuid(category_filter);
    // Without a kind in the question the filter stays unset. Of the kinds, Reminder maps to
    // reminders and any other to to-dos.
    if (kind) {
        r.kind_filter = *kind == planner::category::KindFilter::Reminder ? EntryKind::Reminder
                                                                         : EntryKind::Todo;
    }
    r.language = language;
    r.plan = plan;
    r.route = planner::route_index(plan);
    return r;
}

}  // namespace quorvane_ask::orchestrator
