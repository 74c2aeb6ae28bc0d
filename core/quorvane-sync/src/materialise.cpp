/*
 * Turns merged records into stored rows, and entries and categories back into tagged register
 * values. persist_records saves each record's merged state and then its row, either from the
 * record or from the entry that the keep list supplies instead; show_merged writes note rows again
 * later from the saved state. The tags are bare numbers that the writing and reading functions
 * have to agree on. Embeddings and the source recording are not registers, so they are carried
 * over from the row already on the device.
 */
#include "quorvane_sync/materialise.hpp"

#include <algorithm>
#include <chrono>

#include "quorvane_storage/sync/shortcut_rows.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/shortcuts.hpp"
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

Timestamp time_of_ms(std::int64_t ms) {
    // A time out of range becomes the epoch and is not clamped to the nearer end: one millisecond
    // past kLastStoredMs gives 1970, not 9999.
    if (ms < kFirstStoredMs || ms > kLastStoredMs) return epoch_start();
    return Timestamp{std::chrono::milliseconds{ms}};
}

// Null covers three cases: a tag past the record's slots, a slot never written, and a value of
// another type. Callers then leave the field at its default.
template <class T>
const T* slot_as(const RecordMeta& record, std::uint8_t tag) {
    if (tag >= record.slots.size() || !record.slots[tag]) return nullptr;
    return std::get_if<T>(&record.slots[tag]->value.value);
}

bool has_present_slot(const RecordMeta& record) {
    return std::any_of(record.slots.begin(), record.slots.end(), [](const auto& slot) { return slot.has_value(); });
}

std::string note_text_of(const RecordMeta& record) {
    const auto* text = slot_as<std::string>(record, 1);
    return text ? *text : std::string();
}

KeptColumns nothing_kept() { return KeptColumns{{}, {}, std::nullopt}; }

SyncResult<void> materialise_note(quorvane_storage::Connection& conn, const RecordMeta& record, std::int64_t now_ms) {
    const auto& id = record.id.uuid();
    const std::string text = note_text_of(record);
    if (record.is_live()) {
        // A merge creates the record before it looks at the writes, so a live record can have no
        // slot at all; it gets no row.
        if (!has_present_slot(record)) return {};
        auto kept = QV_TRY(device_local(conn, id, text));
        QV_TRY_VOID(repository::upsert(conn, entry_of(record, kept ? std::move(*kept) : nothing_kept())));
        return {};
    }
    // The row is read before the removal below, since its device-only columns and its contents are
    // still needed for the trash.
    std::optional<Entry> found = QV_TRY(repository::fetch(conn, id));
    if (!found) {
        if (auto trashed = QV_TRY(trash::fetch(conn, id))) found = std::move(trashed->entry);
    }
    QV_TRY(repository::remove(conn, id));
    QV_TRY_VOID(quorvane_storage::sync_shortcut_rows::delete_text_conflicts(conn, id.text()));
    // A note this device had neither live nor in the trash gets no trash entry, even when the
    // deleted record carries text.
    if (!found) return {};
    // A deleted record with slots goes to the trash with its merged contents; one without has
    // nothing to build from, so the row goes in as it was found.
    Entry trashed = has_present_slot(record) ? entry_of(record, kept_columns(*found, text)) : std::move(*found);
    // The deletion time comes from the delete's own stamp, so a deletion that arrives days later
    // keeps the time it was made; now_ms is only passed along beside it.
    const auto deleted_at = static_cast<std::int64_t>(physical_of(record.deleted->hlc));
    QV_TRY_VOID(trash::put(conn, trash::DeletedEntry{std::move(trashed), deleted_at}, now_ms));
    return {};
}

}  // namespace

