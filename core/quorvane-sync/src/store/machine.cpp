/*
 * Ties a notebook file to its machine by hashing the machine id together with the file's inode,
 * and tells later whether the stored hash still fits. record stores the present fingerprint;
 * compare reads the stored one, gathers the same inputs again and lets match_of decide. The path
 * of the machine id file is shared by the whole process behind a mutex, while its contents are
 * read anew for each fingerprint or comparison. Hashes that also cover the device number are
 * recognised but not written.
 */
#include "quorvane_sync/store/machine.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "quorvane_storage/sync/machine_row.hpp"
#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::store::machine {

namespace {

namespace row = quorvane_storage::sync_machine_row;

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialisation.
std::mutex& machine_id_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared path, so it may be used only while machine_id_mutex is held.
std::filesystem::path& machine_id_path() {
    static std::filesystem::path path = "/etc/machine-id";
    return path;
}

// A fixed byte order makes the hash independent of the processor's own: 258 gives 0, 0, 0, 0, 0,
// 0, 1, 2.
std::array<std::uint8_t, 8> big_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < 8; ++i) bytes[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Goes through machine_id_file, so the lock covers only the copying of the path and not the file
// read. Nothing is trimmed: a trailing newline is part of what gets hashed. A read error discards
// what was read so far, so half an id is never used.
std::string machine_id_contents() {
    std::ifstream in(machine_id_file(), std::ios::binary);
    if (!in) return {};
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::string() : contents;
}

}  // namespace

void use_machine_id_file(std::filesystem::path path) {
    std::lock_guard lock(machine_id_mutex());
    machine_id_path() = std::move(path);
}

// Returns a copy made under the lock, so a later use_machine_id_file cannot change it in the
// caller's hands.
std::filesystem::path machine_id_file() {
    std::lock_guard lock(machine_id_mutex());
    return machine_id_path();
}

// The id is the one part of varying length that follows the label, so its length goes ahead of it
// to fix where it ends. The label, the order and the widths must stay as they are, or stored
// fingerprints stop matching.
Fingerprint fingerprint_of(std::string_view machine_id, std::uint64_t device, std::uint64_t inode) {
    const auto length = big_endian(machine_id.size());
    const auto device_bytes = big_endian(device);
    const auto inode_bytes = big_endian(inode);
    return primitives::sha256_of({bytes_of(labels::kMachine), length, bytes_of(machine_id), device_bytes, inode_bytes});
}

// Leaves the device number out, so a renumbered device does not change the result. It has a label
// of its own to keep its hashes apart from those of fingerprint_of.
Fingerprint place_fingerprint_of(std::string_view machine_id, std::uint64_t inode) {
    const auto length = big_endian(machine_id.size());
    const auto inode_bytes = big_endian(inode);
    return primitives::sha256_of({bytes_of(labels::kMachinePlace), length, bytes_of(machine_id), inode_bytes});
}

namespace {

struct FilePlace {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Device and inode both stay 0 when the connection has no main file or stat fails; no error is
// reported.
FilePlace place_of(quorvane_storage::Connection& conn) {
    FilePlace place;
    if (const auto file = row::main_file(conn)) {
        struct stat status {};
        if (::stat(file->c_str(), &status) == 0) {
            place.device = static_cast<std::uint64_t>(status.st_dev);
            place.inode = static_cast<std::uint64_t>(status.st_ino);
        }
    }
    return place;
}

// The device numbers a file system that renumbers at boot may give the same
// file: the current major's minors and the anonymous major's, below 4096.
constexpr unsigned kRenumberedMinors = 4096;

// Tries the given device first, then each minor below 4096 under its major and under major 0. When
// nothing matches, that costs about 8192 hashes, or about 4096 if the major is 0 already.
bool earlier_rule_matches(const Fingerprint& stored, std::string_view machine_id, std::uint64_t device,
                          std::uint64_t inode) {
    if (fingerprint_of(machine_id, device, inode) == stored) return true;
    const auto dev = static_cast<dev_t>(device);
    for (const unsigned major_number : {static_cast<unsigned>(major(dev)), 0u}) {
        for (unsigned minor_number = 0; minor_number < kRenumberedMinors; ++minor_number) {
            const auto candidate = static_cast<std::uint64_t>(makedev(major_number, minor_number));
            if (candidate != device && fingerprint_of(machine_id, candidate, inode) == stored) return true;
        }
        // With major 0 the second pass would only repeat the first.
        if (major(dev) == 0) break;
    }
    return false;
}

}  // namespace

Fingerprint fingerprint(quorvane_storage::Connection& conn) {
    return place_fingerprint_of(machine_id_contents(), place_of(conn).inode);
}

// The test that needs a single hash comes first, so the long search over device numbers runs only
// after it has failed. SameByEarlierRule tells the caller that the stored value covers the device
// number, which a value written by record does not.
Match match_of(const Fingerprint& stored, std::string_view machine_id, std::uint64_t device, std::uint64_t inode) {
    if (place_fingerprint_of(machine_id, inode) == stored) return Match::Same;
    if (earlier_rule_matches(stored, machine_id, device, inode)) return Match::SameByEarlierRule;
    return Match::Moved;
}

SyncResult<void> record(quorvane_storage::Connection& conn) {
    const auto print = fingerprint(conn);
    QV_TRY_VOID(row::replace(conn, quorvane_storage::Bytes(print.begin(), print.end())));
    return {};
}

SyncResult<Match> compare(quorvane_storage::Connection& conn) {
    const auto stored = QV_TRY(row::read(conn));
    if (!stored) return Match::Unrecorded;
    const auto* bytes = std::get_if<quorvane_storage::Bytes>(&*stored);
    // The size must be checked before the copy below, which writes into a fixed array without
    // looking at its end.
    if (!bytes || bytes->size() != 32) {
        return quorvane_support::fail(SyncError::corrupt("sync_machine.fingerprint is not 32 bytes"));
    }
    Fingerprint held{};
    std::copy(bytes->begin(), bytes->end(), held.begin());
    // The device is needed here, unlike in fingerprint, because match_of may have to try the
    // earlier rule.
    const FilePlace place = place_of(conn);
    return match_of(held, machine_id_contents(), place.device, place.inode);
}

SyncResult<void> drop(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(row::drop(conn));
    return {};
}

SyncError copied() { return SyncError::corrupt(std::string(kCopiedText)); }

}  // namespace quorvane_sync::store::machine
