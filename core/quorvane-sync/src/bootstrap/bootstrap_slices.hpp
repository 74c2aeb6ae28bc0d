// How an adoption writes: inside the caller's one transaction, or a slice
// per write with the writer lent between slices.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/engine/engine.hpp"

namespace quorvane_sync::engine::adopting {

// The records removed, or the outbox's ops read, a slice or a page at a time.
constexpr std::size_t kSliceRecords = 400;
// The log's length, in pages (about 94 MiB), at which a sliced adoption's
// writer checkpoints it itself.
constexpr int kAdoptionLogPages = 24'000;

// The adoption's writes: inside the caller's one transaction, or each slice
// its own write with the writer lent between slices.
class Slices {
public:
    Slices(quorvane_storage::Connection& conn, const Engine& engine, bool sliced)
        : conn_(conn), engine_(engine), sliced_(sliced) {}

    // A slice's commit leaves the log's sync to the next commit at full
    // sync, at the latest the adoption's last write, which alone makes the
    // adoption stand: lost to a power cut, the slices since the last sync are
    // as a stop between slices, and the next pass adopts again. The setting
    // is back before the writer is lent, so no other write commits at it.
    template <class Work>
    SyncResult<void> write(Work&& work) {
        if (!sliced_) return std::forward<Work>(work)(conn_);
        {
            const auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open(conn_));
            QV_TRY_VOID(quorvane_storage::write(conn_, std::forward<Work>(work)));
        }
        (void)quorvane_support::faults::point("bootstrap.slice");
        engine_.lend_writer([] {});
        return {};
    }
    // Work that needs neither the notebook nor the engine.
    void apart(const std::function<void()>& work) {
        if (sliced_) {
            engine_.lend_writer(work);
        } else {
            work();
        }
    }
    bool sliced() const noexcept { return sliced_; }

private:
    quorvane_storage::Connection& conn_;
    const Engine& engine_;
    bool sliced_;
};

}  // namespace quorvane_sync::engine::adopting
