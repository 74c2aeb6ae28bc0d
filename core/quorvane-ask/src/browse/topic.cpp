/*
 * Builds the hits of a topic view: topic gives the first page together with the ids and count of
 * the members, and topic_page fills a page from a list of ids. Both take a generation pin before
 * other work and test it again before returning, so a notebook that changed meanwhile yields
 * cancelled() instead of outdated hits. Database work runs inside lease.with_conn, while embedding
 * and snippet building stay outside it. topic hands load to first_page and topic_page calls it
 * directly; hits_of then turns the entries into hits.
 */
#include "quorvane_ask/browse/topic.hpp"

#include <algorithm>
#include <map>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_storage/markdown.hpp>
#include <string>
#include <utility>

#include "quorvane_ask/browse/search.hpp"
#include "topic/rows.hpp"

namespace quorvane_ask::browse {

namespace {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_storage::windows::TopicRow;
using quorvane_support::fail;

std::vector<TopicHit> hits_of(std::vector<Entry> entries, const topic::TopicScope& scope) {
    std::vector<TopicHit> hits;
    hits.reserve(entries.size());
    for (Entry& entry : entries) hits.push_back(topic_hit(std::move(entry), scope));
    return hits;
}

}  // namespace

// Fetches in rowid order but returns entries in the order of the given rows. Rows with rowids 9,
// 2, 5 are requested as 2, 5, 9, and the second sort puts their entries back as 9, 2, 5.
AskResult<std::vector<Entry>> load(quorvane_storage::Connection& conn,
                                   const std::vector<TopicRow>& rows) {
    const std::vector<TopicRow> bounded = quorvane_storage::windows::load_bound(rows);
    std::map<Uuid, std::size_t> place;
    for (std::size_t i = 0; i < bounded.size(); ++i) place[bounded[i].id] = i;

    std::vector<std::pair<std::int64_t, std::string>> pairs;
    pairs.reserve(bounded.size());
    for (const TopicRow& row : bounded) pairs.emplace_back(row.rowid, row.id.text());
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    auto entries = QV_TRY(quorvane_storage::windows::entries_by_rowid(conn, pairs));
    const auto index_of = [&](const Entry& entry) -> std::size_t {
        const auto found = place.find(entry.id);
        return found == place.end() ? 0 : found->second;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return index_of(a) < index_of(b); });
    return entries;
}

TopicHit topic_hit(Entry entry, const topic::TopicScope& scope) {
    // The snippet has to be made first, because it reads entry.text and the return moves entry
    // away.
    Snippet snippet =
        search::highlight::topic_snippet(quorvane_storage::markdown::plain_text(entry.text),
                                         scope.terms, scope.language, kSnippetWindow);
    return TopicHit{std::move(entry), std::move(snippet)};
}

AskResult<BrowseTopic> topic(NotebookLease& lease, const quorvane_ml::Embedder* embedder,
                             const topic::TopicScope& scope) {
    const GenerationPin pin = GenerationPin::of(lease);
    // The vector stays empty and the calibration stays at its default when there is no embedder or
    // its model version differs from the scope's. A failed embed also leaves the vector empty, and
    // the page is built without it.
    std::vector<float> vector;
    topic::Calibration calibration = topic::kDefaultCalibration;
    if (embedder && embedder->model_version() == scope.model_version) {
        if (scope.rail_query) {
            if (auto embedded = embedder->embed(*scope.rail_query, false))
                vector = std::move(*embedded);
        }
        calibration = embedder->calibration();
    }
    if (pin.stale()) return fail(cancelled());

    auto ran = lease.with_conn([&](quorvane_storage::Connection& conn) {
        return topic::first_page(conn, scope, vector, calibration, load);
    });
    // ran wraps one result in another: a failure of with_conn itself becomes cancelled(), while an
    // error from first_page passes on through QV_TRY.
    if (!ran) return fail(cancelled());
    topic::FirstPage page = QV_TRY(std::move(*ran));

    BrowseTopic out;
    out.first_page = hits_of(std::move(page.entries), scope);
    if (pin.stale()) return fail(cancelled());
    // The count must be read before the next line moves the ids out.
    out.total = page.members.ids.size();
    out.ids = std::move(page.members.ids);
    return out;
}

AskResult<std::vector<TopicHit>> topic_page(NotebookLease& lease, const topic::TopicScope& scope,
                                            const std::vector<Uuid>& ids) {
    const GenerationPin pin = GenerationPin::of(lease);
    auto ran =
        lease.with_conn([&](quorvane_storage::Connection& conn) -> AskResult<std::vector<Entry>> {
            std::map<Uuid, std::size_t> place;
            // emplace leaves an existing key alone, so a repeated id keeps its first place: for
            // ids A, B, A the place of A is 0.
            for (std::size_t i = 0; i < ids.size(); ++i) place.emplace(ids[i], i);
            auto rows = QV_TRY(quorvane_storage::windows::topic_rows_by_id(conn, ids));
            const auto position = [&](const TopicRow& row) -> std::size_t {
                const auto found = place.find(row.id);
                return found == place.end() ? 0 : found->second;
            };
            // Sorting comes before load, since load takes the order of its rows as the order to
            // return.
            std::stable_sort(rows.begin(), rows.end(), [&](const TopicRow& a, const TopicRow& b) {
                return position(a) < position(b);
            });
            return load(conn, rows);
        });
    if (!ran) return fail(cancelled());
    std::vector<TopicHit> hits = hits_of(QV_TRY(std::move(*ran)), scope);
    if (pin.stale()) return fail(cancelled());
    return hits;
}

}  // namespace quorvane_ask::browse
