#include "gathered_log.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace quorvane_storage::gathered_log {

namespace {

constexpr const char* kName = "quorvane-gathered-log";

// A frame's header: its page number, then the file's length in pages after
// the commit (zero but in a commit's last frame), then salts and checksums.
constexpr int kFrameHeaderBytes = 24;
// Bytes held at most before they go down, in one write: SQLite's unix file
// system writes at most 128 KiB less a byte a call and takes a remainder of
// exactly 128 KiB for a full disk, so one write stays below it (31 pages of
// 4 KiB and their headers, some 30 a page of pulled ops).
constexpr std::size_t kHeldMost = 124 * 1024;

struct File;

// A writable log's bytes not yet handed down: one run of appends from `at`.
struct Held {
    std::vector<unsigned char> bytes;
    sqlite3_int64 at = 0;
    // Where this handle's next append lands: one past the furthest byte it
    // wrote since the log last started over; -1 before it wrote any.
    sqlite3_int64 end = -1;
    // The last write was a commit frame's header: the write after it (the
    // frame's page) completes the commit.
    bool commit_next = false;
    File* main = nullptr;  // the main file of the same connection
};

enum class Kind { Other, Main, Log };

// What SQLite keeps in the room it gives one of our files: this head and a
// pointer to the real file below, which has room of its own (sized by the
// file system that opened it).
struct File {
    sqlite3_file head;
    sqlite3_file* real;
    Kind kind;
    const void* name;  // a main file: the name SQLite hands every file of its connection
    File* log;         // a main file: its connection's gathered log, if any
    Held* held;        // a gathered log's bytes; null for a log handed through
};
static_assert(std::is_standard_layout_v<File> && offsetof(File, head) == 0);

File& file_of(sqlite3_file* f) { return *std::launder(reinterpret_cast<File*>(f)); }
sqlite3_file* real_of(sqlite3_file* f) { return file_of(f).real; }

// The main files open now, by name, so that a log opening finds its
// connection's. Taken only as files open and close.
struct Mains {
    std::mutex mutex;
    std::unordered_map<const void*, File*> by_name;
};

Mains& mains() {
    static auto* const all = new Mains();  // files may still close as the process ends
    return *all;
}

sqlite3_vfs& gathering() {
    static sqlite3_vfs vfs{};
    return vfs;
}

// The file system below: the process's default when asked, or the one that
// was the default at registration should ours ever be made the default.
sqlite3_vfs* below() {
    sqlite3_vfs* now = sqlite3_vfs_find(nullptr);
    if (now == nullptr || now == &gathering()) return static_cast<sqlite3_vfs*>(gathering().pAppData);
    return now;
}

// ------------------------------------------------------------ gathered bytes

int hand_down(File& f) {
    if (f.held == nullptr || f.held->bytes.empty()) return SQLITE_OK;
    Held& held = *f.held;
    const int rc = f.real->pMethods->xWrite(f.real, held.bytes.data(), static_cast<int>(held.bytes.size()), held.at);
    held.at += static_cast<sqlite3_int64>(held.bytes.size());
    held.bytes.clear();
    return rc;
}

bool names_a_commit(const void* data, int size) {
    if (size != kFrameHeaderBytes) return false;
    const auto* header = static_cast<const unsigned char*>(data);
    return (header[4] | header[5] | header[6] | header[7]) != 0;
}

int write_gathered(File& f, const void* data, int size, sqlite3_int64 at) {
    Held& held = *f.held;
    const bool completes_a_commit = held.commit_next;
    held.commit_next = names_a_commit(data, size);
    const auto count = static_cast<std::size_t>(size);
    // Offset 0 is the log's header, written as the log starts over.
    const bool starts_over = at == 0;
    const bool appends = starts_over || at == held.end;
    if (starts_over || !appends || held.bytes.size() + count > kHeldMost) {
        if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
    }
    if (!appends || count > kHeldMost) {
        // Over bytes already written (a frame rewritten in place, its
        // checksums redone), or more than is held: straight down, after what
        // came before it.
        const int rc = f.real->pMethods->xWrite(f.real, data, size, at);
        held.end = appends ? at + size : std::max(held.end, at + size);
        if (rc != SQLITE_OK) return rc;
    } else {
        if (held.bytes.empty()) held.at = at;
        const auto* bytes = static_cast<const unsigned char*>(data);
        held.bytes.insert(held.bytes.end(), bytes, bytes + count);
        held.end = at + size;
    }
    return completes_a_commit ? hand_down(f) : SQLITE_OK;
}

// The main file's log hands down what it holds before the connection takes
// or gives back a lock of the log's index: a writer that rolled back after
// spilling frames does so before the next writer may write where they lie.
int hand_down_log_of(File& main) { return main.log == nullptr ? SQLITE_OK : hand_down(*main.log); }

void leave_mains(File& f) {
    std::lock_guard lock(mains().mutex);
    if (f.kind == Kind::Main) {
        if (f.name != nullptr) {
            const auto found = mains().by_name.find(f.name);
            if (found != mains().by_name.end() && found->second == &f) mains().by_name.erase(found);
        }
        if (f.log != nullptr) f.log->held->main = nullptr;
        f.log = nullptr;
    } else if (f.held != nullptr && f.held->main != nullptr) {
        f.held->main->log = nullptr;
        f.held->main = nullptr;
    }
}

// ------------------------------------------------------------ file methods

int io_close(sqlite3_file* f) {
    File& file = file_of(f);
    const int held_rc = hand_down(file);
    leave_mains(file);
    const int rc = file.real->pMethods->xClose(file.real);
    sqlite3_free(file.real);
    delete file.held;
    file.~File();
    return rc != SQLITE_OK ? rc : held_rc;
}

int io_read(sqlite3_file* f, void* data, int size, sqlite3_int64 at) {
    if (const int rc = hand_down(file_of(f)); rc != SQLITE_OK) return rc;
    return real_of(f)->pMethods->xRead(real_of(f), data, size, at);
}

int io_write(sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
    File& file = file_of(f);
    if (file.held != nullptr) return write_gathered(file, data, size, at);
    return file.real->pMethods->xWrite(file.real, data, size, at);
}

int io_truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = hand_down(file_of(f)); rc != SQLITE_OK) return rc;
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}

