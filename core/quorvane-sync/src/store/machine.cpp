#include "quorvane_sync/store/machine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "quorvane_storage/sync_machine_row.hpp"
#include "quorvane_sync/domain_labels.hpp"
#include "quorvane_sync/primitives.hpp"

namespace quorvane_sync::store::machine {

namespace {

namespace row = quorvane_storage::sync_machine_row;

std::mutex& machine_id_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& machine_id_path() {
    static std::filesystem::path path = "/etc/machine-id";
    return path;
}

std::array<std::uint8_t, 8> big_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < 8; ++i) bytes[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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

std::filesystem::path machine_id_file() {
    std::lock_guard lock(machine_id_mutex());
    return machine_id_path();
}

Fingerprint fingerprint_of(std::string_view machine_id, std::uint64_t device, std::uint64_t inode) {
    const auto length = big_endian(machine_id.size());
    const auto device_bytes = big_endian(device);
    const auto inode_bytes = big_endian(inode);
    return primitives::sha256_of({bytes_of(labels::kMachine), length, bytes_of(machine_id), device_bytes, inode_bytes});
}

Fingerprint fingerprint(quorvane_storage::Connection& conn) {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (const auto file = row::main_file(conn)) {
        struct stat status {};
        if (::stat(file->c_str(), &status) == 0) {
            device = static_cast<std::uint64_t>(status.st_dev);
            inode = static_cast<std::uint64_t>(status.st_ino);
        }
    }
    return fingerprint_of(machine_id_contents(), device, inode);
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
    if (!bytes || bytes->size() != 32) {
        return quorvane_support::fail(SyncError::corrupt("sync_machine.fingerprint is not 32 bytes"));
    }
    const auto print = fingerprint(conn);
    return std::equal(print.begin(), print.end(), bytes->begin()) ? Match::Same : Match::Moved;
}

SyncResult<void> drop(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(row::drop(conn));
    return {};
}

SyncError copied() { return SyncError::corrupt(std::string(kCopiedText)); }

}  // namespace quorvane_sync::store::machine
