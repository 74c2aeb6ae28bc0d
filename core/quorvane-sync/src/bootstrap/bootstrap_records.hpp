// The records of an adoption's new state: those its state holds and, from an
// indexed snapshot, the others, read back from the snapshot's spool (ahead
// of the slice that writes them) when they are wanted.
#pragma once

#include <cstddef>
#include <future>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/adoption_pending.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine::adopting {

// The new state's records: those the plan's state holds and, from an indexed
// snapshot, the others, read back from its spool when they are wanted; and
// the notes the outbox's lone ops make, built from their ops read back.
struct NewRecords {
    State& state;
    const snapshot::IndexedSnapshot* indexed = nullptr;
    const adoption::LoneOps* lone = nullptr;

    const adoption::LoneOp* lone_kept(const RecordKey& key) const {
        if (!lone) return nullptr;
        const auto found = lone->find(key);
        return found == lone->end() || found->second.refused ? nullptr : &found->second;
    }
    bool contains(const RecordKey& key) const {
        return state.records.contains(key) || (indexed && indexed->places().contains(key)) || lone_kept(key);
    }
    // Brings the notes lone ops of these make into the state unless it has them.
    SyncResult<void> hold_lone_of(quorvane_storage::Connection& conn, std::span<const Op> ops) const {
        std::vector<std::pair<RecordKey, const adoption::LoneOp*>> wanted;
        for (const auto& op : ops) {
            const RecordKey key{op.record, op.doc};
            if (state.records.contains(key)) continue;
            if (const auto* kept = lone_kept(key)) wanted.emplace_back(key, kept);
        }
        const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
        const auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
        std::sort(wanted.begin(), wanted.end(), before);
        wanted.erase(std::unique(wanted.begin(), wanted.end(), same), wanted.end());
        for (auto& [key, record] : QV_TRY(adoption::rebuilt(conn, wanted))) {
            state.records.insert_or_assign(key, std::move(record));
        }
        return {};
    }
    // Brings the snapshot's record of `key` into the state unless it is there.
    SyncResult<void> hold(const RecordKey& key) const {
        if (!indexed) return {};
        return indexed->hold(state, key);
    }
    SyncResult<void> hold_records_of(std::span<const Op> ops) const {
        for (const auto& op : ops) QV_TRY_VOID(hold(RecordKey{op.record, op.doc}));
        return {};
    }
    // The copy notes and their originals.
    SyncResult<void> hold_copies() const {
        std::vector<RecordKey> keys;
        for (const auto& [id, copy] : state.conflicts) {
            keys.push_back(RecordKey{copy.copy, DocType::note()});
            keys.push_back(RecordKey{copy.original, DocType::note()});
        }
        for (const auto& key : keys) QV_TRY_VOID(hold(key));
        return {};
    }
    // Every record, categories first, each part in key order.
    std::vector<RecordKey> order() const;
    std::size_t text_bytes(const RecordKey& key) const {
        if (const auto found = state.records.find(key); found != state.records.end()) return found->second.text_bytes();
        if (const auto* kept = lone_kept(key)) return static_cast<std::size_t>(kept->text_bytes);
        return static_cast<std::size_t>(indexed->places().at(key).text_bytes);
    }
};

// The records among `keys` that a slice reads back from the snapshot's
// spool: those neither the state holds nor a lone op makes.
using Spooled = std::vector<std::pair<RecordKey, RecordMeta>>;

std::vector<RecordKey> spooled_keys(const NewRecords& records, std::span<const RecordKey> keys);

// Reads only the spool and the snapshot's places, never the state: it may
// run on a thread of its own while a slice changes the state.
SyncResult<Spooled> read_spooled(const snapshot::IndexedSnapshot& indexed, std::vector<RecordKey> keys);

// The next slice's records from the spool, read and decoded on a thread of
// their own while the slice before them is written. The spool is read by one
// thread at a time: nothing else reads it until the answer is taken.
class ReadAhead {
public:
    explicit ReadAhead(const NewRecords& records) : records_(records) {}

    // Starts reading those of `keys` the slice will read back; when no
    // thread can be started, `take` reads them itself.
    void start(std::span<const RecordKey> keys) {
        auto wanted = spooled_keys(records_, keys);
        if (wanted.empty()) return;
        try {
            ahead_ = std::async(std::launch::async, [indexed = records_.indexed, wanted = std::move(wanted)]() mutable {
                return read_spooled(*indexed, std::move(wanted));
            });
        } catch (const std::system_error&) {
            ahead_ = {};
        }
    }
    // The records of `keys` to read back: those read ahead, if `start` was
    // given them.
    SyncResult<Spooled> take(std::span<const RecordKey> keys) {
        if (ahead_.valid()) return ahead_.get();
        auto wanted = spooled_keys(records_, keys);
        if (wanted.empty()) return Spooled{};
        return read_spooled(*records_.indexed, std::move(wanted));
    }

private:
    const NewRecords& records_;
    std::future<SyncResult<Spooled>> ahead_;
};

}  // namespace quorvane_sync::engine::adopting
