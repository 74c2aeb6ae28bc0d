/*
 * Ties work on a leased connection to the generation seen when the pin was taken: once the counter
 * differs, Pinned::lease still takes the lease but skips the work.
 */
#include "quorvane_ask/lease.hpp"

namespace quorvane_ask {

GenerationPin GenerationPin::of(const NotebookLease& lease) {
    GenerationPin pin;
    pin.counter = lease.generation();
    if (pin.counter) pin.seen = pin.counter->load(std::memory_order_seq_cst);
    return pin;
}

bool GenerationPin::stale() const {
    // Without a counter a pin is never stale.
    return counter && counter->load(std::memory_order_seq_cst) != seen;
}

void Pinned::lease(const std::function<void(quorvane_storage::Connection&)>& work) {
    inner_.lease([&](quorvane_storage::Connection& conn) {
        if (!pin_.stale()) work(conn);
    });
}

}  // namespace quorvane_ask
