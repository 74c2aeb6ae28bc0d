// Compacting the account's relay log: the engine builds a snapshot of the
// whole state, which is sealed in chunks, uploaded (chunks the relay already
// holds with the same digest are not sent again) and committed with its
// sealed manifest; only after the relay accepted it does the notebook record
// the compaction, in one write.
//
//   auto done = relay::compact_once(turn, relay, key);
//   // Committed {generation, collected}, or Conflict {generation} when another
//   // device compacted first (nothing stored: pull, then decide again).
//
// The notebook's writer is taken in turns (WriterTurn): one to check, build
// and seal, none while the chunks travel, one to record the acceptance (and
// one more for each rebuild a refused collect floor asks). Given a reader
// (ReaderTurn), the check and the build read there instead and the record
// goes in short slices. A caller that
// holds the writer throughout uses the form over an engine and a connection.
// Every relay call goes through the session fence.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/snapshot_spool.hpp"

namespace quorvane_sync::relay {

// The largest plain chunk sealed, whatever the relay allows: a device fetches
// a chunk in one response body, and a chunk of this size stays well inside
// the largest body a device accepts.
inline constexpr std::uint64_t kMaxPlainChunk = 16'777'216;
// The chunk limits a relay may advertise: one plain byte and the tag, up to a
// 32-bit plain size and the tag.
inline constexpr std::uint64_t kMinChunkLimit = snapshot::kSealOverhead + 1;
inline constexpr std::uint64_t kMaxChunkLimit = (std::uint64_t{1} << 32) + snapshot::kSealOverhead - 1;

struct Compacted {
    // The relay committed the snapshot as `generation` and the notebook
    // recorded it; `collected` tombstones were left out.
    struct Committed {
        std::uint64_t generation = 0;
        std::uint64_t collected = 0;
        friend bool operator==(const Committed&, const Committed&) = default;
    };
    // The relay's generation was not the one the snapshot was built on.
    struct Conflict {
        std::uint64_t generation = 0;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };
    std::variant<Committed, Conflict> answer;

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(answer); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&answer); }
    friend bool operator==(const Compacted&, const Compacted&) = default;
};

// A snapshot sealed for upload.
struct ChunkedSnapshot {
    Bytes manifest;                           // sealed
    std::vector<SealedSnapshotChunk> chunks;  // in index order
    std::vector<CommitChunk> commit;          // in index order
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;
    std::uint64_t total = 0;  // plain bytes of the encoded snapshot
    std::uint32_t count = 0;  // chunks
    std::uint32_t plain_chunk = 0;

    // The sum of the sealed chunk lengths.
    std::uint64_t sealed_bytes() const noexcept;
};

// The plain chunk size for a relay's chunk limit: the limit less the tag, at
// most kMaxPlainChunk. Malformed for a limit outside kMinChunkLimit ..
// kMaxChunkLimit.
quorvane_support::Result<std::uint32_t, DriveError> plain_chunk_for(std::uint64_t chunk_limit);

// Encodes and seals `snapshot` in chunks no larger than `chunk_limit` sealed
// bytes, with its manifest. A manifest no reader would take (more chunks than
// a reader allows) is the snapshot codec's error.
quorvane_support::Result<ChunkedSnapshot, DriveError> seal_snapshot_chunked(const AccountKey& key,
                                                                            const snapshot::Snapshot& snapshot,
                                                                            std::uint64_t chunk_limit);

// A snapshot's byte form in a spool with the salt its bytes give, sealed a
// chunk at a time as it is offered: the chunks, digests and manifest are
// those seal_snapshot_chunked makes of the same bytes, and only one sealed
// chunk is held at a time.
struct SpooledSnapshot {
    snapshot::Spool spool;
    crypto::envelope::SnapshotSalt salt{};
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;
    std::uint64_t total = 0;  // plain bytes of the encoded snapshot
    std::uint32_t count = 0;  // chunks
    std::uint32_t plain_chunk = 0;