int io_sync(sqlite3_file* f, int flags) {
    if (const int rc = hand_down(file_of(f)); rc != SQLITE_OK) return rc;
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}

int io_size(sqlite3_file* f, sqlite3_int64* size) {
    if (const int rc = hand_down(file_of(f)); rc != SQLITE_OK) return rc;
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}

int io_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int io_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int io_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }

int io_control(sqlite3_file* f, int op, void* arg) {
    if (const int rc = hand_down(file_of(f)); rc != SQLITE_OK) return rc;
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}

int io_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int io_characteristics(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

int io_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}

int io_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    const int held_rc = hand_down_log_of(file_of(f));
    // A lock is not taken over bytes that did not go down; a lock given back
    // is given back whatever became of them (they were rolled back).
    if (held_rc != SQLITE_OK && (flags & SQLITE_SHM_LOCK) != 0) return held_rc;
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}

void io_shm_barrier(sqlite3_file* f) {
    (void)hand_down_log_of(file_of(f));
    real_of(f)->pMethods->xShmBarrier(real_of(f));
}

int io_shm_unmap(sqlite3_file* f, int delete_too) {
    (void)hand_down_log_of(file_of(f));
    return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_too);
}

int io_fetch(sqlite3_file* f, sqlite3_int64 at, int size, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), at, size, out);
}

int io_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), at, p); }

// As many methods as the real file has.
template <int Version>
const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods kMethods = {
        Version,
        io_close,
        io_read,
        io_write,
        io_truncate,
        io_sync,
        io_size,
        io_lock,
        io_unlock,
        io_reserved,
        io_control,
        io_sector_size,
        io_characteristics,
        Version >= 2 ? io_shm_map : nullptr,
        Version >= 2 ? io_shm_lock : nullptr,
        Version >= 2 ? io_shm_barrier : nullptr,
        Version >= 2 ? io_shm_unmap : nullptr,
        Version >= 3 ? io_fetch : nullptr,
        Version >= 3 ? io_unfetch : nullptr,
    };
    return kMethods;
}

const sqlite3_io_methods& methods_for(int version) {
    if (version >= 3) return methods<3>();
    if (version == 2) return methods<2>();
    return methods<1>();
}

