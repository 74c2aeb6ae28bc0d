/*
 * Turns merged sync records into the notebook's own rows, and entries and categories back into
 * register values. A live note becomes an entry, while a deleted one leaves the notebook and goes
 * to the trash if a copy was stored here. Columns that no register carries are taken over from the
 * stored row. Single records go through materialise. Larger sets go through NotebookWrites, which
 * gathers notes in slices, reads their stored rows together and writes the results when finish is
 * called at the latest.
 */
#include "quorvane_sync/engine/materialise.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <variant>

#include "quorvane_storage/bulk_write.hpp"
#include "quorvane_storage/new_entries.hpp"
#include "quorvane_storage/repository_bulk.hpp"

#include "quorvane_storage/sync/shortcut_rows.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_storage/write.hpp"
#include "engine/shortcuts.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

namespace {

namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;

// The years 0000-9999, which the stored time forms hold.
constexpr std::int64_t kFirstStoredMs = -62'167'219'200'000;
constexpr std::int64_t kLastStoredMs = 253'402'300'799'999;

Timestamp epoch_start() { return Timestamp{}; }

// A time outside the range becomes the epoch and is not clamped to the nearest end:
// 253402300799999 is kept, but one millisecond more gives the start of 1970.
Timestamp time_of_ms(std::int64_t ms) {
    if (ms < kFirstStoredMs || ms > kLastStoredMs) return epoch_start();
    return Timestamp{std::chrono::milliseconds{ms}};
}

// Gives null for a tag beyond the slots, for an unset slot and for a value of another type, so
// callers treat a mistyped value as absent. The pointer leads into the record and lasts only as
// long as that slot is left alone.
template <class T>
const T* slot_as(const RecordMeta& record, std::uint8_t tag) {
    if (tag >= record.slots.size() || !record.slots[tag]) return nullptr;
    return std::get_if<T>(&record.slots[tag]->value.value);
}

bool has_present_slot(const RecordMeta& record) {
    return std::any_of(record.slots.begin(), record.slots.end(), [](const auto& slot) { return slot.has_value(); });
}

// The view points into the record's text slot, so it must not be used once the record is changed
// or moved from.
std::string_view note_text_in(const RecordMeta& record) {
    const auto* text = slot_as<std::string>(record, 1);
    return text ? std::string_view(*text) : std::string_view();
}

std::string note_text_of(const RecordMeta& record) { return std::string(note_text_in(record)); }

KeptColumns nothing_kept() { return KeptColumns{{}, {}, std::nullopt}; }

// Writes one note at once, reading its stored row by itself. NotebookWrites::State::write_slice
// follows the same rules for many notes, so a change to one belongs in the other too.
SyncResult<void> materialise_note(quorvane_storage::Connection& conn, const RecordMeta& record, std::int64_t now_ms) {
    const auto& id = record.id.uuid();
    const std::string text = note_text_of(record);
    if (record.is_live()) {
        // A live record without a single value would yield an empty entry, so the stored row is
        // left as it is.
        if (!has_present_slot(record)) return {};
        auto kept = QV_TRY(device_local(conn, id, text));
        QV_TRY_VOID(repository::upsert(conn, entry_of(record, kept ? std::move(*kept) : nothing_kept())));
        return {};
    }
    // The copy is read before the removal below, because the trash entry may need its text and its
    // local columns. A note already in the trash is looked up there.
    std::optional<Entry> found = QV_TRY(repository::fetch(conn, id));
    if (!found) {
        if (auto trashed = QV_TRY(trash::fetch(conn, id))) found = std::move(trashed->entry);
    }
    QV_TRY(repository::remove(conn, id));
    QV_TRY_VOID(quorvane_storage::sync_shortcut_rows::delete_text_conflicts(conn, id.text()));
    // With no copy stored on this device there is nothing to put in the trash, even if the record
    // itself holds values.
    if (!found) return {};
    // Registers, when there are some, decide what the trash shows, so edits merged along with the
    // deletion appear in it. A bare deletion trashes the stored copy unchanged.
    Entry trashed = has_present_slot(record) ? entry_of(record, kept_columns(*found, text)) : std::move(*found);
    // The deletion time comes from the deletion's stamp, not from now_ms. This relies on a record
    // that is not live having that stamp.
    const auto deleted_at = static_cast<std::int64_t>(physical_of(record.deleted->hlc));
    QV_TRY_VOID(trash::put(conn, trash::DeletedEntry{std::move(trashed), deleted_at}, now_ms));
    return {};
}

}  // namespace

