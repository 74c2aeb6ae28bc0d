// The preupdate hook is compiled into the system library; its declarations
// are only visible with this switch.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include "quorvane_storage/text_journal.hpp"

#include <sqlite3.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "index_structure.hpp"
#include "text_journal_write.hpp"

namespace quorvane_storage::text_journal {
namespace {

// The position of "text" among the entry table's columns.
constexpr int kEntryTextColumn = 2;

// One write transaction's changes between two labels.
struct Written {
    // `before` is read as the write begins and `after` just before it commits, so two writes with
    // nothing between them link up: the first one's `after` equals the second one's `before`.
    std::string before;
    std::string after;
    std::vector<Change> changes;
    // An estimate rather than the exact memory use: text sizes plus 64 per change, checked against
    // both limits below.
    std::size_t bytes = 0;
};

// Past these, a write (an import, say) or the journal as a whole stops
// keeping texts: its readers read every text once instead.
constexpr std::size_t kMostBytesWritten = 8u << 20;
// Twice the limit for one write, so a write that kept its changes always fits once older ones are
// dropped.
constexpr std::size_t kMostBytesKept = 16u << 20;
constexpr std::size_t kMostWritesKept = 512;

struct Journal {
    std::mutex mutex;
    // False until `watch` is called; until then `write_began` returns before reading any label or
    // setting the hook.
    bool watched = false;
    std::deque<Written> writes;  // oldest first
    std::size_t bytes = 0;
};

struct JournalHandle {
    bool looked_up = false;
    std::shared_ptr<Journal> journal;
};

// A write transaction's changes, gathered while it runs.
struct Pending {
    bool active = false;
    bool overflowed = false;
    std::shared_ptr<Journal> journal;
    Written written;
};

// Connections to the same database file share one journal, found through a static map of weak
// pointers; a database without a file name gets a journal of its own. The answer is kept with the
// connection, so the map is searched once.
std::shared_ptr<Journal> journal_for(Connection& conn) {
    auto& handle = conn.memo<JournalHandle>();
    if (handle.looked_up) return handle.journal;
    const char* file = sqlite3_db_filename(conn.handle(), "main");
    if (file == nullptr || *file == '\0') {
        handle.journal = std::make_shared<Journal>();
    } else {
        static std::mutex journals_mutex;
        static std::map<std::string, std::weak_ptr<Journal>, std::less<>> journals;
        std::lock_guard lock(journals_mutex);
        std::erase_if(journals, [](const auto& entry) { return entry.second.expired(); });
        auto& slot = journals[file];
        handle.journal = slot.lock();
        // The slot is empty for a new file, and also when the last holder let go after the sweep
        // above, since releasing a journal does not take this mutex.
        if (!handle.journal) {
            handle.journal = std::make_shared<Journal>();
            slot = handle.journal;
        }
    }
    handle.looked_up = true;
    return handle.journal;
}

// An SQL NULL gives no value, which stays distinct from an empty text. The text is asked for
// before its size, because the conversion to UTF-8 can change the byte count.
std::optional<std::string> text_of(sqlite3_value* value) {
    if (value == nullptr || sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
    const auto* bytes = sqlite3_value_text(value);
    const int size = sqlite3_value_bytes(value);
    if (bytes == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

void record_change(void* context, sqlite3* db, int op, const char* database, const char* table,
                   sqlite3_int64, sqlite3_int64) {
    auto* pending = static_cast<Pending*>(context);
    if (!pending->active || pending->overflowed || std::strcmp(database, "main") != 0 ||
        std::strcmp(table, "entry") != 0) {
        return;
    }
    Change change;
    sqlite3_value* value = nullptr;
    // SQLite offers old values only for updates and deletes, new ones only for inserts and
    // updates. An insert thus has no `before` and a delete no `after`.
    if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, kEntryTextColumn, &value) == SQLITE_OK)
        change.before = text_of(value);
    value = nullptr;
    if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, kEntryTextColumn, &value) == SQLITE_OK)
        change.after = text_of(value);
    if (op == SQLITE_UPDATE && change.before == change.after) return;
    // Replacing a text of 100 bytes with one of 120 counts 100 + 120 + 64 = 284.
    const std::size_t bytes =
        change.before.value_or("").size() + change.after.value_or("").size() + 64;
    pending->written.bytes += bytes;
    if (pending->written.bytes > kMostBytesWritten) {
        pending->overflowed = true;
        pending->written.changes.clear();
        return;
    }
    pending->written.changes.push_back(std::move(change));
}

void stop_hook(Connection& conn) noexcept {
    sqlite3_preupdate_hook(conn.handle(), nullptr, nullptr);
}

}  // namespace

