// The join keep list: while a join catches up with an account, the local
// notes changed more recently than anything the account's record carries
// (JoinKeep, in memory), and the notes whose local copy was actually kept
// over the account's ("sync_join_kept", created by the first keep and read
// as empty until then). Nothing here opens a transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::kept {

struct RecordIdHash {
    std::size_t operator()(const RecordId& id) const noexcept { return std::hash<std::string>{}(id.text()); }
};

class JoinKeep {
public:
    // The notes among a join's seeds, each with the milliseconds of its last
    // local change; a later seed of one id replaces an earlier one.
    static JoinKeep of(std::span<const migrate::SeedRecord> seeds);

    // A local note and the time of its last local change, in milliseconds.
    void insert(RecordId id, quorvane_storage::repository::Entry entry, std::uint64_t changed_ms);

    // A note whose entry is read only when it is kept: `load` answers it by
    // the place given here (none when the note is no longer there, which
    // keeps nothing), and the entry read is held from then on. Set the
    // loader before the first lazy note is asked for.
    using LoadEntry = std::function<SyncResult<std::optional<quorvane_storage::repository::Entry>>(std::size_t)>;
    void insert_lazily(RecordId id, std::size_t place, std::uint64_t changed_ms);
    void load_with(LoadEntry load) { load_ = std::move(load); }
    // Lets go of the lazy notes' entries read so far (one asked again is read
    // again), so that a long read keeps no more than it is applying; never
    // while an entry `kept_copy` answered is still in use.
    void let_go_of_read() const;

    bool empty() const noexcept { return notes_.empty() && lazy_.empty(); }
    std::size_t size() const noexcept { return notes_.size() + lazy_.size(); }

    // The kept local entry when the note's local change is strictly later than
    // the newest time the record carries (its creation, its slots' and its
    // delete stamp's physical times); none for other kinds and equal times.
    // Of the notes held whole only.
    const quorvane_storage::repository::Entry* newer_than(const RecordMeta& record) const;
    // The same over every note, the lazy ones read when they are kept.
    SyncResult<const quorvane_storage::repository::Entry*> kept_copy(const RecordMeta& record) const;

private:
    struct Lazy {
        std::size_t place = 0;
        std::uint64_t changed_ms = 0;
        std::optional<quorvane_storage::repository::Entry> read;
        bool asked = false;
    };
    std::unordered_map<RecordId, std::pair<quorvane_storage::repository::Entry, std::uint64_t>, RecordIdHash> notes_;
    mutable std::unordered_map<RecordId, Lazy, RecordIdHash> lazy_;
    mutable std::vector<RecordId> asked_;  // the lazy notes read since they were last let go
    LoadEntry load_;
};

// Lists the record's id (once).
SyncResult<void> keep(quorvane_storage::Connection& conn, const RecordMeta& record);
// Corrupt "sync_join_kept holds an id that is not one" for a damaged row.
SyncResult<std::vector<RecordId>> ids(quorvane_storage::Connection& conn);
// The ids, then the list emptied.
SyncResult<std::vector<RecordId>> take(quorvane_storage::Connection& conn);
SyncResult<void> clear(quorvane_storage::Connection& conn);
SyncResult<std::uint64_t> count(quorvane_storage::Connection& conn);
SyncResult<bool> contains(quorvane_storage::Connection& conn, const RecordId& id);
SyncResult<void> forget(quorvane_storage::Connection& conn, std::span<const RecordId> notes);

}  // namespace quorvane_sync::store::kept
