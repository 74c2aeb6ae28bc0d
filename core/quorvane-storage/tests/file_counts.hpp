// What SQLite does to two kinds of files: a file system over the default
// one, the default itself while a counter lives, that hands every file
// through untouched except statement journals, whose written bytes it
// counts, write-ahead logs, whose syncs and writes it counts and which it
// marks unsynced from a write until the next sync, and main database files,
// whose syncs it counts (from any thread); while asked to, the syncs of both
// fail with SQLITE_IOERR_FSYNC, their bytes written as before (a disk that
// answers a sync with an error), and while asked to, every write to a log
// fails with SQLITE_IOERR_WRITE, writing nothing. SQLite keeps a statement
// journal in memory until it passes 64 KiB, so only a journal larger than
// that is counted.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

namespace quorvane_storage::testing {

class FileCounts {
public:
    FileCounts() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.iVersion = 2;
        vfs_.zName = "qv-file-counts";
        vfs_.szOsFile = static_cast<int>(sizeof(Counted)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = open;
        vfs_.xDelete = ToReal<&sqlite3_vfs::xDelete>::call;
        vfs_.xAccess = ToReal<&sqlite3_vfs::xAccess>::call;
        vfs_.xFullPathname = ToReal<&sqlite3_vfs::xFullPathname>::call;
        vfs_.xDlOpen = ToReal<&sqlite3_vfs::xDlOpen>::call;
        vfs_.xDlError = ToReal<&sqlite3_vfs::xDlError>::call;
        vfs_.xDlSym = ToReal<&sqlite3_vfs::xDlSym>::call;
        vfs_.xDlClose = ToReal<&sqlite3_vfs::xDlClose>::call;
        vfs_.xRandomness = ToReal<&sqlite3_vfs::xRandomness>::call;
        vfs_.xSleep = ToReal<&sqlite3_vfs::xSleep>::call;
        vfs_.xCurrentTime = ToReal<&sqlite3_vfs::xCurrentTime>::call;
        vfs_.xGetLastError = ToReal<&sqlite3_vfs::xGetLastError>::call;
        vfs_.xCurrentTimeInt64 = ToReal<&sqlite3_vfs::xCurrentTimeInt64>::call;
        vfs_.xSetSystemCall = nullptr;
        vfs_.xGetSystemCall = nullptr;
        vfs_.xNextSystemCall = nullptr;
        registered_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
    }
    ~FileCounts() {
        if (registered_) sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    FileCounts(const FileCounts&) = delete;
    FileCounts& operator=(const FileCounts&) = delete;

    bool registered() const { return registered_; }
    // Bytes written to statement journals.
    std::int64_t bytes() const { return bytes_; }
    void reset() { bytes_ = 0; }
    // Syncs of write-ahead logs, and whether a log was written since its
    // last sync.
    int log_syncs() const { return log_syncs_; }
    bool log_unsynced() const { return log_unsynced_; }
    // Writes that reached logs, each call once whatever its length.
    int log_writes() const { return log_writes_.load(); }
    // Syncs of main database files.
    int file_syncs() const { return file_syncs_.load(); }
    // Called on the syncing thread as each sync of a log begins; set before
    // any connection syncs one.
    void on_log_sync(std::function<void()> call) { on_log_sync_ = std::move(call); }
    // While on, every sync of a log or a main file fails (from any thread).
    void fail_syncs(bool on) { fail_syncs_.store(on); }
    // While on, every write to a log fails (from any thread).
    void fail_log_writes(bool on) { fail_log_writes_.store(on); }

private:
    // A counted file: this head, then the real file it passes everything to.
    enum class Kind { Journal, Log, Main };
    struct Counted {
        sqlite3_file head;
        FileCounts* count;
        Kind kind;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static sqlite3_vfs* real(sqlite3_vfs* v) { return static_cast<FileCounts*>(v->pAppData)->real_; }
    static Counted* counted(sqlite3_file* f) { return reinterpret_cast<Counted*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return counted(f)->real(); }

    // A method of this file system or of a counted file, passed on to the
    // real one's own.
    template <auto Method>
    struct ToReal;
    template <class R, class... A, R (*sqlite3_vfs::*Method)(sqlite3_vfs*, A...)>
    struct ToReal<Method> {
        static R call(sqlite3_vfs* v, A... a) { return (real(v)->*Method)(real(v), a...); }
    };
    template <class R, class... A, R (*sqlite3_io_methods::*Method)(sqlite3_file*, A...)>
    struct ToReal<Method> {
        static R call(sqlite3_file* f, A... a) { return (real(f)->pMethods->*Method)(real(f), a...); }
    };

    // Files other than statement journals, logs and main files are the real
    // files themselves, opened in place; those are opened behind a counting
    // head that passes on as many of the real file's methods as it has.
    static int open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        auto* self = static_cast<FileCounts*>(v->pAppData);
        if ((flags & (SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_DB)) == 0) {
            return self->real_->xOpen(self->real_, name, file, flags, out_flags);
        }
        auto* c = counted(file);
        std::memset(c, 0, sizeof(Counted));
        c->count = self;
        c->kind = (flags & SQLITE_OPEN_WAL) != 0 ? Kind::Log : (flags & SQLITE_OPEN_MAIN_DB) != 0 ? Kind::Main : Kind::Journal;
        const int rc = self->real_->xOpen(self->real_, name, c->real(), flags, out_flags);
        if (rc != SQLITE_OK || c->real()->pMethods == nullptr) return rc;
        const int version = c->kind == Kind::Main ? c->real()->pMethods->iVersion : 1;
        c->head.pMethods = version >= 3 ? &methods<3>() : version == 2 ? &methods<2>() : &methods<1>();
        return rc;
    }

    template <int Version>
    static const sqlite3_io_methods& methods() {
        static const sqlite3_io_methods kMethods = {
            Version,
            ToReal<&sqlite3_io_methods::xClose>::call,
            ToReal<&sqlite3_io_methods::xRead>::call,
            [](sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
                auto* c = counted(f);
                if (c->kind == Kind::Log) {
                    if (c->count->fail_log_writes_.load()) return SQLITE_IOERR_WRITE;
                    c->count->log_writes_.fetch_add(1);
                    c->count->log_unsynced_ = true;
                } else if (c->kind == Kind::Journal) {
                    c->count->bytes_ += size;
                }
                return ToReal<&sqlite3_io_methods::xWrite>::call(f, data, size, at);
            },
            ToReal<&sqlite3_io_methods::xTruncate>::call,
            [](sqlite3_file* f, int flags) {
                auto* c = counted(f);
                if (c->kind == Kind::Log && c->count->on_log_sync_) c->count->on_log_sync_();
                if (c->kind != Kind::Journal && c->count->fail_syncs_.load()) return SQLITE_IOERR_FSYNC;
                const int rc = ToReal<&sqlite3_io_methods::xSync>::call(f, flags);
                if (c->kind == Kind::Log && rc == SQLITE_OK) {
                    ++c->count->log_syncs_;
                    c->count->log_unsynced_ = false;
                } else if (c->kind == Kind::Main && rc == SQLITE_OK) {
                    c->count->file_syncs_.fetch_add(1);
                }
                return rc;
            },
            ToReal<&sqlite3_io_methods::xFileSize>::call,
            ToReal<&sqlite3_io_methods::xLock>::call,
            ToReal<&sqlite3_io_methods::xUnlock>::call,
            ToReal<&sqlite3_io_methods::xCheckReservedLock>::call,
            ToReal<&sqlite3_io_methods::xFileControl>::call,
            ToReal<&sqlite3_io_methods::xSectorSize>::call,
            ToReal<&sqlite3_io_methods::xDeviceCharacteristics>::call,
            Version >= 2 ? ToReal<&sqlite3_io_methods::xShmMap>::call : nullptr,
            Version >= 2 ? ToReal<&sqlite3_io_methods::xShmLock>::call : nullptr,
            Version >= 2 ? ToReal<&sqlite3_io_methods::xShmBarrier>::call : nullptr,
            Version >= 2 ? ToReal<&sqlite3_io_methods::xShmUnmap>::call : nullptr,
            Version >= 3 ? ToReal<&sqlite3_io_methods::xFetch>::call : nullptr,
            Version >= 3 ? ToReal<&sqlite3_io_methods::xUnfetch>::call : nullptr,
        };
        return kMethods;
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    bool registered_ = false;
    std::int64_t bytes_ = 0;
    std::atomic<int> log_syncs_{0};
    std::atomic<bool> log_unsynced_{false};
    std::atomic<int> file_syncs_{0};
    std::atomic<int> log_writes_{0};
    std::atomic<bool> fail_log_writes_{false};
    std::function<void()> on_log_sync_;
    std::atomic<bool> fail_syncs_{false};
};

}  // namespace quorvane_storage::testing
