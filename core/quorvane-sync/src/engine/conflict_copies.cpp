/*
 * Keeps the losing side of a text conflict as a separate note, and withdraws that note once a
 * later edit has taken its version into account. Settling stores a conflict row and issues an op
 * that creates the copy note; ending finds the rows whose version was written over and issues
 * deletions for copies nobody has edited. Both paths take stamps from the caller's clock, merge
 * their ops into the caller's state at once and hand the same ops back. The remaining functions
 * write, clear and read the conflict rows.
 */
#include "quorvane_sync/engine/conflict_copies.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "quorvane_storage/sync/conflict_rows.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

namespace {

namespace rows = quorvane_storage::sync_conflict_rows;
using quorvane_storage::domain::Uuid;

constexpr std::string_view kTextReasonWord = "text";
constexpr std::string_view kShortcutReasonWord = "shortcut";
constexpr std::uint8_t kCopyTextTag = 1;
// Due, completion, alarm and pin of a note.
constexpr std::uint8_t kCopyCarriedTags[] = {3, 4, 5, 6};

// Unknown, or a value outside the enum, gives a word that conflicts() matches to neither known
// reason and so reads back as Unknown.
std::string_view reason_word(ConflictReason reason) {
    switch (reason) {
        case ConflictReason::Text: return kTextReasonWord;
        case ConflictReason::Shortcut: return kShortcutReasonWord;
        case ConflictReason::Unknown: break;
    }
    return "unknown";
}

quorvane_storage::Bytes created_blob(const Stamp& stamp) {
    const auto bytes = stamp.bytes();
    return quorvane_storage::Bytes(bytes.begin(), bytes.end());
}

// Null when the state holds no note under this id. The pointer is into the state's own records, so
// it must not be kept past a change that removes the record.
const RecordMeta* note_in(const State& state, const RecordId& id) {
    const auto found = state.records.find(RecordKey{id, DocType::note()});
    return found == state.records.end() ? nullptr : &found->second;
}

// The checked columns of one row: stamp first, then the two ids.
struct CheckedConflict {
    Uuid copy;
    Uuid original;
    Stamp created;
};

ConflictResult<CheckedConflict> checked_row(const rows::ConflictColumns& row) {
    const auto* created = std::get_if<quorvane_storage::Bytes>(&row.created);
    // The size is tested before Stamp::from_bytes is reached, since the fixed span built there
    // requires exactly 24 bytes.
    if (!created || created->size() != 24) {
        return quorvane_support::fail(SyncError::corrupt("sync_conflict.createdHLC is not 24 bytes"));
    }
    const auto* copy_text = std::get_if<std::string>(&row.copy);
    auto copy = copy_text ? Uuid::parse(*copy_text) : std::nullopt;
    if (!copy) return quorvane_support::fail(SyncError::corrupt("sync_conflict.copyID is not a UUID"));
    const auto* original_text = std::get_if<std::string>(&row.original);
    auto original = original_text ? Uuid::parse(*original_text) : std::nullopt;
    if (!original) return quorvane_support::fail(SyncError::corrupt("sync_conflict.originalID is not a UUID"));
    return CheckedConflict{std::move(*copy), std::move(*original),
                           Stamp::from_bytes(std::span<const std::uint8_t, 24>(created->data(), 24))};
}

// A value that is not text reads as an empty string: conflicts() then reports the reason as
// Unknown, and load_conflict_copies() gives a copy with empty text.
std::string text_column(const quorvane_storage::Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// The copy note carries the whole version it keeps: the losing text with the
// original's kind, category, due date, completion, alarm and pin as merged, so
// a person who keeps only the copy loses nothing. The lock is not carried: the
// copy is offered for deletion. A register the original never had is left out
// (it reads as its empty value), never written as a value nobody chose.
Op copy_note_op(const State& state, const ConflictCopy& copy, const Stamp& stamp) {
    // Kind stays 0 and category stays empty when the original is not in the state, lacks the
    // register or holds another type; only 1 and 2 replace the default kind.
    std::int64_t kind = 0;
    std::optional<Uuid> category;
    std::vector<RegisterWrite> carried;
    if (const RecordMeta* original = note_in(state, copy.original)) {
        if (!original->slots.empty() && original->slots[0]) {
            if (const auto* v = std::get_if<std::int64_t>(&original->slots[0]->value.value); v && (*v == 1 || *v == 2)) {
                kind = *v;
            }
        }
        if (original->slots.size() > 2 && original->slots[2]) {
            // Two tests are needed: the first that the register holds an optional id at all, the
            // second that the id is set.
            if (const auto* v = std::get_if<std::optional<Uuid>>(&original->slots[2]->value.value); v && *v) {
                category = *v;
            }
        }
        // A slot's index is its register tag, and the slot list may be shorter than the tag, so
        // the length is checked first. Values are passed on as they stand.
        for (const std::uint8_t tag : kCopyCarriedTags) {
            if (tag < original->slots.size() && original->slots[tag]) {
                carried.push_back(RegisterWrite{tag, std::nullopt, original->slots[tag]->value});
            }
        }
    }
    // No write here has a base, and end_copies_written_over relies on that to recognise a copy
    // nobody has edited. Tags 0, 1 and 2 are written even without an original; an original with
    // only a due date and a pin adds tags 3 and 6.
    std::vector<RegisterWrite> writes{RegisterWrite{0, std::nullopt, RegisterValue::integer(kind)},
                                      RegisterWrite{1, std::nullopt, RegisterValue::text(copy.text)},
                                      RegisterWrite{2, std::nullopt, RegisterValue::opt_uuid(category)}};
    writes.insert(writes.end(), carried.begin(), carried.end());
    return Op{stamp.hlc, stamp.device, copy.copy, DocType::note(), false, std::move(writes)};
}

}  // namespace

// Running this again for a copy whose note already exists issues no second op. An error returns at
// once, so rows inserted for earlier copies are the caller's to roll back.
ConflictResult<SettledCopies> settle_copies(quorvane_storage::Connection& conn, State& state,
                                            std::span<const ConflictCopy> copies, HlcState& clock,
                                            quorvane_storage::domain::Timestamp now) {
    SettledCopies settled;
    for (const auto& copy : copies) {
        // The state may hold only part of the stored records, so the copy is looked up in storage
        // before it is taken as absent.
        if (!note_in(state, copy.copy)) {
            const RecordKey key{copy.copy, DocType::note()};
            QV_TRY_VOID(store::meta::load_into(conn, state, std::span<const RecordKey>(&key, 1)));
        }
        const RecordMeta* held = note_in(state, copy.copy);
        // Skipped before the insert, so a deleted copy gets no conflict row either.
        if (held && !held->is_live()) continue;  // the user deleted this copy
        if (QV_TRY(rows::insert_text(conn, copy.copy.text(), copy.original.text(), created_blob(copy.created),
                                     copy.text)) == quorvane_storage::Inserted::Added) {
            settled.new_conflicts.push_back(copy.copy);
        }
        // The row goes in before this test: a copy note that is already present still gets its
        // conflict row here, but not another creating op.
        if (held) continue;
        // A saturated clock fails here rather than issue one stamp twice.
        const Stamp stamp = QV_TRY(clock.issue(now));
        Op op = copy_note_op(state, copy, stamp);
        // Merged at once so that the same copy later in the span is found as held.
        merge_into(state, std::span<const Op>(&op, 1));
        settled.copy_ops.push_back(std::move(op));
    }
    return settled;
}

// Lists the text versions these ops replaced, other than the stored winner. The state must not
// have the ops merged in yet, or the winner's stamp would no longer be the one they were based on.
// With stored text at 7, an op at 9 based on 5 is listed as version 5 written over by 9; one based
// on 7 is not.
std::vector<WrittenOver> written_over(const State& stored, std::span<const Op> ops) {
    std::vector<WrittenOver> out;
    for (const auto& op : ops) {
        if (!op.doc.is_note() || op.is_delete) continue;
        for (const auto& write : op.writes) {
            // A write without a base names no version it replaced, and a base not older than its
            // own op is ignored.
            if (write.tag != kCopyTextTag || !write.base || *write.base >= op.hlc) continue;
            if (write.value.kind() != ValueKind::Text) continue;
            const RecordMeta* held = note_in(stored, op.record);
            if (held && held->slots.size() > kCopyTextTag && held->slots[kCopyTextTag] &&
                held->slots[kCopyTextTag]->stamp.hlc == *write.base) {
                continue;  // the stored winner, which is never a copy
            }
            out.push_back(WrittenOver{op.record, *write.base, op.hlc});
        }
    }
    return out;
}

// Issues a deletion for each copy that keeps a version named in the list, provided the copy is
// live and unedited.
ConflictResult<std::vector<Op>> end_copies_written_over(quorvane_storage::Connection& conn, State& state,
                                                        std::span<const WrittenOver> written, HlcState& clock,
                                                        quorvane_storage::domain::Timestamp now) {
    std::vector<Op> ended;
    std::vector<RecordId> asked;
    std::vector<std::string> asked_texts;
    for (const auto& over : written) {
        // Each note is asked for once, however many of its versions were written over. Both lists
        // grow together, so one index serves both.
        if (std::find(asked.begin(), asked.end(), over.note) != asked.end()) continue;
        asked.push_back(over.note);
        asked_texts.push_back(over.note.text());
    }
    // The copies of every note asked, read together: a page writes over the
    // versions of hundreds of notes.
    const auto named = QV_TRY(rows::text_copies_naming(conn, asked_texts));
    for (std::size_t n = 0; n < asked.size(); ++n) {
        const RecordId& note = asked[n];
        for (const auto& row : named) {
            const auto* original = std::get_if<std::string>(&row.original);
            // The rows read cover all the notes asked, so those of other notes are passed over
            // here.
            if (original == nullptr || *original != asked_texts[n]) continue;
            // A damaged row is left for the listing to report.
            auto checked = checked_row(row);
            if (!checked) continue;
            const Hlc version = checked->created.hlc;
            // The copy's created stamp is that of the version it keeps, so it must equal the
            // version written over exactly. A copy of version 5 is not ended by an edit based on
            // 6.
            const bool overwritten = std::any_of(written.begin(), written.end(), [&](const WrittenOver& w) {
                return w.note == note && w.version == version && version < w.by;
            });
            if (!overwritten) continue;
            const RecordId copy_id(std::move(checked->copy));
            if (!note_in(state, copy_id)) {
                const RecordKey key{copy_id, DocType::note()};
                QV_TRY_VOID(store::meta::load_into(conn, state, std::span<const RecordKey>(&key, 1)));
            }
            const RecordMeta* copy = note_in(state, copy_id);
            // A copy already deleted needs no second deletion.
            if (!copy || !copy->is_live()) continue;
            // Every write of a copy note's own is made without a base; a
            // person's edit of it is made on the version it replaced.
            const bool as_made = std::none_of(copy->slots.begin(), copy->slots.end(),
                                              [](const auto& slot) { return slot && slot->base; });
            // One register with a base is enough to keep the copy, since it then holds someone's
            // own edit.
            if (!as_made) continue;
            const Stamp stamp = QV_TRY(clock.issue(now));
            Op deletion{stamp.hlc, stamp.device, copy_id, DocType::note(), true, {}};
            // With the deletion merged, another row naming the same copy finds it no longer live
            // and is skipped.
            merge_into(state, std::span<const Op>(&deletion, 1));
            ended.push_back(std::move(deletion));
        }
    }
    return ended;
}

// Stores the same row as settle_copies but creates no note and takes no stamp. Whether the row was
// new is not reported.
ConflictResult<void> mark_conflict(quorvane_storage::Connection& conn, const ConflictCopy& copy) {
    QV_TRY(rows::insert_text(conn, copy.copy.text(), copy.original.text(), created_blob(copy.created), copy.text));
    return {};
}

ConflictResult<void> clear_conflict(quorvane_storage::Connection& conn, const RecordId& id, ConflictReason reason) {
    QV_TRY_VOID(rows::clear_for(conn, reason_word(reason), id.text()));
    return {};
}

ConflictResult<void> clear_text_conflicts(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::clear_reason(conn, kTextReasonWord));
    return {};
}