namespace {

// The text comes as its own argument because the moving form of entry_of has already taken it out
// of the record. An unset slot leaves the field as Entry::make set it. The tags read here must
// match those entry_registers writes.
Entry entry_with_text(const RecordMeta& note, std::string text, KeptColumns kept) {
    Entry entry = Entry::make(note.id.uuid(), std::move(text), time_of_ms(note.created));
    const auto* kind = slot_as<std::int64_t>(note, 0);
    // An unset kind and numbers other than 1 and 2 are read as a plain note, so an unknown kind
    // still gives a usable entry.
    entry.kind = kind && *kind == 1 ? EntryKind::Reminder : kind && *kind == 2 ? EntryKind::Todo : EntryKind::Note;
    if (const auto* category = slot_as<std::optional<quorvane_storage::domain::Uuid>>(note, 2)) entry.categoryID = *category;
    if (const auto* due = slot_as<DueValue>(note, 3)) {
        entry.dueDate = due->date;
        entry.hasTime = due->has_time;
    }
    const auto updated = note.updated_at();
    if (const auto* completion = slot_as<CompletionValue>(note, 4)) {
        entry.done = completion->done;
        if (entry.kind == EntryKind::Todo && completion->done) {
            entry.completedAt = completion->completed_at ? completion->completed_at : updated;
        }
    }
    if (const auto* alarm = slot_as<AlarmValue>(note, 5)) {
        entry.alarmEnabled = alarm->enabled;
        entry.alarmDate = alarm->date;
    }
    if (const auto* pinned = slot_as<bool>(note, 6)) entry.isPinned = *pinned;
    if (const auto* locked = slot_as<bool>(note, 7)) entry.isLocked = *locked;
    entry.updatedAt = updated.value_or(epoch_start());
    entry.embedding = std::move(kept.embedding);
    entry.embeddingModelVersion = std::move(kept.embedding_model_version);
    entry.sourceRecordingID = std::move(kept.source_recording_id);
    return entry;
}

// The note's text taken out of its record, which keeps an empty one.
std::string taken_text(RecordMeta& note) {
    if (note.slots.size() <= 1 || !note.slots[1]) return {};
    auto* text = std::get_if<std::string>(&note.slots[1]->value.value);
    return text ? std::move(*text) : std::string();
}

}  // namespace

Entry entry_of(const RecordMeta& note, KeptColumns kept) { return entry_with_text(note, note_text_of(note), std::move(kept)); }

// Only the text is moved out, and before the rest is read. The slot itself stays set with its
// stamp, so updated_at still sees it.
Entry entry_of(RecordMeta&& note, KeptColumns kept) {
    std::string text = taken_text(note);
    return entry_with_text(note, std::move(text), std::move(kept));
}

TaggedValues entry_registers(const Entry& entry) {
    TaggedValues out;
    out.reserve(8);
    out.emplace_back(0, RegisterValue::integer(static_cast<std::int64_t>(entry.kind)));
    out.emplace_back(1, RegisterValue::text(entry.text));
    out.emplace_back(2, RegisterValue::opt_uuid(entry.categoryID));
    out.emplace_back(3, RegisterValue::due(DueValue{entry.dueDate, entry.hasTime}));
    out.emplace_back(4, RegisterValue::completion(CompletionValue{entry.done, entry.completedAt}));
    out.emplace_back(5, RegisterValue::alarm(AlarmValue{entry.alarmEnabled, entry.alarmDate}));
    out.emplace_back(6, RegisterValue::boolean(entry.isPinned));
    out.emplace_back(7, RegisterValue::boolean(entry.isLocked));
    return out;
}

