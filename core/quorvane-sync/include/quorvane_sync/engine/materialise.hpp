// The notebook's tables as a projection of the synced registers: a record's
// merged state written as its notebook row (or the row removed), a notebook
// row turned back into register values, and a whole working set written with
// its sync metadata. Every writer runs inside the caller's write transaction
// and leaves rolling back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine {

using quorvane_storage::categories::Category;
using quorvane_storage::repository::Entry;

// The columns of an entry that stay on this device: no register carries them.
struct KeptColumns {
    std::vector<float> embedding;
    std::string embedding_model_version;
    std::optional<quorvane_storage::domain::Uuid> source_recording_id;

    friend bool operator==(const KeptColumns&, const KeptColumns&) = default;
};

// The records one write touched, in key order, each with its merged state.
using WorkingSet = std::map<RecordKey, RecordMeta>;

using TaggedValues = std::vector<std::pair<std::uint8_t, RegisterValue>>;

// Writes one record into the notebook; `now_ms` (wall time) is the trash's
// clock. Settings and unknown kinds write nothing.
SyncResult<void> materialise(quorvane_storage::Connection& conn, const RecordMeta& record, std::int64_t now_ms);

// Many records written into the notebook at once, leaving what `materialise`
// of each record (or `materialise_kept` of each kept entry) in turn would
// leave: the same rows, the same trash and the same full-text answers. The
// notes are gathered in slices: the rows already stored for a slice's ids
// are read in a few statements rather than two a note, and its entries are
// written a few dozen to a statement (a few thousand or more through the
// notebook's bulk road, whose index is completed by `finish`), so the index
// takes only the rows whose text changed, once each. Categories are written
// at once, in the order given. Each record or kept entry's id is given at
// most once. Runs inside the caller's write transaction; a failure leaves it
// fit only for rolling back.
class NotebookWrites {
public:
    // From this many notes a write goes by the notebook's bulk road (which
    // itself decides, by the notebook's size, whether to set its indexes
    // aside); below it the slices' entries wait and go in together at the end.
    static constexpr std::size_t kBulkNotes = 4096;

    // `notes` is about how many notes and kept entries will be given: from a
    // few thousand the write may take the bulk road. `only_new` when no note
    // given has a row in the notebook or is given twice: the bulk road then
    // adds the rows rather than comparing each with a stored one, and only
    // the trash is read for the notes' stored rows.
    static SyncResult<NotebookWrites> begin(quorvane_storage::Connection& conn, std::int64_t now_ms,
                                            std::size_t notes, bool only_new = false);

    NotebookWrites(NotebookWrites&&) noexcept;
    NotebookWrites& operator=(NotebookWrites&&) = delete;
    ~NotebookWrites();

    // As `materialise` of the record; a note may wait for its slice.
    SyncResult<void> add(const RecordMeta& record);
    SyncResult<void> add(RecordMeta&& record);
    // As `materialise_kept` of the entry; it may wait for its slice.
    SyncResult<void> add_kept(const Entry& kept);
    // Writes everything still waiting and completes the notebook's indexes.
    // Nothing is written after it.
    SyncResult<void> finish();
    // From here on a note whose live row already reads as the write would
    // leave it is not written again (a seeding's notes, made from the rows
    // themselves): its row, its indexes and the full-text index stay as
    // they are.
    void leave_unchanged_rows() noexcept;
    // The rows a seeding read from the notebook for the notes it saves, by
    // id (null: none read), that nothing wrote since but through the engine,
    // whose writes the seeding leaves alone. With `leave_unchanged_rows`, a
    // note whose write would leave such a row as it reads is left alone
    // without its row read again.
    using RowsRead = std::function<const Entry*(std::string_view id)>;
    void rows_read(RowsRead rows);

    struct State;

private:
    explicit NotebookWrites(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

// Saves and writes every record of the working set; `clock_ms` is the
// physical time of the engine clock (for the held texts), `keep` the join
// keep list while a join is reconciled.
SyncResult<void> persist_records(quorvane_storage::Connection& conn, const WorkingSet& records, std::uint64_t clock_ms,
                                 const store::kept::JoinKeep* keep, std::int64_t now_ms);

Entry entry_of(const RecordMeta& note, KeptColumns kept);
// The same, the text moved out of the record.
Entry entry_of(RecordMeta&& note, KeptColumns kept);
TaggedValues entry_registers(const Entry& entry);
TaggedValues category_registers(const Category& category, std::int64_t sort_order);
// None when the record is not live or has no present slot.
std::optional<std::pair<Category, std::int64_t>> category_from_registers(const RecordMeta& category);

// The existing columns when its text is the new text byte for byte; else an
// empty embedding and model version, keeping the recording id.
KeptColumns kept_columns(const Entry& existing, std::string_view new_text);
// kept_columns of the live row, else of the trash row; none without either.
SyncResult<std::optional<KeptColumns>> device_local(quorvane_storage::Connection& conn,
                                                    const quorvane_storage::domain::Uuid& id,
                                                    std::string_view new_text);
// Writes a join-kept local version of a note.
SyncResult<void> materialise_kept(quorvane_storage::Connection& conn, const Entry& kept);
// Writes each note that has sync metadata again, in order.
SyncResult<void> show_merged(quorvane_storage::Connection& conn, std::span<const RecordId> notes,
                             quorvane_storage::domain::Timestamp now);

// The synced settings whose slots are present, in schema order, as stored.
SyncResult<std::vector<std::pair<std::string, RegisterValue>>> settings(quorvane_storage::Connection& conn);

// The notes and categories whose pending local ops cannot be replayed onto
// the new state: an old record that held registers the ops do not rewrite,
// and that the new state no longer holds live.
std::set<std::pair<DocType, RecordId>> refused_records(const State& adopted, std::span<const Op> pending,
                                                       std::span<const RecordMeta> old_records);

}  // namespace quorvane_sync::engine
