// Where a notebook's sync identity was issued. A notebook file copied to
// another machine or path, or restored from an older copy, still holds its
// device id and clock and would issue stamps already used: one key and nonce
// for two plaintexts, and edits the relay drops. So the install records a
// fingerprint of the machine (its /etc/machine-id) and of the notebook file
// (its device and inode numbers) in the single-row "sync_machine" table, and
// a notebook whose fingerprint no longer matches leaves its identity unused.
//
// The file's device number is left out of the fingerprint recorded now:
// btrfs subvolumes and some volume managers number their devices anew at
// each boot, and a notebook that never moved must never read as copied. The
// machine id and the inode still tell a copy (another machine; another file,
// which a copy or a restore always is on the file system that holds it).
// A fingerprint recorded by the earlier rule, which held the device number,
// is still read: it matches when some device number of the same kind (the
// current one's major, or the anonymous major 0, with a minor below 4096)
// gives it, and such a notebook is fingerprinted again by today's rule.
// Nothing here opens a transaction.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::machine {

using Fingerprint = std::array<std::uint8_t, 32>;

// The text of the damaged standing of a notebook that is not where its
// identity was issued.
inline constexpr std::string_view kCopiedText =
    "this notebook was copied or restored: its sync identity stays unused here";

enum class Match {
    Unrecorded,  // no fingerprint stored yet
    Same,
    Moved,  // another machine, or another file
    SameByEarlierRule,  // the place is the same; the stored print wants recording again
};

// The file read as the machine's id, "/etc/machine-id" unless a test program
// names another. Process-wide.
void use_machine_id_file(std::filesystem::path path);
std::filesystem::path machine_id_file();

// The earlier rule: SHA-256 under its domain label of the machine id's bytes
// (length first) and the file's device and inode numbers, each 8 bytes
// big-endian.
Fingerprint fingerprint_of(std::string_view machine_id, std::uint64_t device, std::uint64_t inode);
// Today's rule: the same without the device number, under its own label.
Fingerprint place_fingerprint_of(std::string_view machine_id, std::uint64_t inode);
// Of this machine and the connection's main database file by today's rule;
// an unreadable machine id counts as empty, a file that cannot be examined
// as inode 0.
Fingerprint fingerprint(quorvane_storage::Connection& conn);
// How a stored fingerprint stands against a machine id and a file's device
// and inode numbers (what `compare` reads from this machine and file).
Match match_of(const Fingerprint& stored, std::string_view machine_id, std::uint64_t device, std::uint64_t inode);

// Stores this machine's fingerprint, replacing any row.
SyncResult<void> record(quorvane_storage::Connection& conn);
// Corrupt "sync_machine.fingerprint is not 32 bytes" for a damaged row.
SyncResult<Match> compare(quorvane_storage::Connection& conn);
// Drops the table, as a reset of the sync tables does.
SyncResult<void> drop(quorvane_storage::Connection& conn);

// The Corrupt error carrying kCopiedText.
SyncError copied();

}  // namespace quorvane_sync::store::machine
