// The one road of every note write, under the engine slot: the stored row is
// read once, the notes land through the sync engine when one is installed
// (its mutation, the clock saved, one transaction) or straight to the rows
// through the repository (one transaction, the direct-writes marker), and
// then the question pipeline's embedding hook runs.
#pragma once

#include <optional>
#include <span>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/write.hpp>

#include "ask/embedding.hpp"
#include "commands/notebook_access.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::commands {

using quorvane_storage::Connection;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::repository::Entry;

// Converts a storage failure met inside an engine transaction into the sync
// error the engine road reports.
error::SyncFailure sync_error_of(const quorvane_storage::StorageError& e);

// Runs `work` (returning EngineResult<T>) as one engine transaction ending with
// the engine's clock saved; failures become the sync error's BridgeError.
template <class T, class Work>
BridgeResult<T> engine_write(quorvane_sync::engine::Engine& engine, Connection& conn, Work&& work) {
    auto result = quorvane_storage::write(
        conn,
        [&](Connection& conn) -> sync::EngineResult<T> {
            auto done = work();
            if (!done) return done;
            if (auto clock = sync::NotebookEngine(engine).save_clock(conn); !clock)
                return quorvane_support::fail(std::move(clock).error());
            return done;
        },
        sync_error_of);
    if (!result) return quorvane_support::fail(error::from_sync(std::move(result).error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// A direct write in one "BEGIN IMMEDIATE" transaction; storage failures
// become Storage.
template <class T, class Work>
BridgeResult<T> direct_write(Connection& conn, Work&& work) {
    auto result = quorvane_storage::write(
        conn, [&](Connection&) { return work(); }, [](quorvane_storage::StorageError e) { return e; });
    if (!result) return quorvane_support::fail(storage(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// One note of a write: the entry to land and the row stored under its id,
// as read once on the writer before the write.
struct NoteWrite {
    Entry entry;
    std::optional<Entry> stored;
};

// Lands the notes in one transaction with the slot lock held, in order. On
// the direct road a note whose text differs from its stored row loses its
// vector and model version first (they describe the old text), and the
// removal of any trashed copy commits with the row. Once the transaction
// committed, the embedding hook runs for each note.
BridgeResult<void> write_held(sync::EngineSlot& slot, Connection& conn, ask::AskState& ask,
                              std::span<NoteWrite> notes, Timestamp now);

// Reads the host clock, enters the engine slot, reads the stored row once
// and writes the entry; answers whether the write made it start ringing.
BridgeResult<bool> write_entry_ringing(NotebookState& notebook, ask::AskState& ask, Entry entry);

// The stored entry with this id, a failed read counting as none.
std::optional<Entry> stored_or_none(Connection& conn, const quorvane_storage::domain::Uuid& id);

}  // namespace quorvane::commands