// Tags 0 to 4 are read back by category_from_registers. The sort order is passed beside the
// category, and the shortcut goes through stands_for both here and on the way back.
TaggedValues category_registers(const Category& category, std::int64_t sort_order) {
    TaggedValues out;
    out.reserve(5);
    out.emplace_back(0, RegisterValue::text(category.name));
    out.emplace_back(1, RegisterValue::text(std::string(stands_for(category.shortcut))));
    out.emplace_back(2, RegisterValue::text(category.colorHex));
    out.emplace_back(3, RegisterValue::integer(sort_order));
    out.emplace_back(4, RegisterValue::text(category.about));
    return out;
}

// A deleted category, or one without a single value, gives nothing. In a live one, missing texts
// read as empty and a missing order as 0.
std::optional<std::pair<Category, std::int64_t>> category_from_registers(const RecordMeta& category) {
    if (!category.is_live() || !has_present_slot(category)) return std::nullopt;
    auto text_at = [&](std::uint8_t tag) {
        const auto* text = slot_as<std::string>(category, tag);
        return text ? *text : std::string();
    };
    const auto* order = slot_as<std::int64_t>(category, 3);
    Category row{category.id.uuid(), text_at(0), std::string(stands_for(text_at(1))), text_at(2), text_at(4)};
    return std::pair{std::move(row), order ? *order : std::int64_t{0}};
}

// An embedding belongs to the exact text it was made from, so it survives only when the text is
// equal. Changing "milk" to "milk 2" drops the embedding and its model version but keeps the
// source recording.
KeptColumns kept_columns(const Entry& existing, std::string_view new_text) {
    if (existing.text == new_text) {
        return KeptColumns{existing.embedding, existing.embeddingModelVersion, existing.sourceRecordingID};
    }
    return KeptColumns{{}, {}, existing.sourceRecordingID};
}

// The live row is asked first and the trash second. An empty result means neither holds the note,
// which differs from a result whose embedding is empty because the text changed.
SyncResult<std::optional<KeptColumns>> device_local(quorvane_storage::Connection& conn,
                                                    const quorvane_storage::domain::Uuid& id,
                                                    std::string_view new_text) {
    if (auto live = QV_TRY(repository::fetch(conn, id))) return std::optional<KeptColumns>{kept_columns(*live, new_text)};
    if (auto trashed = QV_TRY(trash::fetch(conn, id))) {
        return std::optional<KeptColumns>{kept_columns(trashed->entry, new_text)};
    }
    return std::optional<KeptColumns>{};
}

// The kept entry's content is written as given, with its local columns replaced by those of the
// stored row. Where no row is stored, the columns it came with stay.
SyncResult<void> materialise_kept(quorvane_storage::Connection& conn, const Entry& kept) {
    Entry entry = kept;
    if (auto local = QV_TRY(device_local(conn, kept.id, kept.text))) {
        entry.embedding = std::move(local->embedding);
        entry.embeddingModelVersion = std::move(local->embedding_model_version);
        entry.sourceRecordingID = std::move(local->source_recording_id);
    }
    QV_TRY_VOID(repository::upsert(conn, entry));
    return {};
}

SyncResult<void> materialise(quorvane_storage::Connection& conn, const RecordMeta& record, std::int64_t now_ms) {
    if (record.doc.is_category()) return materialise_category(conn, record);
    if (!record.doc.is_note()) return {};
    return materialise_note(conn, record, now_ms);
}

