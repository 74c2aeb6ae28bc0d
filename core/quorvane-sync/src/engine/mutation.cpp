#include <algorithm>
#include <chrono>

#include "quorvane_sync/conflict.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/merge.hpp"
#include "engine/same_name.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_storage/entry_presence.hpp"
#include "quorvane_storage/sync/conflict_rows.hpp"
#include "store/held.hpp"

namespace quorvane_sync::engine {

namespace {

namespace trash = quorvane_storage::trash;
using Selector = UpsertMode::Selector;

constexpr std::uint8_t kMutationShortcutTag = 1;  // of a category
constexpr std::uint8_t kMutationTextTag = 1;      // of a note
constexpr std::uint8_t kMutationCategoryTag = 2;  // of a note
constexpr std::int64_t kMutationFreshNoteMs = 3'600'000;
constexpr auto kMutationEditedLater = std::chrono::seconds(1);

std::int64_t floor_ms(Timestamp at) {
    return std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The shortcut a save writes differs from the winner's in what it stands for.
bool shortcut_moved(const RegisterValue& winner, const RegisterValue& given) {
    const auto* old_text = std::get_if<std::string>(&winner.value);
    const auto* new_text = std::get_if<std::string>(&given.value);
    if (old_text && new_text) return stands_for(*old_text) != stands_for(*new_text);
    return winner != given;
}

// The record's metadata in a fresh working set, and a pointer to it there.
SyncResult<const RecordMeta*> load_one(quorvane_storage::Connection& conn, State& working, const RecordKey& key) {
    QV_TRY_VOID(store::meta::load_into(conn, working, std::span<const RecordKey>(&key, 1)));
    const auto found = working.records.find(key);
    return found == working.records.end() ? nullptr : &found->second;
}

bool deleted_in_sync(const RecordMeta* record) { return record && record->deleted && !record->is_live(); }

// What a copy of the trashed note keeps of it, when a copy keeps its text.
enum class KeptInCopy { Nothing, Text, Everything };

// Whether two versions of a note agree on everything a person sees of it;
// the lock is left out, since a copy never carries it.
bool holds_the_same_version(const Entry& copy, const Entry& trashed) {
    return copy.kind == trashed.kind && copy.text == trashed.text && copy.categoryID == trashed.categoryID &&
           copy.dueDate == trashed.dueDate && copy.hasTime == trashed.hasTime && copy.done == trashed.done &&
           copy.isPinned == trashed.isPinned && copy.alarmEnabled == trashed.alarmEnabled &&
           copy.alarmDate == trashed.alarmDate;
}

// A live conflict copy of this same note, as the sync rows pair them, whose
// text is the text a recovery would bring back. A copy of another note that
// happens to read the same is no copy of this one.
SyncResult<KeptInCopy> kept_in_a_copy(quorvane_storage::Connection& conn, const Entry& trashed, std::string_view back) {
    KeptInCopy kept = KeptInCopy::Nothing;
    for (const auto& copy_text : QV_TRY(quorvane_storage::sync_conflict_rows::copies_of(conn, trashed.id.text()))) {
        const auto copy_id = quorvane_storage::domain::Uuid::parse(copy_text);
        if (!copy_id || *copy_id == trashed.id) continue;
        const auto copy = QV_TRY(quorvane_storage::repository::fetch(conn, *copy_id));
        if (!copy || copy->text != back) continue;
        Entry version = trashed;
        version.text = std::string(back);
        if (holds_the_same_version(*copy, version)) return KeptInCopy::Everything;
        kept = KeptInCopy::Text;
    }
    return kept;
}

// What each register of a known note reads as in its row: a missing slot as
// its column's empty value, a done to-do's completion time as the row fills
// it. A save hands back what it read from the row, so only a value that
// differs from this one is the person's change; writing the rest would put a
// fresh stamp on values nobody touched, over another device's change.
TaggedValues shown_registers(const RecordMeta* record, DocType doc) {
    if (!record || !doc.is_note()) return {};
    return entry_registers(entry_of(*record, KeptColumns{{}, {}, std::nullopt}));
}

const RegisterValue* shown_at(const TaggedValues& shown, std::uint8_t tag) {
    for (const auto& [shown_tag, value] : shown) {
        if (shown_tag == tag) return &value;
    }
    return nullptr;
}

}  // namespace

namespace {

// Saves whose sync rows wait at most before they are written.
constexpr std::size_t kSyncRowsAtOnce = 256;

}  // namespace

std::int64_t Mutation::now_ms() const { return floor_ms(now_); }

SyncResult<bool> Mutation::kept_by_join(DocType doc, const RecordId& id) {
    if (!doc.is_note()) return false;
    // Gathered saves only ever take notes off the list: one found empty
    // stays so while nothing else wrote.
    if (notes_unsynced_ && kept_none_) return false;
    return store::kept::contains(conn_, id);
}

SyncResult<bool> Mutation::known_without_meta(DocType doc, bool waiting) {
    if (!doc.is_note() || gather_notes_ == 0 || waiting) return false;
    if (!notes_checked_) {
        notes_unsynced_ = !QV_TRY(store::meta::any_of(conn_, DocType::note())) && !QV_TRY(store::held::any(conn_));
        kept_none_ = notes_unsynced_ && QV_TRY(store::kept::count(conn_)) == 0;
        notes_checked_ = true;
    }
    return notes_unsynced_;
}

Mutation::GatherSpot Mutation::gather_spot(DocType doc, const RecordId& id) const {
    if (!doc.is_note() || gathered_ids_.empty()) return GatherSpot{false, gathered_ids_.end()};
    const auto at = gathered_ids_.lower_bound(id.text());
    return GatherSpot{at != gathered_ids_.end() && *at == id.text(), at};
}

SyncResult<void> Mutation::flush_gathered() {
    // From here on stored metadata may name notes no longer gathered.
    notes_unsynced_ = false;
    // The sync rows first: the bulk road's end counts the notes without
    // metadata again.
    QV_TRY_VOID(gathered_sync_.write(conn_));
    if (!gathered_) return {};
    auto writes = std::move(*gathered_);
    gathered_.reset();
    gathered_ids_.clear();
    rows_left_.clear();
    return writes.finish();
}

SyncResult<void> Mutation::write_gathered() {
    gather_notes_ = 0;
    return flush_gathered();
}

SyncResult<void> Mutation::commit(State& working, const Op& op, const GatherSpot* may_wait_at) {
    // What was read before this write no longer stands for the record.
    if (!known_keys_.empty()) {
        known_keys_.erase(RecordKey{op.record, op.doc});
        known_.records.erase(RecordKey{op.record, op.doc});
    }
    merge_into_beside(working, std::span<const Op>(&op, 1), Lineage{});
    // The working set started without copies: these are this merge's.
    std::vector<ConflictCopy> copies;
    for (const auto& [id, copy] : working.conflicts) copies.push_back(copy);
    // A seeding's note whose row was left for this later save waits again:
    // its sync rows were written before it was read, its row waits now.
    const bool row_was_left = may_wait_at && may_wait_at->waiting && rows_left_.contains(op.record.text());
    const bool waits = may_wait_at && gather_notes_ > 0 && copies.empty() && working.records.size() == 1 &&
                       (!may_wait_at->waiting || row_was_left);
    if (!waits) QV_TRY_VOID(flush_gathered());
    const auto settled = QV_TRY(settle_copies(conn_, working, copies, clock_, now_));
    if (waits) {
        if (!gathered_) {
            gathered_.emplace(QV_TRY(NotebookWrites::begin(conn_, now_ms(), gather_notes_, gather_new_)));
            if (gather_resaves_) {
                gathered_->leave_unchanged_rows();
                if (rows_read_) gathered_->rows_read(rows_read_);
            }
            // Rows written before the next gathering began are stored ones.
            gather_new_ = false;
        }
        gathered_ids_.emplace_hint(may_wait_at->at, op.record.text());
        // What persist_records writes of the one note and the queued op,
        // their sync rows waiting with the note's row; no copy was made, so
        // no copy op is queued. The row takes the record last.
        RecordMeta& record = working.records.begin()->second;
        QV_TRY_VOID(gathered_sync_.add(record, clock_ms(), op, now_, notes_unsynced_ && !row_was_left));
        // A row is left only where the notebook holds one: a note it lacks
        // gets its row now, as it reads at this save.
        if (gather_resaves_ && row_later_ &&
            ((rows_read_ && rows_read_(op.record.text()) != nullptr) ||
             QV_TRY(quorvane_storage::entry_presence::holds_row(conn_, op.record.uuid())))) {
            rows_left_.insert(op.record.text());
        } else {
            rows_left_.erase(op.record.text());
            QV_TRY_VOID(gathered_->add(std::move(record)));
        }
        if (gathered_sync_.size() >= kSyncRowsAtOnce) QV_TRY_VOID(gathered_sync_.write(conn_));
        return {};
    }
    QV_TRY_VOID(persist_records(conn_, working.records, clock_ms(), nullptr, now_ms()));
    QV_TRY(store::outbox::enqueue(conn_, op, now_));
    for (const auto& copy_op : settled.copy_ops) QV_TRY(store::outbox::enqueue(conn_, copy_op, now_));
    return {};
}

SyncResult<Stamp> Mutation::issue_stamp(std::optional<Hlc> replaced) {
    if (own_clock_) {
        HlcState next = *own_clock_;
        const Stamp stamp = QV_TRY(next.issue_above(stamping_, replaced));
        own_issued_ = stamp.hlc < own_ceiling_;
        if (own_issued_) {
            *own_clock_ = next;
            return stamp;
        }
    }
    return clock_.issue_above(stamping_, replaced);
}

std::uint64_t Mutation::clock_ms() const {
    return physical_of(own_issued_ ? own_clock_->last() : clock_.last());
}

SyncResult<std::optional<Stamp>> Mutation::upsert_with(DocType doc, const RecordId& id,
                                                       const TaggedValues& registers, UpsertMode mode) {
    return upsert_registers(doc, id, registers, mode, nullptr);
}

SyncResult<std::optional<Stamp>> Mutation::upsert_registers(DocType doc, const RecordId& id,
                                                            TaggedValues registers, UpsertMode mode,
                                                            const std::optional<Hlc>* text_base) {
    const GatherSpot spot = gather_spot(doc, id);
    // A note saved again reads the metadata its first save left.
    if (spot.waiting) QV_TRY_VOID(gathered_sync_.write(conn_));
    State working;
    const RecordMeta* record = nullptr;
    if (!QV_TRY(known_without_meta(doc, spot.waiting))) {
        const RecordKey key{id, doc};
        if (doc.is_note() && !spot.waiting && known_keys_.erase(key) > 0) {
            // Read with the others before the first save; this save changes it.
            if (auto known = known_.records.extract(key)) record = &working.records.insert(std::move(known)).position->second;
        } else {
            known_keys_.erase(key);
            record = QV_TRY(load_one(conn_, working, key));
        }
    }
    // A seeding's resave waits with the gathered saves unless the record
    // itself forces the write (deleted in sync, or kept by a join).
    const bool seeded_resave = gather_resaves_ && gather_notes_ > 0 && mode.selector == Selector::Resave;
    const bool forced_here = deleted_in_sync(record) || (!seeded_resave && mode.always_forced()) ||
                             QV_TRY(kept_by_join(doc, id));
    const bool forced = forced_here || mode.always_forced();

    const TaggedValues shown = shown_registers(record, doc);
    // The newest stamp among what this write replaces: the op is stamped
    // above it, so the later edit wins whatever the clocks that made them
    // read. A deleted record's delete is replaced too.
    std::optional<Hlc> replaced;
    if (record && record->deleted) replaced = record->deleted->hlc;
    std::vector<RegisterWrite> writes;
    writes.reserve(registers.size() + 1);
    for (auto& [tag, given] : registers) {
        if (doc.is_note() && tag == kCreatedTag && record) continue;
        const RegisterSlot* winner = nullptr;
        if (record && tag < record->slots.size() && record->slots[tag]) winner = &*record->slots[tag];
        const bool shortcut = doc.is_category() && tag == kMutationShortcutTag;
        // Each given value is read once, so it moves into its write; a
        // shortcut's is still compared below.
        RegisterValue value = shortcut ? RegisterValue(given) : std::move(given);
        if (shortcut) {
            if (!winner) {
                value = unparked_value(given);
            } else if (forced) {
                value = unparked_value(mode.selector == Selector::ParkedOwn ? winner->value : given);
            } else if (mode.selector == Selector::ParkedOwn || !shortcut_moved(winner->value, given)) {
                continue;
            } else {
                value = unparked_value(given);
            }
        }
        const RegisterValue* current = doc.is_note() ? shown_at(shown, tag) : nullptr;
        if (!current && winner) current = &winner->value;
        if (current && !forced && *current == value) continue;
        std::optional<Hlc> base;
        if (mode.selector == Selector::CreatedWithBase && tag == mode.tag) {
            base = mode.base;
        } else if (text_base && doc.is_note() && tag == kMutationTextTag) {
            base = *text_base;
        } else if (winner) {
            base = winner->stamp.hlc;
        }
        if (winner) replaced = std::max(replaced.value_or(0), winner->stamp.hlc);
        writes.push_back(RegisterWrite{tag, base, std::move(value)});
    }
    if (writes.empty()) return std::optional<Stamp>{};
    // A deleted note written again comes back whole, and its creation time
    // with it: a device that collected its tombstone no longer knows the
    // note and would otherwise take the time of this op as its creation.
    if (doc.is_note() && deleted_in_sync(record)) {
        writes.push_back(RegisterWrite{kCreatedTag, std::nullopt, RegisterValue::integer(record->created)});
    }

    if (mode.selector == Selector::Created || mode.selector == Selector::CreatedWithBase) {
        auto& created = working.record_mut(doc, id, mode.created_ms);
        created.created = std::min(created.created, mode.created_ms);
    }
    const Stamp stamp = QV_TRY(issue_stamp(replaced));
    const Op op{stamp.hlc, stamp.device, id, doc, false, std::move(writes)};
    QV_TRY_VOID(commit(working, op, doc.is_note() && !text_base && !forced_here ? &spot : nullptr));
    return std::optional<Stamp>(stamp);
}

SyncResult<std::optional<Stamp>> Mutation::remove_at(DocType doc, const RecordId& id,
                                                     std::optional<Hlc> explicit_hlc) {
    QV_TRY_VOID(flush_gathered());
    State working;
    const RecordMeta* record = QV_TRY(load_one(conn_, working, RecordKey{id, doc}));
    if (deleted_in_sync(record) && !QV_TRY(kept_by_join(doc, id))) return std::optional<Stamp>{};

    if (explicit_hlc && own_clock_ && *explicit_hlc < own_ceiling_) {
        // Below the ceiling the value is weighed on the clock the other
        // stamps of this run come from: a write made meanwhile moved only
        // the notebook's clock, past the ceiling.
        if (*explicit_hlc <= own_clock_->last()) return std::optional<Stamp>{};
        *own_clock_ = HlcState(own_clock_->device(), *explicit_hlc);
        own_issued_ = true;
    } else if (explicit_hlc) {
        if (*explicit_hlc <= clock_.last()) return std::optional<Stamp>{};
        clock_ = HlcState(clock_.device(), *explicit_hlc);
        own_issued_ = false;
    }
    // A delete made over the note's values wins over them, as an edit does.
    std::optional<Hlc> replaced;
    if (record) {
        if (record->deleted) replaced = record->deleted->hlc;
        for (const auto& slot : record->slots)
            if (slot) replaced = std::max(replaced.value_or(0), slot->stamp.hlc);
    }
    const Stamp stamp =
        explicit_hlc ? Stamp{*explicit_hlc, clock_.device()} : QV_TRY(issue_stamp(replaced));
    const Op op{stamp.hlc, stamp.device, id, doc, true, {}};
    QV_TRY_VOID(commit(working, op));
    return std::optional<Stamp>(stamp);
}

SyncResult<std::optional<Stamp>> Mutation::save_entry(const Entry& entry) {
    return upsert_registers(DocType::note(), RecordId(entry.id), note_registers(entry), UpsertMode::save(), nullptr);
}

SyncResult<std::optional<RecordId>> Mutation::save_entry_displacing(const Entry& entry) {
    QV_TRY_VOID(flush_gathered());
    const RecordId id(entry.id);
    const auto stored = QV_TRY(store::meta::load(conn_, DocType::note(), id));
    const RegisterSlot* held = nullptr;
    if (stored && stored->is_live() && stored->slots.size() > kMutationTextTag && stored->slots[kMutationTextTag]) {
        held = &*stored->slots[kMutationTextTag];
    }
    const auto* held_text = held ? std::get_if<std::string>(&held->value.value) : nullptr;
    if (!held_text || *held_text == entry.text) {
        QV_TRY(save_entry(entry));
        return std::optional<RecordId>{};
    }
    // Written on the version the stored text replaced, the text is concurrent
    // with the stored one: the merge keeps that as a copy, here and on every
    // device, and a late write older than the stored text is still an
    // ordinary overwrite.
    const std::optional<Hlc> text_base = held->base;
    const Stamp displaced = held->stamp;
    const auto written = QV_TRY(upsert_registers(DocType::note(), id, note_registers(entry), UpsertMode::save(), &text_base));
    if (!written) return std::optional<RecordId>{};
    return std::optional<RecordId>(derive_copy_id(id, displaced));
}

TaggedValues Mutation::note_registers(const Entry& entry) const {
    TaggedValues registers = entry_registers(entry);
    const std::int64_t created_ms = floor_ms(entry.createdAt);
    const bool edited_later = entry.updatedAt - entry.createdAt > kMutationEditedLater;
    const auto latest_ms = static_cast<std::int64_t>(
        std::max(physical_ms_of(stamping_), physical_of(clock_.last())));
    const bool made_earlier = created_ms >= 0 && created_ms + kMutationFreshNoteMs < latest_ms;
    if (edited_later || made_earlier) registers.emplace_back(kCreatedTag, RegisterValue::integer(created_ms));
    return registers;
}

SyncResult<std::optional<Stamp>> Mutation::delete_entry(const quorvane_storage::domain::Uuid& id) {
    return remove_at(DocType::note(), RecordId(id), std::nullopt);
}

SyncResult<std::optional<Stamp>> Mutation::delete_category(const quorvane_storage::domain::Uuid& id) {
    return remove_at(DocType::category(), RecordId(id), std::nullopt);
}

SyncResult<std::optional<Stamp>> Mutation::save_category(const Category& category, std::int64_t sort_order) {
    UpsertMode mode = UpsertMode::save();
    if (auto parked = parse_parked_shortcut(category.shortcut)) {
        if (parked->owner.text() == RecordId(category.id).text()) {
            mode = UpsertMode::parked_own();
        } else if (stands_for(category.shortcut).empty()) {
            // Another owner's marker: what it stands for, through any
            // nesting, decides.
            mode = UpsertMode::parked_own();
        }
    }
    return upsert_with(DocType::category(), RecordId(category.id), category_registers(category, sort_order), mode);
}

SyncResult<std::optional<Stamp>> Mutation::set_setting(std::string_view name, const RegisterValue& value) {
    auto spec = check_setting(name, value);
    if (!spec) return std::optional<Stamp>{};
    return upsert_with(DocType::settings(), RecordId::settings_singleton(), TaggedValues{{spec->tag, value}},
                       UpsertMode::save());
}

SyncResult<std::optional<Stamp>> Mutation::forget_entry(const quorvane_storage::domain::Uuid& id) {
    QV_TRY_VOID(flush_gathered());
    const RecordId record(id);
    if (!QV_TRY(delete_now_reaches_peers(conn_, record))) return std::optional<Stamp>{};
    const Stamp stamp = QV_TRY(clock_.issue(stamping_));
    const Op op{stamp.hlc, stamp.device, record, DocType::note(), false,
                {RegisterWrite{kForgetTag, std::nullopt, RegisterValue::integer(now_ms())}}};
    QV_TRY(store::outbox::enqueue(conn_, op, now_));
    return std::optional<Stamp>(stamp);
}

SyncResult<trash::DeleteNow> Mutation::delete_now(const quorvane_storage::domain::Uuid& id) {
    QV_TRY_VOID(flush_gathered());
    const auto outcome = QV_TRY(trash::delete_now(conn_, id));
    if (outcome == trash::DeleteNow::Deleted) QV_TRY(forget_entry(id));
    return outcome;
}

SyncResult<std::optional<Stamp>> Mutation::recover_entry(const quorvane_storage::domain::Uuid& id) {
    QV_TRY_VOID(flush_gathered());
    auto trashed = QV_TRY(trash::fetch(conn_, id));
    if (!trashed) return std::optional<Stamp>{};
    if (trash::elapsed_ms(now_ms(), trashed->deletedAt) >= trash::RETENTION_MS) {
        QV_TRY(trash::forget(conn_, id));
        return std::optional<Stamp>{};
    }
    const RecordId record_id(id);
    auto stored = QV_TRY(store::meta::load(conn_, DocType::note(), record_id));
    TaggedValues present;
    if (stored) {
        for (std::size_t tag = 0; tag < stored->slots.size(); ++tag) {
            if (stored->slots[tag]) present.emplace_back(static_cast<std::uint8_t>(tag), stored->slots[tag]->value);
        }
    }
    // The text the recovery would bring back: the note's register, or the
    // trash row's own when sync holds none.
    std::string_view back = trashed->entry.text;
    for (const auto& [tag, value] : present) {
        if (const auto* text = std::get_if<std::string>(&value.value); tag == kMutationTextTag && text) back = *text;
    }
    // A copy of this note already keeping the text stands for it: bringing
    // the note back would keep one text twice. The trash row goes only when
    // the copy keeps all of it; else it stays for the person to decide.
    if ((present.empty() || (stored->deleted && !stored->is_live())) && !back.empty()) {
        const KeptInCopy kept = QV_TRY(kept_in_a_copy(conn_, trashed->entry, back));
        if (kept == KeptInCopy::Everything) QV_TRY(trash::forget(conn_, id));
        if (kept != KeptInCopy::Nothing) return std::optional<Stamp>{};
    }
    if (present.empty()) {
        Entry entry = trashed->entry;
        if (entry.categoryID) {
            if (auto moved = QV_TRY(same_name::destination_of(conn_, RecordId(*entry.categoryID)))) {
                entry.categoryID = moved->uuid();
            }
        }
        entry.updatedAt = now_;
        return save_entry(entry);
    }
    if (stored->deleted && !stored->is_live()) {
        for (auto& [tag, value] : present) {
            if (tag != kMutationCategoryTag) continue;
            const auto* category = std::get_if<std::optional<quorvane_storage::domain::Uuid>>(&value.value);
            if (!category || !*category) continue;
            if (auto moved = QV_TRY(same_name::destination_of(conn_, RecordId(**category)))) {
                value = RegisterValue::opt_uuid(moved->uuid());
            }
        }
        return upsert_with(DocType::note(), record_id, present, UpsertMode::resave());
    }
    QV_TRY(trash::forget(conn_, id));
    return std::optional<Stamp>{};
}

}  // namespace quorvane_sync::engine
