// Weighted reciprocal-rank fusion of ranked id lists.
#pragma once

#include <quorvane_storage/domain.hpp>
#include <vector>

namespace quorvane_ask::search::rrf {

using quorvane_storage::domain::Uuid;

// Each list's element at rank r (from 1) adds weight / (k + r) to its id; a
// list past the end of `weights` weighs 1.0. Ids come out by total
// descending, equal totals by id descending, under the total order of f64 so
// that a NaN total sorts first and never breaks the sort.
std::vector<Uuid> fuse(const std::vector<std::vector<Uuid>>& lists, const std::vector<double>& weights, double k);

}  // namespace quorvane_ask::search::rrf