namespace {

// What after_rows needs to know from the writing pass: the notes written from their records, whose
// kept marks are to go, and whether a category was among the records.
struct RecordsAdded {
    std::vector<RecordId> no_longer_kept;
    bool touched_a_category = false;
};

// Metadata rows encoded before they are saved, at most: a large working set
// is saved in batches rather than encoded whole beside itself.
constexpr std::size_t kMetadataBatch = 512;

// The records' metadata rows, a group of rows to a statement.
SyncResult<void> save_metadata(quorvane_storage::Connection& conn, const WorkingSet& records) {
    std::vector<quorvane_storage::sync_meta_rows::Saved> rows;
    rows.reserve(std::min(records.size(), kMetadataBatch));
    for (const auto& [key, record] : records) {
        rows.push_back(store::meta::saved_row(record));
        // With 1200 records the loop saves two batches of 512, and the call after it saves the
        // remaining 176.
        if (rows.size() < kMetadataBatch) continue;
        QV_TRY_VOID(store::meta::save_rows(conn, rows));
        rows.clear();
    }
    return store::meta::save_rows(conn, rows);
}

// Without a keep, every record is written from its own values. With one, a record that has a kept
// copy puts that copy in the notebook, while its metadata is still saved as merged.
SyncResult<RecordsAdded> save_and_add(quorvane_storage::Connection& conn, NotebookWrites& writes,
                                      const WorkingSet& records, const store::kept::JoinKeep* keep) {
    RecordsAdded added;
    QV_TRY_VOID(save_metadata(conn, records));
    for (const auto& [key, record] : records) {
        const Entry* local = keep ? QV_TRY(keep->kept_copy(record)) : nullptr;
        if (local) {
            QV_TRY_VOID(writes.add_kept(*local));
            QV_TRY_VOID(store::kept::keep(conn, record));
        } else {
            QV_TRY_VOID(writes.add(record));
            if (record.doc.is_note()) added.no_longer_kept.push_back(record.id);
        }
        added.touched_a_category = added.touched_a_category || record.doc.is_category();
    }
    return added;
}

// Runs once the notebook rows are in. Shortcuts are settled once for the whole set, and only if it
// touched a category.
SyncResult<void> after_rows(quorvane_storage::Connection& conn, const WorkingSet& records, std::uint64_t clock_ms,
                            const RecordsAdded& added) {
    QV_TRY_VOID(store::kept::forget(conn, added.no_longer_kept));
    QV_TRY_VOID(store::held::hold(conn, records, clock_ms));
    if (added.touched_a_category) QV_TRY_VOID(settle_shortcuts(conn));
    return {};
}

}  // namespace

SyncResult<void> persist_records(quorvane_storage::Connection& conn, const WorkingSet& records, std::uint64_t clock_ms,
                                 const store::kept::JoinKeep* keep, std::int64_t now_ms) {
    // Categories are not counted, because this number only decides whether the notes take the bulk
    // road.
    std::size_t notes = 0;
    for (const auto& [key, record] : records) notes += record.doc.is_note() ? 1 : 0;
    auto writes = QV_TRY(NotebookWrites::begin(conn, now_ms, notes));
    const auto added = QV_TRY(save_and_add(conn, writes, records, keep));
    // Notes may still be waiting in memory until this call, so the follow-up steps must come after
    // it.
    QV_TRY_VOID(writes.finish());
    return after_rows(conn, records, clock_ms, added);
}

// Shows notes from their saved metadata, so the merged records must have been stored before. An id
// without metadata is skipped.
SyncResult<void> show_merged(quorvane_storage::Connection& conn, std::span<const RecordId> notes,
                             quorvane_storage::domain::Timestamp now) {
    // Flooring rounds times before 1970 down as well: half a millisecond before the epoch gives
    // -1, not 0.
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now).time_since_epoch().count();
    for (const auto& id : notes) {
        auto record = QV_TRY(store::meta::load(conn, DocType::note(), id));
        if (!record) continue;
        QV_TRY_VOID(materialise(conn, *record, now_ms));
    }
    return {};
}

// Settings come out in schema order, and one that was never set is left out. Without a settings
// record the list is empty.
SyncResult<std::vector<std::pair<std::string, RegisterValue>>> settings(quorvane_storage::Connection& conn) {
    std::vector<std::pair<std::string, RegisterValue>> out;
    auto record = QV_TRY(store::meta::load(conn, DocType::settings(), RecordId::settings_singleton()));
    if (!record) return out;
    for (const auto& spec : schema_of(DocType::settings())) {
        if (spec.tag >= record->slots.size() || !record->slots[spec.tag]) continue;
        out.emplace_back(std::string(spec.name), record->slots[spec.tag]->value);
    }
    return out;
}

