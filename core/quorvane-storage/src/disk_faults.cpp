/*
 * Counts, per database file, how often SQLite reported damage or a disk error. note sorts a result
 * code with fault_of, finds the connection's main file and passes both to note_file, which updates
 * the table under the mutex. The moved counter rises after the count is in, so a reader who sees
 * it change finds the new count.
 */
#include "quorvane_storage/disk_faults.hpp"

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>

namespace quorvane_storage::disk_faults {

namespace {

std::mutex mutex;
std::map<std::string, Counts, std::less<>>& table() {
    static auto* files = new std::map<std::string, Counts, std::less<>>();  // lives past every connection
    return *files;
}
std::atomic<std::uint64_t> moved{0};

}  // namespace

std::optional<Fault> fault_of(int code) noexcept {
    // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10,
    // SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return Fault::Damaged;
        case SQLITE_IOERR: return code == SQLITE_IOERR_NOMEM ? std::nullopt : std::optional(Fault::Disk);
        default: return std::nullopt;
    }
}

Counts counts(const std::string& file) {
    std::lock_guard lock(mutex);
    const auto found = table().find(file);
    return found == table().end() ? Counts{} : found->second;
}

std::uint64_t moves() noexcept { return moved.load(std::memory_order_acquire); }

void note_file(const std::string& file, Fault fault) noexcept {
    if (file.empty()) return;
    try {
        std::lock_guard lock(mutex);
        Counts& counted = table()[file];
        ++(fault == Fault::Damaged ? counted.damaged : counted.disk);
    } catch (...) {
        return;  // out of memory: the answer itself still fails
    }
    moved.fetch_add(1, std::memory_order_acq_rel);
}

void note(sqlite3* db, int code) noexcept {
    const auto fault = fault_of(code);
    if (!fault || db == nullptr) return;
    const char* file = sqlite3_db_filename(db, "main");
    // In-memory and temporary databases have no file name.
    if (file == nullptr || *file == '\0') return;
    try {
        note_file(file, *fault);
    } catch (...) {
    }
}

}  // namespace quorvane_storage::disk_faults
