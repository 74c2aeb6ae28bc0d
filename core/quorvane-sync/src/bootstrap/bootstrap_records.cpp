/*
 * Works out the order in which the new state's records are written and which of them have to be
 * read from the snapshot's spool. `order` joins the keys of the state, the indexed snapshot and
 * the lone ops; `spooled_keys` picks from a slice of them those found in neither the state nor the
 * kept lone ops, and `read_spooled` reads these.
 */
#include "bootstrap/bootstrap_records.hpp"

#include <algorithm>

namespace quorvane_sync::engine::adopting {

std::vector<RecordKey> NewRecords::order() const {
    std::vector<RecordKey> order;
    order.reserve(state.records.size() + (indexed ? indexed->places().size() : 0) + (lone ? lone->size() : 0));
    for (const auto& [key, record] : state.records) {
        if (key.doc.is_category()) order.push_back(key);
    }
    const std::size_t categories = order.size();
    for (const auto& [key, record] : state.records) {
        if (!key.doc.is_category()) order.push_back(key);
    }
    // The indexed snapshot's categories are all held; its other records the
    // state lacks join the rest in key order, and so do the lone ops' notes.
    if (indexed) {
        const std::size_t held = order.size();
        for (const auto& [key, place] : indexed->places()) {
            if (!key.doc.is_category() && !state.records.contains(key)) order.push_back(key);
        }
        // Both ranges are in key order already, and the merge starts behind the categories so that
        // they stay in front. State notes b, d followed by snapshot notes a, c become a, b, c, d.
        std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(categories),
                           order.begin() + static_cast<std::ptrdiff_t>(held), order.end());
    }
    if (lone) {
        const std::size_t before = order.size();
        for (const auto& [key, op] : *lone) {
            if (!op.refused && !state.records.contains(key)) order.push_back(key);
        }
        std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(categories),
                           order.begin() + static_cast<std::ptrdiff_t>(before), order.end());
    }
    return order;
}


std::vector<RecordKey> spooled_keys(const NewRecords& records, std::span<const RecordKey> keys) {
    std::vector<RecordKey> out;
    for (const auto& key : keys) {
        if (!records.state.records.contains(key) && !records.lone_kept(key)) out.push_back(key);
    }
    return out;
}

// Each key needs a place in the snapshot. That holds for what `spooled_keys` picks out of `order`,
// where a key neither in the state nor kept as a lone op can only have come from the places. The
// first failed read ends the batch.
SyncResult<Spooled> read_spooled(const snapshot::IndexedSnapshot& indexed, std::vector<RecordKey> keys) {
    Spooled out;
    out.reserve(keys.size());
    for (auto& key : keys) {
        auto record = QV_TRY(indexed.read_at(indexed.places().at(key)));
        out.emplace_back(std::move(key), std::move(record));
    }
    return out;
}

}  // namespace quorvane_sync::engine::adopting
