// The notes of a topic for the browse view's see-all list: every member's id
// with the first page ready to draw, then later pages by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/windows.hpp>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/browse/snippet.hpp"
#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ml {
class Embedder;
}

namespace quorvane_ask::browse {

struct TopicHit {
    quorvane_storage::repository::Entry entry;
    Snippet snippet;
};

struct BrowseTopic {
    std::vector<quorvane_storage::domain::Uuid> ids;  // every member, in the topic's order
    std::vector<TopicHit> first_page;  // the first members still present (topic::kFirstPage)
    std::uint64_t total = 0;           // the number of ids
};

// The embedder is used only when its model version is the scope's, byte for
// byte; the rail query is embedded before the notebook is leased.
AskResult<BrowseTopic> topic(NotebookLease& lease, const quorvane_ml::Embedder* embedder,
                             const topic::TopicScope& scope);

// The notes of `ids` in the requested order (a repeated id at its first
// place); ids of notes gone since are skipped.
AskResult<std::vector<TopicHit>> topic_page(NotebookLease& lease, const topic::TopicScope& scope,
                                            const std::vector<quorvane_storage::domain::Uuid>& ids);

// The entries of the rows within the load bound, in the rows' order; rows
// whose note is gone are absent.
AskResult<std::vector<quorvane_storage::repository::Entry>> load(
    quorvane_storage::Connection& conn,
    const std::vector<quorvane_storage::windows::TopicRow>& rows);

TopicHit topic_hit(quorvane_storage::repository::Entry entry, const topic::TopicScope& scope);

}  // namespace quorvane_ask::browse
