/*
 * Fetches a relay's snapshot and the tail of ops after it. Both download functions go through
 * assemble, which opens the sealed manifest, refuses a generation older than the one held, and
 * feeds chunks in index order to a SnapshotAssembler. The assembler checks a chunk against the
 * manifest, decrypts it and appends the plaintext to a spool; finishing it decodes that spool,
 * either whole or as an index. read_tail stands apart: it pulls pages from a cursor until the
 * relay reports no more, and returns them together.
 */
#include "quorvane_sync/relay/snapshot_download.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/wire/position.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;
using snapshot::SnapshotError;

std::string in_decimal(std::uint64_t value) { return std::to_string(value); }

// What the three numbers mean depends on the kind, as SnapshotError::message reads them; for
// ChunkLength they are the index, the declared length and the length that arrived.
DriveError snapshot_failure(SnapshotError::Kind kind, std::uint64_t first, std::uint64_t second = 0,
                            std::uint64_t third = 0) {
    return DriveError(SnapshotError::of(kind, first, second, third));
}

}  // namespace

// The relay states generation, watermark, total and chunk count beside the sealed manifest. The
// manifest is decrypted and decoded first, then those outer values are compared with the sealed
// ones, so later code can work from the manifest alone.
quorvane_support::Result<OpenedManifest, DriveError> open_manifest(const AccountKey& key,
                                                                   const RelayManifest& framed) {
    auto opened = crypto::envelope::open_snapshot_manifest(key, framed.manifest);
    if (!opened) return fail(DriveError(DriveError::Crypto{std::move(opened).error()}));
    auto manifest = snapshot::SnapshotManifest::decode(opened->manifest.span());
    if (!manifest) return fail(std::move(manifest).error());
    if (manifest->generation != framed.generation || manifest->watermark != framed.watermark) {
        return fail(DriveError(
            RelayError::malformed("the snapshot manifest's framing disagrees with the envelope it arrived in")));
    }
    if (manifest->total_plain_bytes != framed.total_plain_bytes || manifest->chunks.size() != framed.chunk_count) {
        return fail(
            DriveError(RelayError::malformed("the relay's chunk count or total disagrees with the sealed manifest")));
    }
    return OpenedManifest{opened->salt, std::move(manifest).value()};
}

SnapshotAssembler::SnapshotAssembler(OpenedManifest opened, snapshot::Spool plain)
    : opened_(std::move(opened)), plain_(std::move(plain)) {}

// The manifest is opened before the spool, so a manifest that is refused leaves no spool behind.
quorvane_support::Result<SnapshotAssembler, DriveError> SnapshotAssembler::open(
    const AccountKey& key, const RelayManifest& framed, const std::optional<std::filesystem::path>& spool_folder) {
    auto opened = open_manifest(key, framed);
    if (!opened) return fail(std::move(opened).error());
    auto plain = QV_TRY(snapshot::Spool::open(spool_folder));
    return SnapshotAssembler(std::move(opened).value(), std::move(plain));
}

// Takes chunks strictly in order, because the plaintext is appended to one continuous spool. A
// chunk refused by a check leaves next_ and the spool as they were, so the same index stays due.
quorvane_support::Result<void, DriveError> SnapshotAssembler::accept(const AccountKey& key,
                                                                     const SealedSnapshotChunk& chunk) {
    const auto& chunks = opened_.manifest.chunks;
    const std::uint64_t count = chunks.size();
    // With 3 chunks declared, a fourth is reported as 4 against 3. The check also keeps
    // chunks[next_] below within bounds.
    if (next_ >= count) return fail(snapshot_failure(SnapshotError::Kind::ChunkCount, count, count + 1));
    if (chunk.index != next_) return fail(snapshot_failure(SnapshotError::Kind::ChunkIndex, next_, chunk.index));
    const auto& entry = chunks[next_];
    if (chunk.bytes.size() != entry.sealed_length) {
        return fail(snapshot_failure(SnapshotError::Kind::ChunkLength, next_, entry.sealed_length, chunk.bytes.size()));
    }
    // The digest covers the sealed bytes, so a damaged chunk is reported as such before decryption
    // is tried.
    if (primitives::sha256(chunk.bytes) != entry.sha256) {
        return fail(snapshot_failure(SnapshotError::Kind::ChunkDigest, next_));
    }
    // The chunk is opened under the manifest's salt and its position, the same pair it was sealed
    // with.
    auto plain = crypto::envelope::open_snapshot_chunk(key, opened_.salt, next_, chunk.bytes);
    if (!plain) return fail(DriveError(DriveError::Crypto{std::move(plain).error()}));
    QV_TRY_VOID(plain_.append(plain->span()));
    ++next_;
    return {};
}

