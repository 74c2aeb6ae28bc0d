// Commits that leave the sync of the write-ahead log to later. At SQLite's
// default (synchronous FULL) every commit syncs the log before it returns;
// while this lives the connection runs at NORMAL: a commit writes its frames
// and the log is synced before a checkpoint copies it back (by any
// connection), when it starts over, by the next commit at FULL (a sync covers
// every frame written before it), or by `sync_now`. A process killed at any
// point loses nothing, and nothing a power cut does can leave the file
// inconsistent; a power cut may only lose the commits made since the log was
// last synced. Open it only around writes that may be lost so: a write whose
// loss cannot be made good by doing it again calls `sync_now` after its
// commit, and whatever hands what such writes made to anyone outside the
// notebook calls `sync_log` before it does.
//
// Opened outside a transaction (SQLite refuses the change inside one). A
// connection not in write-ahead mode (where NORMAL could leave a torn file),
// inside a transaction, or already below FULL is left as it is.
#pragma once

#include <cstdint>
#include <optional>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

class DeferredLogSync {
public:
    static StorageResult<DeferredLogSync> open(Connection& conn);
    // For commits that nothing handed outside the notebook depends on, whose
    // loss is made good by doing them again: the scope is left out of
    // `deferred_scopes`, so it never asks for a sync before a hand-over.
    static StorageResult<DeferredLogSync> open_uncounted(Connection& conn);

    DeferredLogSync(DeferredLogSync&& other) noexcept;
    DeferredLogSync& operator=(DeferredLogSync&&) = delete;
    // The connection's own setting back.
    ~DeferredLogSync();

    // Whether the setting was changed (and is put back at the end).
    bool changed() const noexcept { return own_.has_value(); }

    // Syncs the log now, outside a transaction: every commit made so far is
    // then durable. Nothing to do when the setting was left as it was.
    StorageResult<void> sync_now();

private:
    DeferredLogSync(Connection& conn, std::optional<std::int64_t> own, bool counted) noexcept;
    static StorageResult<DeferredLogSync> opened(Connection& conn, bool counted);

    Connection* conn_;
    std::optional<std::int64_t> own_;
    bool counted_ = true;
};

// The scopes that changed the setting, in every connection of this process,
// uncounted ones left out: how many are open now, and a count that moves
// each time one opens or ends. While none is open and the count stands where
// it stood, open or not, when a log was last synced, every commit made into
// that log since is durable, but those of uncounted scopes.
struct DeferredScopes {
    std::uint64_t open = 0;
    std::uint64_t moves = 0;
};
DeferredScopes deferred_scopes() noexcept;

// Syncs the write-ahead log `conn` holds open, inside a transaction or not:
// every commit made into it so far, by any connection, is then durable.
// Nothing to do when the connection has no log open.
StorageResult<void> sync_log(Connection& conn);

}  // namespace quorvane_storage