// One damaged row fails the whole listing, where end_copies_written_over passes over it. The last
// column is read as the reason here and as the kept text in load_conflict_copies.
ConflictResult<std::vector<Conflict>> conflicts(quorvane_storage::Connection& conn) {
    std::vector<Conflict> out;
    for (const auto& row : QV_TRY(rows::all(conn))) {
        auto checked = QV_TRY(checked_row(row));
        const std::string reason = text_column(row.last);
        out.push_back(Conflict{std::move(checked.copy), std::move(checked.original), std::move(checked.created),
                               reason == kTextReasonWord       ? ConflictReason::Text
                               : reason == kShortcutReasonWord ? ConflictReason::Shortcut
                                                               : ConflictReason::Unknown});
    }
    return out;
}

// The compaction builds its snapshot from this list, so a damaged row stops the build instead of
// silently leaving a copy out.
ConflictResult<std::vector<ConflictCopy>> load_conflict_copies(quorvane_storage::Connection& conn) {
    std::vector<ConflictCopy> out;
    for (const auto& row : QV_TRY(rows::text_copies(conn))) {
        auto checked = QV_TRY(checked_row(row));
        out.push_back(ConflictCopy{RecordId(std::move(checked.copy)), RecordId(std::move(checked.original)),
                                   std::move(checked.created), text_column(row.last), DocType::note()});
    }
    return out;
}

}  // namespace quorvane_sync::engine
