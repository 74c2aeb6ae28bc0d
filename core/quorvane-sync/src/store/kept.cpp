/*
 * Holds copies of notes that may be newer than a record's metadata, and manages the sync_join_kept
 * table of note ids. JoinKeep has whole entries in notes_ and entries known only by their place in
 * lazy_; each insert removes the id from the other map, so a note sits in one of them at most.
 * kept_copy answers from either map, loading a lazy entry when it is first needed, and
 * let_go_of_read drops what was loaded. Reads and deletions on the table treat a missing table as
 * an empty one.
 */
#include "quorvane_sync/store/kept.hpp"

#include <algorithm>

#include "quorvane_storage/sync/kept_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_sync::store::kept {

namespace {

namespace rows = quorvane_storage::sync_kept_rows;

SyncResult<bool> kept_table(quorvane_storage::Connection& conn) {
    return QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "sync_join_kept"));
}

}  // namespace

// Seeds whose body is not an Entry are skipped. When two seeds share an id, the later one replaces
// the earlier.
JoinKeep JoinKeep::of(std::span<const migrate::SeedRecord> seeds) {
    JoinKeep keep;
    for (const auto& seed : seeds) {
        const auto* entry = std::get_if<quorvane_storage::repository::Entry>(&seed.body);
        if (!entry) continue;
        keep.insert(RecordId(entry->id), *entry, migrate::seed_ms(seed.record_updated_at));
    }
    return keep;
}

void JoinKeep::insert(RecordId id, quorvane_storage::repository::Entry entry, std::uint64_t changed_ms) {
    // The erase has to come first, because the next line moves id away.
    lazy_.erase(id);
    notes_.insert_or_assign(std::move(id), std::pair{std::move(entry), changed_ms});
}

namespace {

// The newest time the record carries, in milliseconds.
std::uint64_t newest_of(const RecordMeta& record) {
    std::uint64_t newest = static_cast<std::uint64_t>(record.created);
    for (const auto& slot : record.slots) {
        if (slot) newest = std::max(newest, physical_of(slot->stamp.hlc));
    }
    if (record.deleted) newest = std::max(newest, physical_of(record.deleted->hlc));
    return newest;
}

}  // namespace

void JoinKeep::insert_lazily(RecordId id, std::size_t place, std::uint64_t changed_ms) {
    notes_.erase(id);
    // Starts out unread. The flag `asked` is needed beside `read` because an empty `read` can mean
    // either that nothing was loaded yet or that the loader found nothing.
    lazy_.insert_or_assign(std::move(id), Lazy{place, changed_ms, std::nullopt, false});
}

// Looks among whole entries only, so a lazily kept note gives null here even if it is newer. The
// copy must be strictly newer: one changed at 1000 against a record whose newest time is 1000
// gives null. The pointer leads into notes_ and must not be used once that note is replaced or
// erased.
const quorvane_storage::repository::Entry* JoinKeep::newer_than(const RecordMeta& record) const {
    if (!record.doc.is_note() || notes_.empty()) return nullptr;
    const auto found = notes_.find(record.id);
    if (found == notes_.end()) return nullptr;
    return found->second.second > newest_of(record) ? &found->second.first : nullptr;
}

// Though const, this fills in the lazy entry and lists its id in asked_ for let_go_of_read. A
// failed load leaves `asked` false, so the next call tries again, while a load that finds nothing
// is remembered and not repeated.
SyncResult<const quorvane_storage::repository::Entry*> JoinKeep::kept_copy(const RecordMeta& record) const {
    if (const auto* whole = newer_than(record)) return whole;
    if (!record.doc.is_note() || lazy_.empty()) return nullptr;
    const auto found = lazy_.find(record.id);
    if (found == lazy_.end()) return nullptr;
    Lazy& lazy = found->second;
    // Times are compared before loading, so a copy that is not newer costs no read.
    if (lazy.changed_ms <= newest_of(record)) return nullptr;
    if (!lazy.asked) {
        if (!load_) return quorvane_support::fail(SyncError::corrupt("a lazily kept note has no loader"));
        lazy.read = QV_TRY(load_(lazy.place));
        lazy.asked = true;
        asked_.push_back(record.id);
    }
    return lazy.read ? &*lazy.read : nullptr;
}

// Ends the life of the entries kept_copy loaded, so pointers it gave to them must be dropped
// before this call. Place and change time stay, and a later kept_copy loads the entry again. An id
// may be gone from lazy_ by now, since insert moves a note over to notes_.
void JoinKeep::let_go_of_read() const {
    for (const auto& id : asked_) {
        const auto found = lazy_.find(id);
        if (found == lazy_.end()) continue;
        found->second.read.reset();
        found->second.asked = false;
    }
    asked_.clear();
}

SyncResult<void> keep(quorvane_storage::Connection& conn, const RecordMeta& record) {
    QV_TRY_VOID(rows::keep(conn, record.id.text()));
    return {};
}

SyncResult<std::vector<RecordId>> ids(quorvane_storage::Connection& conn) {
    std::vector<RecordId> out;
    if (!QV_TRY(kept_table(conn))) return out;
    for (const auto& value : QV_TRY(rows::ids(conn))) {
        const auto* text = std::get_if<std::string>(&value);
        auto id = text && quorvane_support::utf8::is_valid(*text) ? RecordId::parse(*text) : std::nullopt;
        // One bad id fails the whole read, where store::held::held would pass over the row.
        if (!id) return quorvane_support::fail(SyncError::corrupt("sync_join_kept holds an id that is not one"));
        out.push_back(std::move(*id));
    }
    return out;
}

// The ids are read before the table is cleared. If one is damaged, ids fails first and the table
// keeps its rows.
SyncResult<std::vector<RecordId>> take(quorvane_storage::Connection& conn) {
    auto listed = QV_TRY(ids(conn));
    QV_TRY_VOID(clear(conn));
    return listed;
}

SyncResult<void> clear(quorvane_storage::Connection& conn) {
    if (!QV_TRY(kept_table(conn))) return {};
    QV_TRY_VOID(rows::clear(conn));
    return {};
}

SyncResult<std::uint64_t> count(quorvane_storage::Connection& conn) {
    if (!QV_TRY(kept_table(conn))) return std::uint64_t{0};
    const auto n = QV_TRY(rows::count(conn));
    // A negative count becomes 0 instead of wrapping to a huge unsigned number.
    return static_cast<std::uint64_t>(n < 0 ? 0 : n);
}

SyncResult<bool> contains(quorvane_storage::Connection& conn, const RecordId& id) {
    if (!QV_TRY(kept_table(conn))) return false;
    return QV_TRY(rows::count_of(conn, id.text())) > 0;
}

SyncResult<void> forget(quorvane_storage::Connection& conn, std::span<const RecordId> notes) {
    if (!QV_TRY(kept_table(conn))) return {};
    std::vector<std::string> texts;
    texts.reserve(notes.size());
    for (const auto& id : notes) texts.push_back(id.text());
    QV_TRY_VOID(rows::forget_each(conn, texts));
    return {};
}

}  // namespace quorvane_sync::store::kept
