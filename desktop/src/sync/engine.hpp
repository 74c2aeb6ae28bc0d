// What the notebook needs of the sync engine: the engine interface every
// synced write goes through, the backup session cell handed to it, and the
// sync store's probe, with its error in the desktop's form. The engine itself
// is sync/notebook_engine.hpp; while the slot is empty every write takes the
// direct road.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <quorvane_sync/backup/session.hpp>
#include <quorvane_sync/identity.hpp>
#include <quorvane_sync/store/cursor.hpp>
#include <quorvane_sync/sync_error.hpp>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/trash.hpp>

#include "error/conversions.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_sync::engine {
class Engine;
}

namespace quorvane::sync {

using error::SyncFailure;
template <class T>
using EngineResult = quorvane_support::Result<T, SyncFailure>;
using Stamp = quorvane_storage::domain::Timestamp;

// Who the host says is signed in, shared by the notebook, the account state
// and every engine. "Not said" until the account state tells it.
using Session = quorvane_sync::backup::Session;
using SessionCell = quorvane_sync::backup::SessionCell;

// The sync engine bound to the notebook's writer. Every method runs inside
// the caller's "BEGIN IMMEDIATE" transaction, records the change as a sync
// operation stamped `now` and applies it to the notebook rows.
class Engine {
public:
    virtual ~Engine() = default;
    virtual EngineResult<void> save_entry(quorvane_storage::Connection& conn,
                                        const quorvane_storage::repository::Entry& entry, Stamp now) = 0;
    // A save whose text was written over a stored text the writer never saw:
    // the stored text is kept as a conflict copy, the same one every device's
    // merge keeps. Answers the copy's id when one was due. An engine without
    // that power saves plainly and answers none.
    virtual EngineResult<std::optional<quorvane_storage::domain::Uuid>> save_entry_displacing(
        quorvane_storage::Connection& conn, const quorvane_storage::repository::Entry& entry, Stamp now) {
        auto saved = save_entry(conn, entry, now);
        if (!saved) return quorvane_support::fail(std::move(saved).error());
        return std::optional<quorvane_storage::domain::Uuid>{};
    }
    // Whether a live entry was deleted (moved to the trash).
    virtual EngineResult<bool> delete_entry(quorvane_storage::Connection& conn,
                                          const quorvane_storage::domain::Uuid& id, Stamp now) = 0;
    // Whether a trashed entry came back.
    virtual EngineResult<bool> recover_entry(quorvane_storage::Connection& conn,
                                           const quorvane_storage::domain::Uuid& id, Stamp now) = 0;
    virtual EngineResult<quorvane_storage::trash::DeleteNow> delete_now(
        quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id, Stamp now) = 0;
    virtual EngineResult<void> save_category(quorvane_storage::Connection& conn,
                                           const quorvane_storage::categories::Category& category,
                                           std::int64_t sort_order, Stamp now) = 0;
    virtual EngineResult<void> delete_category(quorvane_storage::Connection& conn,
                                             const quorvane_storage::domain::Uuid& id, Stamp now) = 0;
    // Persists the engine's hybrid logical clock; every mutation ends with it.
    virtual EngineResult<void> save_clock(quorvane_storage::Connection& conn) = 0;
    // Whether the engine holds a note record (live or deleted) with this id.
    virtual bool holds_note_record(quorvane_storage::Connection& conn,
                                   const quorvane_storage::domain::Uuid& id) = 0;
    // The sync library's engine behind this one; none for a stand-in.
    virtual quorvane_sync::engine::Engine* library_engine() noexcept { return nullptr; }
};

using EngineSlot = std::unique_ptr<Engine>;

// The sync standing of the notebook (quorvane_sync::store::cursor::Probe):
// no tables, no identity, installed, or unreadable with the damage found.
using Probe = quorvane_sync::store::cursor::Probe;

// The sync library's error as the desktop's error layer carries it.
SyncFailure desktop_error(const quorvane_sync::SyncError& error);

// The store's probe, its failure turned into the desktop's error.
EngineResult<Probe> probe(quorvane_storage::Connection& conn);

}  // namespace quorvane::sync
