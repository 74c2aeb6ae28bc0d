// Bringing the relay's sealed snapshot and the log after it into memory:
// the manifest opened and checked against what the relay framed it with, the
// chunks checked, opened and joined in order, and the tail read page by page.
// Nothing here writes to the notebook.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/wire/cursor.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/snapshot_spool.hpp"

namespace quorvane_sync::relay {

struct OpenedManifest {
    crypto::envelope::SnapshotSalt salt{};
    snapshot::SnapshotManifest manifest;
};

// Opens the sealed manifest and checks it against the relay's framing.
quorvane_support::Result<OpenedManifest, DriveError> open_manifest(const AccountKey& key,
                                                                   const RelayManifest& framed);

// Takes the chunks of one snapshot in index order and gives the decoded
// snapshot once all have arrived.
class SnapshotAssembler {
public:
    // The opened chunks wait in a spool in `spool_folder` (Spool::open).
    static quorvane_support::Result<SnapshotAssembler, DriveError> open(
        const AccountKey& key, const RelayManifest& framed,
        const std::optional<std::filesystem::path>& spool_folder = {});

    quorvane_support::Result<void, DriveError> accept(const AccountKey& key, const SealedSnapshotChunk& chunk);
    quorvane_support::Result<snapshot::Snapshot, DriveError> finish() const;
    // The same checks, the snapshot left in the spool and indexed there.
    quorvane_support::Result<snapshot::IndexedSnapshot, DriveError> finish_indexed() &&;

    const snapshot::SnapshotManifest& manifest() const noexcept { return opened_.manifest; }
    std::uint32_t next_index() const noexcept { return next_; }
    bool complete() const noexcept { return next_ >= opened_.manifest.chunks.size(); }

private:
    SnapshotAssembler(OpenedManifest opened, snapshot::Spool plain);
    quorvane_support::Result<void, DriveError> check_complete() const;
    OpenedManifest opened_;
    // The opened chunks wait on disk until the whole is decoded from there.
    snapshot::Spool plain_;
    std::uint32_t next_ = 0;
};

// The relay's snapshot, none when it holds none. RelayBehind when it serves an
// older generation than `held_generation`.
quorvane_support::Result<std::optional<snapshot::Snapshot>, DriveError> download_snapshot(
    const SyncRelay& relay, const AccountKey& key, std::uint64_t held_generation,
    const std::optional<std::filesystem::path>& spool_folder = {});

// The same, the snapshot left in its spool and indexed there.
quorvane_support::Result<std::optional<snapshot::IndexedSnapshot>, DriveError> download_snapshot_indexed(
    const SyncRelay& relay, const AccountKey& key, std::uint64_t held_generation,
    const std::optional<std::filesystem::path>& spool_folder = {});

// The log after a position, opened.
struct Tail {
    std::vector<std::vector<Op>> pages;  // in the order read; a page may be empty
    Cursor cursor;                       // after the last page
    std::optional<crypto::envelope::Idem> last_op;  // of the last page that had ops
};

struct TailRead {
    struct Gone {};  // the relay dropped the log below the asked cursor
    struct Lost {};  // the relay does not know the device
    std::variant<Tail, Gone, Lost> answer;

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(answer); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&answer); }
};

// Pulls from (generation, from) until the relay says no more follows.
quorvane_support::Result<TailRead, DriveError> read_tail(const SyncRelay& relay, const AccountKey& key,
                                                         const RelayDeviceId& device, std::uint64_t generation,
                                                         std::uint64_t from, std::uint32_t page);

}  // namespace quorvane_sync::relay