    // The sum of the sealed chunk lengths.
    std::uint64_t sealed_bytes() const noexcept { return total + std::uint64_t{count} * snapshot::kSealOverhead; }
};

// Takes the encoded snapshot in `spool` for chunks no larger than
// `chunk_limit` sealed bytes: the same refusals as seal_snapshot_chunked,
// then one read of the spool for the salt.
quorvane_support::Result<SpooledSnapshot, DriveError> spooled_for_upload(snapshot::Spool spool,
                                                                         std::uint64_t generation,
                                                                         std::uint64_t watermark,
                                                                         std::uint64_t chunk_limit);
// Chunk `index` of the spooled snapshot, sealed.
quorvane_support::Result<SealedSnapshotChunk, DriveError> seal_spooled_chunk(const AccountKey& key,
                                                                             const SpooledSnapshot& spooled,
                                                                             std::uint32_t index);

// How one offer of a compaction ended at the relay.
struct Offered {
    struct Committed {
        std::uint64_t generation = 0;  // as the relay numbered it
    };
    struct Conflict {
        std::uint64_t generation = 0;  // the relay's
    };
    // The relay refuses to drop tombstones carried above `accept`.
    struct FloorRefused {
        std::uint64_t accept = 0;
    };
    std::variant<Committed, Conflict, FloorRefused> answer;

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(answer); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&answer); }
};

// Seals the compaction's snapshot, checks it against `size_limit` (0: none)
// before anything is sent, puts the chunks the relay does not hold yet and
// commits them. GenerationConflict and CollectFloor are answers, every other
// refusal the error.
quorvane_support::Result<Offered, DriveError> offer(const SyncRelay& relay, const AccountKey& key,
                                                    const engine::Compaction& compaction, std::uint64_t chunk_limit,
                                                    std::uint64_t size_limit);
// The same for a compaction sealed already.
quorvane_support::Result<Offered, DriveError> offer_sealed(const SyncRelay& relay,
                                                           const engine::Compaction& compaction,
                                                           const ChunkedSnapshot& sealed, std::uint64_t size_limit);

// The same for a spooled snapshot, each chunk sealed as it goes out.
quorvane_support::Result<Offered, DriveError> offer_spooled(const SyncRelay& relay, const AccountKey& key,
                                                            const engine::Compaction& compaction,
                                                            const SpooledSnapshot& spooled, std::uint64_t size_limit);

// One turn at the notebook's writer: runs `step` with the engine and the
// writer connection held, lets both go when it returns, and answers true; or
// answers false without running it when the notebook has no engine (the
// compaction then fails as NotInstalled). The engine is touched only inside
// a turn.
using WriterStep = std::function<void(engine::Engine&, quorvane_storage::Connection&)>;
using WriterTurn = std::function<bool(const WriterStep& step)>;

// One consistent read of the notebook on a connection of its own (a read
// transaction on the notebook's reader): runs `step` and answers true, or
// answers false without running it.
using ReaderStep = std::function<void(quorvane_storage::Connection&)>;
using ReaderTurn = std::function<bool(const ReaderStep& step)>;

// The compaction on a relay the caller has fenced already: the refusals that
// protect data, the build, and at most three offers (the last two with the
// collect floor the relay accepts, then with none). With a reader, the
// refusals and the build are read there and the writer is taken only for a
// glance at the engine's clock and for the record, in slices.
quorvane_support::Result<Compacted, DriveError> compact(const WriterTurn& writer, const SyncRelay& relay,
                                                        const AccountKey& key, const ReaderTurn* reader = nullptr);

// Admission with a bound account, then `compact` behind the session fence.
quorvane_support::Result<Compacted, DriveError> compact_once(const WriterTurn& writer, const SyncRelay& relay,
                                                             const AccountKey& key, const ReaderTurn* reader = nullptr);
// The same with the writer held by the caller for the whole run.
quorvane_support::Result<Compacted, DriveError> compact_once(engine::Engine& engine,
                                                             quorvane_storage::Connection& conn,
                                                             const SyncRelay& relay, const AccountKey& key);

}  // namespace quorvane_sync::relay