StorageResult<std::string> label(Connection& conn) {
    return detail::index_structure(conn);
}

void watch(Connection& conn) {
    auto journal = journal_for(conn);
    std::lock_guard lock(journal->mutex);
    journal->watched = true;
}

std::optional<std::vector<Change>> between(Connection& conn, std::string_view from,
                                           std::string_view to) {
    // Equal labels mean nothing changed, an empty list, unlike the `nullopt` that says the journal
    // cannot tell.
    if (from == to) return std::vector<Change>{};
    auto journal = journal_for(conn);
    std::lock_guard lock(journal->mutex);
    std::vector<Change> out;
    std::string_view at = from;
    bool started = false;
    for (const Written& w : journal->writes) {
        if (!started) {
            // With writes A to B, B to C and C to D, asking from B to D skips the first and joins
            // the changes of the other two, oldest first.
            if (w.before != from) continue;
            started = true;
        } else if (w.before != at) {
            return std::nullopt;  // a write this process did not see came between
        }
        out.insert(out.end(), w.changes.begin(), w.changes.end());
        at = w.after;
        if (at == to) return out;
    }
    // Either `from` was never recorded or already dropped, or the chain ends before `to`.
    return std::nullopt;
}

void write_began(Connection& conn) noexcept {
    auto& pending = conn.memo<Pending>();
    pending = Pending{};
    auto journal = journal_for(conn);
    {
        std::lock_guard lock(journal->mutex);
        if (!journal->watched) return;
    }
    auto before = detail::index_structure(conn);
    if (!before) return;
    pending.written.before = std::move(*before);
    pending.journal = std::move(journal);
    // Set only once the label and journal are in place: every earlier return leaves `active`
    // false, and the two later calls then record nothing.
    pending.active = true;
    sqlite3_preupdate_hook(conn.handle(), record_change, &pending);
}

void write_committing(Connection& conn) noexcept {
    auto& pending = conn.memo<Pending>();
    if (!pending.active) return;
    stop_hook(conn);
    // The index takes its pending terms at a savepoint, so the record read
    // next is the one this transaction commits.
    if (!conn.execute_batch(
            "SAVEPOINT \"quorvane_text_journal\"; RELEASE \"quorvane_text_journal\"")) {
        pending.active = false;
        return;
    }
    auto after = detail::index_structure(conn);
    if (!after) {
        pending.active = false;
        return;
    }
    pending.written.after = std::move(*after);
}

// The hook is removed before `active` is checked, so it also goes after a rollback that never
// reached `write_committing`.
void write_ended(Connection& conn, bool committed) noexcept {
    auto& pending = conn.memo<Pending>();
    stop_hook(conn);
    if (!pending.active) return;
    pending.active = false;
    if (!committed || pending.overflowed) return;  // an overflow leaves its gap
    if (pending.written.before == pending.written.after && pending.written.changes.empty()) return;
    std::lock_guard lock(pending.journal->mutex);
    auto& journal = *pending.journal;
    journal.bytes += pending.written.bytes;
    journal.writes.push_back(std::move(pending.written));
    // The oldest writes go first, which shortens the chain at its start and leaves the later links
    // whole.
    while (!journal.writes.empty() &&
           (journal.bytes > kMostBytesKept || journal.writes.size() > kMostWritesKept)) {
        journal.bytes -= journal.writes.front().bytes;
        journal.writes.pop_front();
    }
}

}  // namespace quorvane_storage::text_journal