// Finds notes and categories that pending ops rewrite only in part while the adopted state has no
// live record for them. If the old record has tags 0, 1 and 2 set and the ops write only tag 1,
// the values at 0 and 2 would be lacking, so it is refused. Ops that cover all three tags let it
// pass.
std::set<std::pair<DocType, RecordId>> refused_records(const State& adopted, std::span<const Op> pending,
                                                       std::span<const RecordMeta> old_records) {
    std::map<std::pair<DocType, RecordId>, const RecordMeta*> old_by_key;
    // The map points into old_records, and emplace keeps the first of two records with the same
    // key.
    for (const auto& record : old_records) old_by_key.emplace(std::pair{record.doc, record.id}, &record);
    std::map<std::pair<DocType, RecordId>, std::set<std::uint8_t>> rewritten;
    for (const auto& op : pending) {
        if (!op.doc.is_note() && !op.doc.is_category()) continue;
        // The entry is made even for an op without writes. Its tag set is then empty, so the first
        // set slot of the old record counts as not rewritten.
        auto& tags = rewritten[{op.doc, op.record}];
        for (const auto& write : op.writes) tags.insert(write.tag);
    }
    std::set<std::pair<DocType, RecordId>> refused;
    for (const auto& [key, tags] : rewritten) {
        const auto old = old_by_key.find(key);
        if (old == old_by_key.end()) continue;
        const auto& slots = old->second->slots;
        for (std::size_t tag = 0; tag < slots.size(); ++tag) {
            if (!slots[tag] || tags.count(static_cast<std::uint8_t>(tag)) != 0) continue;
            const auto now = adopted.records.find(RecordKey{key.second, key.first});
            if (now == adopted.records.end() || !now->second.is_live()) refused.insert(key);
            // One uncovered slot settles the question, since the adopted state's answer is the
            // same for the others.
            break;
        }
    }
    return refused;
}

namespace {

// Notes gathered before their stored rows are read: one slice's reads are a
// few grouped statements.
constexpr std::size_t kNotebookSliceNotes = 512;
// Fewer entries than this go in one upsert each.
constexpr std::size_t kNotebookStagedFrom = 16;

using WaitingNote = std::variant<RecordMeta, Entry>;

// Where an entry would leave its stored row in the notebook's largest
// indexes: at the same category and creation time, at the same creation time
// only, or elsewhere; or it has no live row.
enum class Place { SameCategory, SameCreation, Elsewhere, New };

// Creation time is compared first: a row that differs there is Elsewhere even if the category is
// equal.
Place place_of(const Entry& stored, const Entry& entry) {
    if (stored.createdAt != entry.createdAt) return Place::Elsewhere;
    return stored.categoryID == entry.categoryID ? Place::SameCategory : Place::SameCreation;
}

const quorvane_storage::domain::Uuid& waiting_note_id(const WaitingNote& waiting) {
    if (const auto* record = std::get_if<RecordMeta>(&waiting)) return record->id.uuid();
    return std::get<Entry>(waiting).id;
}

}  // namespace

// The working state behind NotebookWrites. Notes wait in slice, then their finished entries go to
// bulk if it is open, or to staged if not. The connection is only pointed to, so it must outlive
// this object.
struct NotebookWrites::State {
    quorvane_storage::Connection* conn = nullptr;
    std::int64_t now_ms = 0;
    std::optional<repository::BulkWrite> bulk;
    std::vector<WaitingNote> slice;
    std::vector<Entry> staged;  // the small road's entries, written by `finish`
    // Beside each staged entry: how much of its place in the indexes its
    // live row already holds (as far as the rows read back tell).
    std::vector<Place> staged_places;
    bool only_new = false;      // no note given has a live row: none is read
    bool leave_unchanged = false;  // a note whose live row reads as written is left alone
    NotebookWrites::RowsRead rows_read;  // a seeding's rows as it read them
    bool finished = false;

