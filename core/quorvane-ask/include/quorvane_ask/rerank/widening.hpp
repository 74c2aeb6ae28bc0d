// Lengthening a short ranked list with the best-scoring other notes of its pool.
#pragma once

#include <cstddef>
#include <quorvane_storage/repository.hpp>
#include <vector>

namespace quorvane_ask::widening {

using quorvane_storage::repository::Entry;

// `ranked`, then the best pool entries not already in it (each id once, by
// score descending, equal or NaN scores by id descending) up to `target`. A
// list of `target` or more comes back whole. Pool and scores are aligned; the
// shorter decides.
std::vector<Entry> extend(const std::vector<Entry>& ranked, const std::vector<Entry>& pool,
                          const std::vector<float>& scores, std::size_t target);

}  // namespace quorvane_ask::widening
