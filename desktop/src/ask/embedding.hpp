// ask/ holds the question pipeline's host side; in this build only its hooks on the note writes.
//
// The question pipeline's hooks on the notebook's writes: the one road every
// note write takes (commands/write_road.hpp) calls them once a write has
// landed, with the writer still held, so the entries' vectors can follow
// their text. The hooks never write a note themselves: a note has one road.
//
// The pipeline (and its embedder) is not part of this build: no embedder is
// ever loaded and every hook does nothing; a changed text has already had its
// stale vector cleared by the road.
#pragma once

#include <atomic>
#include <cstdint>

#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>

namespace quorvane::ask {

class AskState {
public:
    virtual ~AskState() = default;
    // After a direct write: embeds the entry as written when an embedder is
    // loaded and the entry has no vector of it (always when forced).
    virtual void embed_written(quorvane_storage::Connection& writer,
                               const quorvane_storage::repository::Entry& entry, bool force);
    // After an engine write or a recover: embeds the stored entry when an
    // embedder is loaded. Reports nothing.
    virtual void embed_materialized(quorvane_storage::Connection& writer,
                                    const quorvane_storage::domain::Uuid& id);
    // After an entry left the notebook (moved to the trash): forgets what the
    // pipeline holds of it.
    virtual void forget_removed(quorvane_storage::Connection& writer, const quorvane_storage::domain::Uuid& id);

    // Drops the loaded search models so the next question loads the active
    // pack's; none are loaded in this build, so it only counts. Never fails.
    void invalidate_models() { invalidated_.fetch_add(1); }
    std::uint64_t models_invalidated() const { return invalidated_.load(); }

private:
    std::atomic<std::uint64_t> invalidated_{0};
};

}  // namespace quorvane::ask