// A main file is found by its name; a writable log by its connection's main
// file, when that file's disk promises that a write leaves the bytes around
// it alone (else SQLite pads a commit out to a sector, split around a sync).
void take_part(File& file, sqlite3_filename name, int flags) {
    if (name == nullptr) return;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        file.kind = Kind::Main;
        file.name = name;
        std::lock_guard lock(mains().mutex);
        mains().by_name[name] = &file;
        return;
    }
    if ((flags & SQLITE_OPEN_WAL) == 0) return;
    file.kind = Kind::Log;
    if ((flags & SQLITE_OPEN_READWRITE) == 0) return;
    const void* main_name = sqlite3_filename_database(name);
    std::lock_guard lock(mains().mutex);
    const auto found = mains().by_name.find(main_name);
    if (found == mains().by_name.end() || found->second->log != nullptr) return;
    File& main = *found->second;
    if ((main.real->pMethods->xDeviceCharacteristics(main.real) & SQLITE_IOCAP_POWERSAFE_OVERWRITE) == 0) return;
    auto* held = new (std::nothrow) Held();
    if (held == nullptr) return;
    held->main = &main;
    file.held = held;
    main.log = &file;
}

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    f->pMethods = nullptr;
    sqlite3_vfs* down = below();
    auto* real = static_cast<sqlite3_file*>(sqlite3_malloc(down->szOsFile));
    if (real == nullptr) return SQLITE_NOMEM;
    std::memset(real, 0, static_cast<std::size_t>(down->szOsFile));
    const int rc = down->xOpen(down, name, real, flags, out_flags);
    if (rc != SQLITE_OK || real->pMethods == nullptr) {
        if (real->pMethods != nullptr) real->pMethods->xClose(real);
        sqlite3_free(real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    File* file = new (f) File{{nullptr}, real, Kind::Other, nullptr, nullptr, nullptr};
    take_part(*file, name, flags);
    file->head.pMethods = &methods_for(real->pMethods->iVersion);
    return SQLITE_OK;
}

// ------------------------------------------------------------ the rest, below

int vfs_delete(sqlite3_vfs*, const char* name, int sync_folder) { return below()->xDelete(below(), name, sync_folder); }
int vfs_access(sqlite3_vfs*, const char* name, int what, int* out) { return below()->xAccess(below(), name, what, out); }
int vfs_full_path(sqlite3_vfs*, const char* name, int size, char* out) {
    return below()->xFullPathname(below(), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) { return below()->xDlOpen(below(), name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { below()->xDlError(below(), size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return below()->xDlSym(below(), handle, symbol); }
void vfs_dl_close(sqlite3_vfs*, void* handle) { below()->xDlClose(below(), handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) { return below()->xRandomness(below(), size, out); }
int vfs_sleep(sqlite3_vfs*, int micros) { return below()->xSleep(below(), micros); }
int vfs_current_time(sqlite3_vfs*, double* out) { return below()->xCurrentTime(below(), out); }
int vfs_last_error(sqlite3_vfs*, int size, char* out) {
    return below()->xGetLastError ? below()->xGetLastError(below(), size, out) : 0;
}
int vfs_current_time_ms(sqlite3_vfs*, sqlite3_int64* out) {
    sqlite3_vfs* down = below();
    if (down->iVersion >= 2 && down->xCurrentTimeInt64 != nullptr) return down->xCurrentTimeInt64(down, out);
    double days = 0;
    const int rc = down->xCurrentTime(down, &days);
    *out = static_cast<sqlite3_int64>(days * 86'400'000.0);
    return rc;
}

bool register_once() noexcept {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) return false;
    sqlite3_vfs& vfs = gathering();
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File));
    vfs.mxPathname = base->mxPathname;
    vfs.zName = kName;
    vfs.pAppData = base;
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    vfs.xAccess = vfs_access;
    vfs.xFullPathname = vfs_full_path;
    vfs.xDlOpen = vfs_dl_open;
    vfs.xDlError = vfs_dl_error;
    vfs.xDlSym = vfs_dl_sym;
    vfs.xDlClose = vfs_dl_close;
    vfs.xRandomness = vfs_randomness;
    vfs.xSleep = vfs_sleep;
    vfs.xCurrentTime = vfs_current_time;
    vfs.xGetLastError = vfs_last_error;
    vfs.xCurrentTimeInt64 = vfs_current_time_ms;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
}

}  // namespace

const char* vfs_name() noexcept {
    static const bool registered = register_once();
    return registered ? kName : nullptr;
}

}  // namespace quorvane_storage::gathered_log