    SyncResult<void> write_entries(std::vector<Entry> entries, const std::vector<Place>& places) {
        if (entries.empty()) return {};
        if (bulk) {
            QV_TRY_VOID(bulk->add(entries));
            return {};
        }
        // The places stay in step with staged, index by index, because write_staged pairs them by
        // position. The bulk road above has no use for them.
        staged_places.insert(staged_places.end(), places.begin(), places.end());
        if (staged.empty()) {
            staged = std::move(entries);
        } else {
            for (auto& entry : entries) staged.push_back(std::move(entry));
        }
        return {};
    }

    SyncResult<void> write_staged() {
        if (staged.empty()) return {};
        std::vector<Entry> rows = std::move(staged);
        std::vector<Place> places = std::move(staged_places);
        staged = {};
        staged_places = {};
        // A save writes one note or a few: the staging table would cost them
        // more than the upsert's own cached statements.
        if (rows.size() < kNotebookStagedFrom) {
            // Up to 15 entries go one by one here; from 16 on they take the grouped statements
            // below.
            for (const auto& row : rows) QV_TRY_VOID(repository::upsert(*conn, row));
            return {};
        }
        // A page of pulled ops: the rows straight into the notebook a group
        // at a time, which for these few hundred rows costs less than the
        // staging table. The notes an edit left at their category and creation
        // time, or at their creation time, are written first without touching
        // the indexes on those; the upsert then writes the rest that have a
        // live row, in order, and the notes new to the notebook go in last,
        // the full-text index filled once for all of them. New rows take the
        // same rowids in the same order as if they had gone in among the rest.
        std::vector<const Entry*> same_category;
        std::vector<const Entry*> same_creation;
        for (std::size_t i = 0; i < rows.size() && i < places.size(); ++i) {
            if (places[i] == Place::SameCategory) same_category.push_back(&rows[i]);
            if (places[i] == Place::SameCreation) same_creation.push_back(&rows[i]);
        }
        // The calls return the ids they did write. A note offered here but not returned is not
        // lost: it falls through to the upsert with the rest.
        auto written = QV_TRY(repository::update_in_place_grouped(*conn, same_category, repository::InPlace::SameCategory));
        for (auto& id : QV_TRY(repository::update_in_place_grouped(*conn, same_creation, repository::InPlace::SameCreation)))
            written.push_back(std::move(id));
        // The binary search below needs the ids sorted, and compares them in their text form.
        std::sort(written.begin(), written.end());
        std::vector<Entry> rest;
        std::vector<Entry> added;
        rest.reserve(rows.size() - written.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Entry& row = rows[i];
            if (i < places.size() && places[i] == Place::New) {
                added.push_back(std::move(row));
            } else if (!std::binary_search(written.begin(), written.end(), row.id.text())) {
                rest.push_back(std::move(row));
            }
        }
        QV_TRY_VOID(repository::upsert_grouped(*conn, rest));
        QV_TRY_VOID(repository::add_new_entries(*conn, added));
        return {};
    }

    // The slice's notes as materialise_note and materialise_kept write them,
    // each id's stored rows read once for the slice.
    // Whether the note's write leaves the row the seeding read for it as it
    // reads: the columns no register carries stay as the row holds them
    // when its text stands, so the row read without them compares alike.
    bool stands_as_read(const WaitingNote& waiting) const {
        // Needs both leave_unchanged_rows and a rows_read source to have been given; otherwise the
        // slice is compared with freshly read rows or not at all.
        if (!leave_unchanged || !rows_read) return false;
        const auto* record = std::get_if<RecordMeta>(&waiting);
        // Deletions and kept copies do not pass this check, so they go on to the full path.
        if (!record || !record->is_live() || !has_present_slot(*record)) return false;
        const Entry* row = rows_read(record->id.text());
        return row != nullptr && entry_of(*record, kept_columns(*row, note_text_in(*record))) == *row;
    }