// Both ways of finishing call this first, since decoding a partly filled spool would report a
// truncated snapshot instead of the missing chunks.
quorvane_support::Result<void, DriveError> SnapshotAssembler::check_complete() const {
    const auto& manifest = opened_.manifest;
    if (next_ != manifest.chunks.size()) {
        return fail(snapshot_failure(SnapshotError::Kind::ChunkCount, manifest.chunks.size(), next_));
    }
    // Compares the bytes really decrypted with the declared total; the chunk count alone says
    // nothing about plaintext length.
    if (plain_.size() != manifest.total_plain_bytes) {
        return fail(snapshot_failure(SnapshotError::Kind::ManifestTotal, manifest.total_plain_bytes, plain_.size()));
    }
    return {};
}

namespace {

// Shared end of both decoders: either error alternative becomes a DriveError, and a decoded
// snapshot must carry the manifest's generation and watermark. Decoded may be any type with those
// two fields.
template <class Decoded>
quorvane_support::Result<Decoded, DriveError> framed_as(
    quorvane_support::Result<Decoded, std::variant<SnapshotError, SyncError>> read,
    const snapshot::SnapshotManifest& manifest) {
    if (!read) {
        return fail(std::visit([](auto&& error) { return DriveError(std::move(error)); }, std::move(read).error()));
    }
    if (read->generation != manifest.generation || read->watermark != manifest.watermark) {
        return fail(
            DriveError(RelayError::malformed("the snapshot's framing disagrees with the manifest that carried it")));
    }
    return std::move(read).value();
}

}  // namespace

// Reads the spool in place, so the assembler keeps its data afterwards.
quorvane_support::Result<snapshot::Snapshot, DriveError> SnapshotAssembler::finish() const {
    QV_TRY_VOID(check_complete());
    return framed_as(snapshot::Snapshot::decode_spooled(plain_), opened_.manifest);
}

// Callable only on an rvalue, because the spool moves into the index, which goes on reading
// records from it. The manifest is a separate member and is still intact for the comparison.
quorvane_support::Result<snapshot::IndexedSnapshot, DriveError> SnapshotAssembler::finish_indexed() && {
    QV_TRY_VOID(check_complete());
    return framed_as(snapshot::IndexedSnapshot::index(std::move(plain_)), opened_.manifest);
}

namespace {

// The manifest opened and every chunk taken in; none when the relay holds no snapshot.
quorvane_support::Result<std::optional<SnapshotAssembler>, DriveError> assemble(
    const SyncRelay& relay, const AccountKey& key, std::uint64_t held_generation,
    const std::optional<std::filesystem::path>& spool_folder) {
    auto framed = QV_TRY(relay.fetch_snapshot_manifest());
    if (!framed) return std::optional<SnapshotAssembler>{};
    auto assembler = SnapshotAssembler::open(key, *framed, spool_folder);
    if (!assembler) return fail(std::move(assembler).error());
    const std::uint64_t generation = assembler->manifest().generation;
    // An equal generation passes: with 7 held, 7 is downloaded and 6 is refused. The test runs
    // before any chunk is fetched.
    if (generation < held_generation) {
        return fail(DriveError(RelayError::relay_behind("it serves snapshot generation " + in_decimal(generation) +
                                                        ", and this device already holds " +
                                                        in_decimal(held_generation))));
    }
    // A successful accept moves next_index on by one and a failure leaves the function, so the
    // loop cannot ask for the same chunk twice.
    while (!assembler->complete()) {
        auto chunk = QV_TRY(relay.fetch_snapshot_chunk(generation, assembler->next_index()));
        QV_TRY_VOID(assembler->accept(key, chunk));
    }
    return std::optional<SnapshotAssembler>{std::move(assembler).value()};
}

}  // namespace

