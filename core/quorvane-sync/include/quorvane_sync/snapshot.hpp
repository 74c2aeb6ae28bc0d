// The snapshot of a whole engine state and the manifest of its sealed
// chunks, both byte form version 1 (big-endian throughout).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/codec_error.hpp"
#include "quorvane_sync/snapshot_spool.hpp"
#include "quorvane_sync/state.hpp"

namespace quorvane_sync::snapshot {

inline constexpr std::uint8_t kSnapshotVersion = 1;
inline constexpr std::uint8_t kManifestVersion = 1;
inline constexpr std::uint32_t kMaxChunks = 65'536;
// A sealed chunk is its plain bytes and the authentication tag.
inline constexpr std::uint64_t kSealOverhead = 16;

struct SnapshotError {
    enum class Kind {
        Version,
        Truncated,
        Trailing,
        UnknownDocument,
        Value,
        BadTimestamp,
        WatermarkAhead,
        ManifestVersion,
        ChunkIndex,
        ChunkLength,
        ChunkDigest,
        ChunkCount,
        ManifestTotal,
        ChunkGeneration,
    };
    Kind kind = Kind::Truncated;
    // The byte or code read; WatermarkAhead: watermark; ChunkLength: index;
    // ChunkDigest: index; ChunkIndex, ChunkCount, ChunkGeneration: expected; ManifestTotal: declared.
    std::uint64_t first = 0;
    // WatermarkAhead: head; ChunkLength: expected; ChunkIndex, ChunkCount,
    // ChunkGeneration: found; ManifestTotal: summed.
    std::uint64_t second = 0;
    // ChunkLength: found.
    std::uint64_t third = 0;
    CodecError codec;  // Value

    static SnapshotError of(Kind kind, std::uint64_t first = 0, std::uint64_t second = 0,
                            std::uint64_t third = 0) {
        return SnapshotError{kind, first, second, third, CodecError{}};
    }
    static SnapshotError value(CodecError codec) {
        return SnapshotError{Kind::Value, 0, 0, 0, codec};
    }

    std::string message() const;
    friend bool operator==(const SnapshotError&, const SnapshotError&) = default;
};

// The header of the byte form: version, generation, watermark, the record and
// copy counts, and the register count of each doc type. The records and
// copies (canonical_encoding) follow it.
inline constexpr std::size_t kHeaderBytes = 32;
void put_header(std::vector<std::uint8_t>& out, std::uint64_t generation, std::uint64_t watermark,
                std::uint32_t records, std::uint32_t copies);

struct Snapshot {
    State state;
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;

    // The header, then the canonical encoding of the state. Never fails.
    std::vector<std::uint8_t> encode() const;
    static quorvane_support::Result<Snapshot, SnapshotError> decode(
        std::span<const std::uint8_t> bytes);
    // The same from the byte form in a spool, read a window at a time; a
    // spool that cannot be read is its own error.
    static quorvane_support::Result<Snapshot, std::variant<SnapshotError, SyncError>> decode_spooled(
        const Spool& spool);

    // The greatest delete stamp or present slot stamp of the records; copies
    // do not count.
    static std::optional<Stamp> max_stamp(const State& state);
};

// Where one record's byte form lies in a spooled snapshot, and how many
// bytes of text the record carries.
struct RecordPlace {
    std::uint64_t at = 0;
    std::uint64_t length = 0;
    std::uint64_t text_bytes = 0;
};

// A snapshot's byte form left in its spool, read through once (and so
// checked whole, failing as the whole decode would) to learn where each
// record lies. Its categories and copies are held in memory; any other
// record is read back from the spool by its place when it is wanted.
class IndexedSnapshot {
public:
    using Places = std::map<RecordKey, RecordPlace>;

    static quorvane_support::Result<IndexedSnapshot, std::variant<SnapshotError, SyncError>> index(Spool spool);

    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;
    // The categories and the copies; every other record is only placed.
    State held;

    // Every record, the last of one key winning as in the whole decode.
    const Places& places() const noexcept { return places_; }
    // Snapshot::max_stamp of the whole state.
    const std::optional<Stamp>& max_stamp() const noexcept { return max_stamp_; }
    // Brings the record of `key` into `into` from the spool, unless `into`
    // already has it or the snapshot lacks it.
    quorvane_support::Result<void, SyncError> hold(State& into, const RecordKey& key) const;
    // The record at `place`.
    quorvane_support::Result<RecordMeta, SyncError> read_at(const RecordPlace& place) const;

private:
    Spool spool_;
    Places places_;
    std::array<std::optional<std::uint8_t>, 256> counts_{};
    std::optional<Stamp> max_stamp_;
};

struct ChunkEntry {
    std::uint32_t sealed_length = 0;
    std::array<std::uint8_t, 32> sha256{};
    friend bool operator==(const ChunkEntry&, const ChunkEntry&) = default;
};

struct SnapshotManifest {
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;
    std::uint64_t total_plain_bytes = 0;
    std::uint32_t chunk_size = 0;
    std::vector<ChunkEntry> chunks;

    std::vector<std::uint8_t> encode() const;
    // Decoding runs check_shape.
    static quorvane_support::Result<SnapshotManifest, SnapshotError> decode(
        std::span<const std::uint8_t> bytes);
    // Every chunk but the last holds chunk-size plain bytes, the last the rest.
    quorvane_support::Result<void, SnapshotError> check_shape() const;

    friend bool operator==(const SnapshotManifest&, const SnapshotManifest&) = default;
};

}  // namespace quorvane_sync::snapshot