Entry entry_of(const RecordMeta& note, KeptColumns kept) {
    Entry entry = Entry::make(note.id.uuid(), note_text_of(note), time_of_ms(note.created));
    const auto* kind = slot_as<std::int64_t>(note, 0);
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

// The tags 0 to 7 must match those entry_of reads, and the numeric values of EntryKind must match
// its 1 and 2, or a saved entry comes back changed.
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

// Gives nullopt for a category that is deleted or has no slot; otherwise missing texts come back
// empty and a missing order as 0.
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

// An embedding is computed from the text, so it survives only while the text is identical; the
// source recording stays with the note through any edit.
KeptColumns kept_columns(const Entry& existing, std::string_view new_text) {
    if (existing.text == new_text) {
        return KeptColumns{existing.embedding, existing.embeddingModelVersion, existing.sourceRecordingID};
    }
    return KeptColumns{{}, {}, existing.sourceRecordingID};
}

// The live row is preferred and the trash is the fallback, so a note that becomes live again after
// a deletion gets its columns back. An empty optional means neither place has the note.
SyncResult<std::optional<KeptColumns>> device_local(quorvane_storage::Connection& conn,
                                                    const quorvane_storage::domain::Uuid& id,
                                                    std::string_view new_text) {
    if (auto live = QV_TRY(repository::fetch(conn, id))) return std::optional<KeptColumns>{kept_columns(*live, new_text)};
    if (auto trashed = QV_TRY(trash::fetch(conn, id))) {
        return std::optional<KeptColumns>{kept_columns(trashed->entry, new_text)};
    }
    return std::optional<KeptColumns>{};
}

SyncResult<void> materialise_kept(quorvane_storage::Connection& conn, const Entry& kept) {
    Entry entry = kept;
    // With no stored row to take them from, the entry keeps the three columns it came with.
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

// Saves a batch of merged records with their rows. The keep list and the held records are updated
// after the loop.
SyncResult<void> persist_records(quorvane_storage::Connection& conn, const WorkingSet& records, std::uint64_t clock_ms,
                                 const store::kept::JoinKeep* keep, std::int64_t now_ms) {
    std::vector<RecordId> no_longer_kept;
    bool touched_a_category = false;
    for (const auto& [key, record] : records) {
        QV_TRY_VOID(store::meta::save(conn, record));
        const Entry* local = keep ? keep->newer_than(record) : nullptr;
        if (local) {
            // The device's own entry is shown while the merged state is already saved above;
            // keeping the id lets show_merged put the merged note in its place later.
            QV_TRY_VOID(materialise_kept(conn, *local));
            QV_TRY_VOID(store::kept::keep(conn, record));
        } else {
            QV_TRY_VOID(materialise(conn, record, now_ms));
            if (record.doc.is_note()) no_longer_kept.push_back(record.id);
        }
        touched_a_category = touched_a_category || record.doc.is_category();
    }
    QV_TRY_VOID(store::kept::forget(conn, no_longer_kept));
    QV_TRY_VOID(store::held::hold(conn, records, clock_ms));
    // Runs once, after every category row of the batch is written, so that it works on the final
    // set and not on a half-written one.
    if (touched_a_category) QV_TRY_VOID(settle_shortcuts(conn));
    return {};
}

SyncResult<void> show_merged(quorvane_storage::Connection& conn, std::span<const RecordId> notes,
                             quorvane_storage::domain::Timestamp now) {
    // floor rounds towards the past even before the epoch, where a plain cast would round towards
    // zero: -0.5 ms becomes -1.
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now).time_since_epoch().count();
    for (const auto& id : notes) {
        auto record = QV_TRY(store::meta::load(conn, DocType::note(), id));
        if (!record) continue;
        QV_TRY_VOID(materialise(conn, *record, now_ms));
    }
    return {};
}

SyncResult<std::vector<std::pair<std::string, RegisterValue>>> settings(quorvane_storage::Connection& conn) {
    std::vector<std::pair<std::string, RegisterValue>> out;
    auto record = QV_TRY(store::meta::load(conn, DocType::settings(), RecordId::settings_singleton()));
    if (!record) return out;
    for (const auto& spec : schema_of(DocType::settings())) {
        // A setting never written is left out and not given a default; without a settings record
        // the list is empty.
        if (spec.tag >= record->slots.size() || !record->slots[spec.tag]) continue;
        out.emplace_back(std::string(spec.name), record->slots[spec.tag]->value);
    }
    return out;
}

// Finds the notes and categories whose pending ops rewrite only part of the old record while the
// adopted state has no live record to hold the rest. With old slots 0, 1 and 6 and a pending write
// to 1 alone, slot 0 is not covered, so the record is refused if it is absent or deleted in the
// adopted state. Had all three been rewritten, it would not be.
std::set<std::pair<DocType, RecordId>> refused_records(const State& adopted, std::span<const Op> pending,
                                                       std::span<const RecordMeta> old_records) {
    std::map<std::pair<DocType, RecordId>, const RecordMeta*> old_by_key;
    for (const auto& record : old_records) old_by_key.emplace(std::pair{record.doc, record.id}, &record);
    std::map<std::pair<DocType, RecordId>, std::set<std::uint8_t>> rewritten;
    for (const auto& op : pending) {
        if (!op.doc.is_note() && !op.doc.is_category()) continue;
        // The entry is made even for an op without writes; its empty set leaves every filled old
        // slot uncovered.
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
            // One uncovered slot is enough, as the check on the adopted record does not depend on
            // the tag.
            break;
        }
    }
    return refused;
}

}  // namespace quorvane_sync::engine