    // Resolves one slice: drops notes that already stand, reads the stored rows of the others,
    // then turns live notes into entries and deletions into trash rows. Deletions are carried out
    // at once, while entries are handed to write_entries and may reach the notebook later.
    SyncResult<void> write_slice() {
        if (slice.empty()) return {};
        std::vector<WaitingNote> notes = std::move(slice);
        slice = {};
        // Done before the grouped reads, so an unchanged note costs no read of its stored rows.
        if (rows_read) std::erase_if(notes, [&](const WaitingNote& waiting) { return stands_as_read(waiting); });
        if (notes.empty()) return {};
        std::vector<quorvane_storage::domain::Uuid> ids;
        ids.reserve(notes.size());
        for (const auto& waiting : notes) ids.push_back(waiting_note_id(waiting));
        std::unordered_map<std::string, Entry> live;
        // When the caller promised new notes only, live stays empty. Each id is then looked up in
        // the trash, and each entry is placed as New.
        if (!only_new) {
            for (auto& entry : QV_TRY(repository::fetch_many(*conn, ids))) {
                std::string key = entry.id.text();
                live.emplace(std::move(key), std::move(entry));
            }
        }
        // Only ids without a live row are sought in the trash, which gives the live row the same
        // precedence as in device_local.
        std::vector<quorvane_storage::domain::Uuid> not_live;
        for (const auto& id : ids)
            if (!live.contains(id.text())) not_live.push_back(id);
        std::unordered_map<std::string, trash::DeletedEntry> trashed;
        for (auto& deleted : QV_TRY(trash::fetch_many(*conn, not_live))) {
            std::string key = deleted.entry.id.text();
            trashed.emplace(std::move(key), std::move(deleted));
        }
        auto stored = [&](const quorvane_storage::domain::Uuid& id) -> const Entry* {
            const std::string key = id.text();
            if (const auto found = live.find(key); found != live.end()) return &found->second;
            if (const auto found = trashed.find(key); found != trashed.end()) return &found->second.entry;
            return nullptr;
        };

        std::vector<Entry> entries;
        entries.reserve(notes.size());
        std::vector<Place> places;
        places.reserve(notes.size());
        auto add_entry = [&](Entry entry) {
            const auto row = live.find(entry.id.text());
            // Compared with its local columns already filled in, so an equal entry would rewrite
            // the row with the same contents.
            if (leave_unchanged && row != live.end() && row->second == entry) return;
            places.push_back(row == live.end() ? Place::New : place_of(row->second, entry));
            entries.push_back(std::move(entry));
        };
        std::vector<std::string> deleted;  // whose text conflict rows go, in one pass for the slice
        for (auto& waiting : notes) {
            if (auto* kept = std::get_if<Entry>(&waiting)) {
                // The same replacement as in materialise_kept: the stored row's local columns win
                // over those the copy brought.
                if (const Entry* local = stored(kept->id)) {
                    KeptColumns columns = kept_columns(*local, kept->text);
                    kept->embedding = std::move(columns.embedding);
                    kept->embeddingModelVersion = std::move(columns.embedding_model_version);
                    kept->sourceRecordingID = std::move(columns.source_recording_id);
                }
                add_entry(std::move(*kept));
                continue;
            }
            auto& record = std::get<RecordMeta>(waiting);
            const auto& id = record.id.uuid();
            const std::string_view text = note_text_in(record);
            const Entry* found = stored(id);
            if (record.is_live()) {
                if (!has_present_slot(record)) continue;
                // Worked out before the record is moved on the next line, because text is a view
                // into that record.
                KeptColumns columns = found ? kept_columns(*found, text) : nothing_kept();
                add_entry(entry_of(std::move(record), std::move(columns)));
                continue;
            }
            const bool was_live = live.contains(id.text());
            if (was_live) QV_TRY(repository::remove(*conn, id));
            // Listed before the check for a stored copy, so conflict rows are cleared even for a
            // note this device never held.
            deleted.push_back(id.text());
            if (!found) continue;
            // The stored entry is copied, not moved, because found points into the maps read for
            // this slice.
            Entry gone = has_present_slot(record) ? entry_of(record, kept_columns(*found, text)) : *found;
            const auto deleted_at = static_cast<std::int64_t>(physical_of(record.deleted->hlc));
            QV_TRY_VOID(trash::put(*conn, trash::DeletedEntry{std::move(gone), deleted_at}, now_ms));
        }
        QV_TRY_VOID(quorvane_storage::sync_shortcut_rows::delete_text_conflicts(*conn, deleted));
        return write_entries(std::move(entries), places);
    }