// An empty optional means the relay has no snapshot, which is not an error; failures come back as
// DriveError.
quorvane_support::Result<std::optional<snapshot::Snapshot>, DriveError> download_snapshot(
    const SyncRelay& relay, const AccountKey& key, std::uint64_t held_generation,
    const std::optional<std::filesystem::path>& spool_folder) {
    auto assembler = QV_TRY(assemble(relay, key, held_generation, spool_folder));
    if (!assembler) return std::optional<snapshot::Snapshot>{};
    auto snapshot = assembler->finish();
    if (!snapshot) return fail(std::move(snapshot).error());
    return std::optional<snapshot::Snapshot>{std::move(snapshot).value()};
}

quorvane_support::Result<std::optional<snapshot::IndexedSnapshot>, DriveError> download_snapshot_indexed(
    const SyncRelay& relay, const AccountKey& key, std::uint64_t held_generation,
    const std::optional<std::filesystem::path>& spool_folder) {
    auto assembler = QV_TRY(assemble(relay, key, held_generation, spool_folder));
    if (!assembler) return std::optional<snapshot::IndexedSnapshot>{};
    // The move selects the rvalue overload and spends the assembler, which is not used again here.
    auto snapshot = std::move(*assembler).finish_indexed();
    if (!snapshot) return fail(std::move(snapshot).error());
    return std::optional<snapshot::IndexedSnapshot>{std::move(snapshot).value()};
}

// Ends in one of three answers or an error: the whole tail, Lost when the relay does not know the
// device, or Gone when the cursor is no longer served. Pages gathered before a failure are dropped
// with the local tail.
quorvane_support::Result<TailRead, DriveError> read_tail(const SyncRelay& relay, const AccountKey& key,
                                                         const RelayDeviceId& device, std::uint64_t generation,
                                                         std::uint64_t from, std::uint32_t page) {
    Tail tail;
    // The tail is applied whole, after its last page: an op one of its pages
    // serves again, in another op's place, is refused here as a page that
    // serves one op twice is.
    std::set<crypto::envelope::Idem> served_before;
    for (;;) {
        auto served = relay.pull(PullRequest{device, std::nullopt, Cursor{generation, from}, page});
        if (!served) {
            // The kind is copied out first because the error itself is moved in the last return.
            const auto kind = served.error().kind;
            if (kind == RelayError::Kind::UnknownDevice) return TailRead{TailRead::Lost{}};
            if (kind == RelayError::Kind::CursorGone) return TailRead{TailRead::Gone{}};
            return fail(std::move(served).error());
        }
        // The page is checked against the position asked for before its ops or cursor are used.
        QV_TRY_VOID(check_served_page(from, *served));
        for (const auto& op : served->ops) {
            if (!served_before.insert(op.idem).second) {
                return fail(DriveError(RelayError::malformed("the relay's tail page after " + std::to_string(from) +
                                                             " serves an op an earlier page served")));
            }
        }
        const std::uint64_t end = served->cursor.position;
        auto opened = crypto::envelope::open_page(key, served->ops);
        if (!opened) return fail(std::move(opened).error());
        // An empty page keeps the last op of the page before it, so last_op stays unset only when
        // no page carried an op.
        if (!served->ops.empty()) tail.last_op = served->ops.back().idem;
        tail.pages.push_back(std::move(opened).value());
        // The next pull and the final cursor both use the generation this page reported, not the
        // one the caller passed in.
        generation = served->cursor.generation;
        if (served->has_more) {
            // A pull from 100 whose page ends at 150 is followed by a pull from 150.
            from = end;
            continue;
        }
        tail.cursor = Cursor{generation, end};
        return TailRead{std::move(tail)};
    }
}

}  // namespace quorvane_sync::relay
