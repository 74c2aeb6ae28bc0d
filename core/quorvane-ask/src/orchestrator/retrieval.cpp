/*
 * Picks the category a retrieval is scoped to, by a fixed precedence, and checks that its parallel
 * fields agree in size.
 */
#include "quorvane_ask/orchestrator/retrieval.hpp"

namespace quorvane_ask::orchestrator {

const std::optional<Uuid>& Retrieval::scope_category() const {
    if (category) return category;
    if (about_category) return about_category;
    return gate_category;
}

bool holds_invariants(const Retrieval& r) {
    const std::size_t n = r.entries.size();
    if (!r.scores.empty() && r.scores.size() != n) return false;
    if (!r.groups.empty() && r.groups.size() != n) return false;
    if (r.confident > n) return false;
    // A collapsed topic counts every entry as confident and carries no scores.
    if (r.topic_collapse) {
        if (!r.scores.empty() || r.confident != n || r.topic_collapse->kept != n) return false;
    }
    return true;
}

}  // namespace quorvane_ask::orchestrator