    // The 512th waiting note triggers the slice's write. Staged entries are checked only then, so
    // they can pass kBulkNotes by part of a slice before they are written out, which bounds the
    // memory they take.
    SyncResult<void> wait(WaitingNote waiting) {
        slice.push_back(std::move(waiting));
        if (slice.size() < kNotebookSliceNotes) return {};
        QV_TRY_VOID(write_slice());
        if (staged.size() >= NotebookWrites::kBulkNotes) QV_TRY_VOID(write_staged());
        return {};
    }
};

NotebookWrites::NotebookWrites(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
NotebookWrites::NotebookWrites(NotebookWrites&&) noexcept = default;
// Let go before `finish` with notes still waiting: as the bulk road does,
// the transaction is rolled back, so that no COMMIT stores a notebook
// without them.
NotebookWrites::~NotebookWrites() {
    // A moved-from object has no state and must do nothing here, since its notes now belong to the
    // object it was moved into.
    if (!state_ || state_->finished) return;
    if (state_->slice.empty() && state_->staged.empty()) return;
    quorvane_storage::RollbackGuard(*state_->conn).rollback_if_open();
}

// The number of notes is the caller's forecast and picks the road once: from kBulkNotes on a bulk
// write is opened, below it entries are staged. With only_new the caller vouches that no given
// note has a live row, because none is read to check it.
SyncResult<NotebookWrites> NotebookWrites::begin(quorvane_storage::Connection& conn, std::int64_t now_ms,
                                                 std::size_t notes, bool only_new) {
    auto state = std::make_unique<State>();
    state->conn = &conn;
    state->now_ms = now_ms;
    state->only_new = only_new;
    if (notes >= NotebookWrites::kBulkNotes) {
        const auto kind = only_new ? repository::BulkKind::Adding : repository::BulkKind::Rewriting;
        state->bulk.emplace(QV_TRY(repository::BulkWrite::begin(conn, kind)));
    }
    return NotebookWrites(std::move(state));
}

// A category is written at once while a note waits, so the order of calls is not the order of
// writes. Records of other types are passed over without an error.
SyncResult<void> NotebookWrites::add(const RecordMeta& record) {
    if (record.doc.is_category()) return materialise_category(*state_->conn, record);
    if (!record.doc.is_note()) return {};
    return state_->wait(record);
}

// Moves a note's record into the slice, which spares copying its text. Other records go to the
// overload above.
SyncResult<void> NotebookWrites::add(RecordMeta&& record) {
    if (!record.doc.is_note()) return add(static_cast<const RecordMeta&>(record));
    return state_->wait(std::move(record));
}

// The entry waits as it is and gets its local columns when its slice is written.
SyncResult<void> NotebookWrites::add_kept(const Entry& kept) { return state_->wait(kept); }

// Takes effect for slices written after this call, so it belongs before the first note is added.
void NotebookWrites::leave_unchanged_rows() noexcept { state_->leave_unchanged = true; }

// The source is called while slices are written, so whatever it reads from must last until finish.
// It has an effect only together with leave_unchanged_rows.
void NotebookWrites::rows_read(RowsRead rows) { state_->rows_read = std::move(rows); }

// The order matters: the last slice feeds either staged or bulk, so it goes first, and the bulk
// write is closed once nothing more can be added. The finished flag is set last, so an error on
// the way leaves it false for the destructor.
SyncResult<void> NotebookWrites::finish() {
    State& s = *state_;
    QV_TRY_VOID(s.write_slice());
    QV_TRY_VOID(s.write_staged());
    if (s.bulk) QV_TRY_VOID(s.bulk->finish());
    s.finished = true;
    return {};
}

}  // namespace quorvane_sync::engine
