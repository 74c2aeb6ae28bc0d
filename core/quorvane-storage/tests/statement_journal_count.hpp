// The bytes SQLite writes to statement journals: a file system over the
// default one, the default itself while a counter lives, that hands every
// file through untouched except the statement journals, whose writes it
// counts. SQLite keeps a statement journal in memory until it passes 64 KiB,
// so only a journal larger than that is counted.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace quorvane_storage::testing {

// Wraps the default VFS for as long as the object lives: the constructor copies it, swaps in
// forwarding entry points and registers the copy as the default, and the destructor makes the real
// one the default again. A connection opened in between reaches its files through open, which lets
// the real VFS build most files in place and puts a Counted head in front of a statement journal.
// That head's method table adds write sizes to bytes_ and forwards each call. SQLite holds
// pointers into this object, so connections opened through it must be closed before it goes away.
class StatementJournalCount {
public:
    StatementJournalCount() {
        real_ = sqlite3_vfs_find(nullptr);
        // Starting from a copy keeps the fields not set below, such as the longest path name the
        // real VFS accepts.
        vfs_ = *real_;
        // Version 2 is what makes SQLite look at xCurrentTimeInt64. The system call entries belong
        // to version 3, so they can be null below.
        vfs_.iVersion = 2;
        vfs_.zName = "qv-statement-journal-count";
        // SQLite allocates this many bytes for each file it opens. With 8-byte pointers Counted
        // takes 16, so a real file of 120 bytes would ask for 136. Files opened in place leave the
        // extra bytes unused.
        vfs_.szOsFile = static_cast<int>(sizeof(Counted)) + real_->szOsFile;
        // The entry points are plain C function pointers and cannot capture, so they find this
        // object through pAppData.
        vfs_.pAppData = this;
        vfs_.xOpen = open;
        // Forwarders pass the real VFS, not v, because an implementation may read its own
        // pAppData, and in the copy that field points to this counter.
        vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) { return real(v)->xDelete(real(v), name, sync); };
        vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
            return real(v)->xAccess(real(v), name, flags, out);
        };
        vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
            return real(v)->xFullPathname(real(v), name, size, out);
        };
        vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return real(v)->xDlOpen(real(v), name); };
        vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) { real(v)->xDlError(real(v), size, out); };
        vfs_.xDlSym = [](sqlite3_vfs* v, void* lib, const char* name) { return real(v)->xDlSym(real(v), lib, name); };
        vfs_.xDlClose = [](sqlite3_vfs* v, void* lib) { real(v)->xDlClose(real(v), lib); };
        vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) { return real(v)->xRandomness(real(v), size, out); };
        vfs_.xSleep = [](sqlite3_vfs* v, int micros) { return real(v)->xSleep(real(v), micros); };
        vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) { return real(v)->xCurrentTime(real(v), out); };
        vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) { return real(v)->xGetLastError(real(v), size, out); };
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
            return real(v)->xCurrentTimeInt64(real(v), out);
        };
        vfs_.xSetSystemCall = nullptr;
        vfs_.xGetSystemCall = nullptr;
        vfs_.xNextSystemCall = nullptr;
        // The 1 makes this the default, so connections opened from now on without naming a VFS use
        // it. Those already open keep the one they have.
        registered_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
    }
    ~StatementJournalCount() {
        if (registered_) sqlite3_vfs_unregister(&vfs_);
        // Registering a VFS that is already registered is allowed and, with the 1, makes it the
        // default again.
        sqlite3_vfs_register(real_, 1);
    }
    // SQLite keeps the address of vfs_, and pAppData points to this object, so a copy would still
    // lead to the first counter.
    StatementJournalCount(const StatementJournalCount&) = delete;
    StatementJournalCount& operator=(const StatementJournalCount&) = delete;

    bool registered() const { return registered_; }
    std::int64_t bytes() const { return bytes_; }
    void reset() { bytes_ = 0; }

private:
    // A counted file: this head, then the real file it passes everything to.
    struct Counted {
        // Must stay the first member: SQLite holds a sqlite3_file pointer, and counted() casts
        // that same address to Counted.
        sqlite3_file head;
        StatementJournalCount* count;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static sqlite3_vfs* real(sqlite3_vfs* v) { return static_cast<StatementJournalCount*>(v->pAppData)->real_; }
    static Counted* counted(sqlite3_file* f) { return reinterpret_cast<Counted*>(f); }

    // Files other than statement journals are the real files themselves,
    // opened in place; a journal is opened behind a counting head.
    static int open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        auto* self = static_cast<StatementJournalCount*>(v->pAppData);
        // The real VFS sets its own methods on such a file, so the table below, which expects a
        // Counted head, is not used for it.
        if ((flags & SQLITE_OPEN_SUBJOURNAL) == 0) return self->real_->xOpen(self->real_, name, file, flags, out_flags);
        auto* c = counted(file);
        // SQLite closes a file through pMethods whenever it is not null, even after a failed open.
        // Cleared here, it stays null unless the real open succeeds.
        std::memset(c, 0, sizeof(Counted));
        c->count = self;
        const int rc = self->real_->xOpen(self->real_, name, c->real(), flags, out_flags);
        if (rc == SQLITE_OK && c->real()->pMethods != nullptr) c->head.pMethods = &methods();
        return rc;
    }

    static const sqlite3_io_methods& methods() {
        // The entries are positional. Version 1 tells SQLite not to call the shared memory and
        // mapping methods, which are the six nulls at the end.
        static const sqlite3_io_methods kMethods = {
            1,
            [](sqlite3_file* f) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xClose(r);
            },
            [](sqlite3_file* f, void* out, int size, sqlite3_int64 at) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xRead(r, out, size, at);
            },
            [](sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
                // Added before the write is tried, so a failed write counts too, and so does
                // writing the same place again: two writes of 4096 bytes at offset 0 add 8192.
                counted(f)->count->bytes_ += size;
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xWrite(r, data, size, at);
            },
            [](sqlite3_file* f, sqlite3_int64 size) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xTruncate(r, size);
            },
            [](sqlite3_file* f, int flags) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xSync(r, flags);
            },
            [](sqlite3_file* f, sqlite3_int64* size) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xFileSize(r, size);
            },
            [](sqlite3_file* f, int level) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xLock(r, level);
            },
            [](sqlite3_file* f, int level) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xUnlock(r, level);
            },
            [](sqlite3_file* f, int* out) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xCheckReservedLock(r, out);
            },
            [](sqlite3_file* f, int op, void* arg) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xFileControl(r, op, arg);
            },
            [](sqlite3_file* f) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xSectorSize(r);
            },
            [](sqlite3_file* f) {
                sqlite3_file* r = counted(f)->real();
                return r->pMethods->xDeviceCharacteristics(r);
            },
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        };
        return kMethods;
    }

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    bool registered_ = false;
    std::int64_t bytes_ = 0;
};

}  // namespace quorvane_storage::testing
