// What the notebook needs of the sync engine: the notebook's writes through
// the library's engine, the slot that holds it (the same slot the library's
// whole-notebook operations empty or fill), the backup session cell handed
// to it, and the sync store's probe, with its error in the desktop's form.
// While the slot is empty every write takes the direct road.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quorvane_sync/sync.hpp>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/trash.hpp>

#include "error/conversions.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync {

using error::SyncFailure;
template <class T>
using EngineResult = quorvane_support::Result<T, SyncFailure>;
using Stamp = quorvane_storage::domain::Timestamp;

// Who the host says is signed in, shared by the notebook, the account state
// and every engine. "Not said" until the account state tells it.
using Session = quorvane_sync::backup::Session;
using SessionCell = quorvane_sync::backup::SessionCell;

// The engine slot of one open notebook: empty until an identity is
// installed or resumed. The desktop holds the library's own slot, so the
// whole-notebook operations work on it directly.
using quorvane_sync::backup::EngineSlot;

// The notebook's writes through the sync library's engine, a view of the
// engine in the slot (which must outlive it). Every write runs inside the
// caller's "BEGIN IMMEDIATE" transaction as one mutation, which records the
// change as a sync operation stamped `now` and applies it to the notebook
// rows; the library's errors reach the commands in the desktop's form.
//
//   sync::NotebookEngine(*slot).save_entry(conn, entry, now);
class NotebookEngine {
public:
    explicit NotebookEngine(quorvane_sync::engine::Engine& core) noexcept : core_(&core) {}

    EngineResult<void> save_entry(quorvane_storage::Connection& conn, const quorvane_storage::repository::Entry& entry,
                                  Stamp now);
    // A save whose text was written over a stored text the writer never saw:
    // the stored text is kept as a conflict copy, the same one every device's
    // merge keeps. Answers the copy's id when one was due.
    EngineResult<std::optional<quorvane_storage::domain::Uuid>> save_entry_displacing(
        quorvane_storage::Connection& conn, const quorvane_storage::repository::Entry& entry, Stamp now);
    // Whether a live entry was deleted (moved to the trash).
    EngineResult<bool> delete_entry(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id,
                                    Stamp now);
    // Whether a trashed entry came back.
    EngineResult<bool> recover_entry(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id,
                                     Stamp now);
    EngineResult<quorvane_storage::trash::DeleteNow> delete_now(quorvane_storage::Connection& conn,
                                                                const quorvane_storage::domain::Uuid& id,
                                                                Stamp now);
    EngineResult<void> save_category(quorvane_storage::Connection& conn,
                                     const quorvane_storage::categories::Category& category, std::int64_t sort_order,
                                     Stamp now);
    EngineResult<void> delete_category(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id,
                                       Stamp now);
    // Persists the engine's hybrid logical clock; every mutation ends with it.
    EngineResult<void> save_clock(quorvane_storage::Connection& conn);
    // Whether the engine holds a note record (live or deleted) with this id.
    bool holds_note_record(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id);

private:
    quorvane_sync::engine::Engine* core_;
};

// The sync standing of the notebook (quorvane_sync::store::cursor::Probe):
// no tables, no identity, installed, or unreadable with the damage found.
using Probe = quorvane_sync::store::cursor::Probe;

// The sync library's error as the desktop's error layer carries it.
SyncFailure desktop_error(const quorvane_sync::SyncError& error);

// The store's probe, its failure turned into the desktop's error.
EngineResult<Probe> probe(quorvane_storage::Connection& conn);

}  // namespace quorvane::sync
