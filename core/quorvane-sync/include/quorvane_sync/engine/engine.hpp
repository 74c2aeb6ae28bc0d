// The engine: the sync machinery bound to one open notebook. While sync is
// installed every local change of a note, a category or a synced setting runs
// as a mutation: inside the caller's one write transaction it becomes an op
// stamped by the engine clock, merged into the record's stored metadata,
// written into the notebook rows and queued in the outbox. Nothing stays in
// memory between writes but the clock: every write loads the records it
// touches into a fresh working set.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_storage/write_marks.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/engine/gathered_sync_rows.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/snapshot_spool.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine {

using quorvane_storage::domain::Timestamp;

// How a register write treats registers whose value did not change.
struct UpsertMode {
    enum class Selector : std::uint8_t {
        Created = 0,          // forced; lowers the record's creation time to `created_ms`
        CreatedWithBase = 1,  // as Created; the write of `tag` carries `base`
        Save = 2,             // the editor's save: changed registers only
        Resave = 3,           // forced: re-sends every register given
        Forced = 4,           // as Resave
        ParkedOwn = 5,        // a category holding its own parked shortcut
    };
    Selector selector = Selector::Save;
    std::int64_t created_ms = 0;  // Created, CreatedWithBase
    Hlc base = 0;                 // CreatedWithBase
    std::uint8_t tag = 0;         // CreatedWithBase

    static UpsertMode created(std::int64_t ms) { return {Selector::Created, ms, 0, 0}; }
    static UpsertMode created_with_base(Hlc base, std::int64_t ms, std::uint8_t tag) {
        return {Selector::CreatedWithBase, ms, base, tag};
    }
    static UpsertMode save() { return {Selector::Save, 0, 0, 0}; }
    static UpsertMode resave() { return {Selector::Resave, 0, 0, 0}; }
    static UpsertMode forced() { return {Selector::Forced, 0, 0, 0}; }
    static UpsertMode parked_own() { return {Selector::ParkedOwn, 0, 0, 0}; }

    // Every register given is written even when its value is the winner's.
    bool always_forced() const noexcept {
        return selector != Selector::Save && selector != Selector::ParkedOwn;
    }
};

// The handle a mutation body works with; it lives for one body run. Every
// operation answers the stamp of the op it sent, or none when nothing had to
// be sent (then nothing was written and the clock did not move).
class Mutation {
public:
    Mutation(quorvane_storage::Connection& conn, HlcState& clock, Timestamp now)
        : conn_(conn), clock_(clock), now_(now), stamping_(now) {}

    quorvane_storage::Connection& connection() noexcept { return conn_; }
    Timestamp now() const noexcept { return now_; }
    Timestamp stamping_time() const noexcept { return stamping_; }

    // Stamps from here on are issued at the earlier of `at` and now.
    Mutation& stamping_at(Timestamp at) noexcept {
        stamping_ = at < now_ ? at : now_;
        return *this;
    }
    // Stamps from here on are issued at `at` itself, even after now: an
    // import stamps a record the account already holds up to its floor.
    Mutation& stamping_exactly(Timestamp at) noexcept {
        stamping_ = at;
        return *this;
    }
    // Stamps from here on come from `own`, a clock that runs along a
    // seeding's own times, while they stay below `ceiling`, a value the
    // notebook's clock stood at or above before any write the seeding did
    // not make; from the first stamp that would reach it on they come from
    // the notebook's clock. A note saved during the seeding moves the
    // notebook's clock to the save's time, and seeds stamped on it would
    // all take that time as their creation and change.
    Mutation& stamping_on(HlcState& own, Hlc ceiling) noexcept {
        own_clock_ = &own;
        own_ceiling_ = ceiling;
        return *this;
    }
    // Moves the clock up to the start of millisecond `ms` when it is below it.
    void raise_clock_to(std::uint64_t ms) noexcept { raise_clock_to_value(ms << 16); }
    // Moves the clock up to `value` when it is below it.
    void raise_clock_to_value(Hlc value) noexcept {
        if (clock_.last() < value) clock_ = HlcState(clock_.device(), value);
    }

    SyncResult<std::optional<Stamp>> save_entry(const Entry& entry);
    // As save_entry, for a text written over a stored text its writer never
    // saw: the text write carries the base of the stored text's own write,
    // so every device's merge keeps the stored text as the same conflict
    // copy. Answers that copy's id when the text written differs from the
    // stored text (the copy is not made again once the person deleted it).
    SyncResult<std::optional<RecordId>> save_entry_displacing(const Entry& entry);
    SyncResult<std::optional<Stamp>> delete_entry(const quorvane_storage::domain::Uuid& id);
    // Purges a trashed entry for good and, when sync knew it as deleted,
    // tells the other devices to forget it.
    SyncResult<quorvane_storage::trash::DeleteNow> delete_now(const quorvane_storage::domain::Uuid& id);
    SyncResult<std::optional<Stamp>> forget_entry(const quorvane_storage::domain::Uuid& id);
    SyncResult<std::optional<Stamp>> recover_entry(const quorvane_storage::domain::Uuid& id);
    SyncResult<std::optional<Stamp>> save_category(const Category& category, std::int64_t sort_order);
    SyncResult<std::optional<Stamp>> delete_category(const quorvane_storage::domain::Uuid& id);
    // None, writing nothing, for an unknown setting or a value of the wrong kind.
    SyncResult<std::optional<Stamp>> set_setting(std::string_view name, const RegisterValue& value);

    SyncResult<std::optional<Stamp>> upsert_with(DocType doc, const RecordId& id, const TaggedValues& registers,
                                                 UpsertMode mode);
    // With `explicit_hlc` the delete is sent at that clock value, and only
    // when it is past the clock's last value: the clock of `stamping_on`
    // when the value is below its ceiling, else the notebook's.
    SyncResult<std::optional<Stamp>> remove_at(DocType doc, const RecordId& id, std::optional<Hlc> explicit_hlc);

    // From here on the rows of saved notes wait and are written together,
    // through the notebook's bulk road when `notes` (about how many will be
    // saved) is large; their metadata, held texts and queued ops wait too,
    // a few hundred saves at a time. Only a plain save of a note not yet
    // waiting waits: every other step writes what waits first (a save of a
    // waiting note its sync rows), so that it reads the rows as they stand. `mutate_in` writes what still waits when its body
    // succeeds. `only_new` when every note to be saved is one the notebook
    // lacks and none is saved twice: the rows that wait until the first step
    // that writes them are then added as new ones.
    void gather_note_rows(std::size_t notes, bool only_new = false) noexcept {
        gather_notes_ = notes > 0 ? notes : 1;
        gather_new_ = only_new;
    }
    // Gathering for a seeding, whose saves rewrite every register of notes
    // made from the notebook's own rows: such a save (`UpsertMode::resave`)
    // of a live note the join does not keep waits as a plain save does, and
    // a waiting note whose row already reads as the save leaves it is not
    // written again.
    void gather_seeded_rows(std::size_t notes) noexcept {
        gather_note_rows(notes, false);
        gather_resaves_ = true;
    }
    // The stored metadata of records this mutation is about to save, read
    // together in its transaction (a key of `keys` that `stored` lacks has
    // none): a note's first save takes it from here rather than reading it
    // again. Given again, it adds to what was given before; `keys` must
    // then hold no record this mutation saved already.
    void known_stored(State stored, std::span<const RecordKey> keys) {
        known_.records.merge(stored.records);
        known_keys_.insert(keys.begin(), keys.end());
    }
    // While gathering for a seeding: the next save's note is saved again
    // later in the same seeding, so its row stays as the notebook holds it
    // and the later save writes it (its sync rows are written as ever).
    void row_follows_later(bool later) noexcept { row_later_ = later; }
    // While gathering for a seeding: the notebook rows it read for the notes
    // it saves, which nothing has written since but through the engine (see
    // `NotebookWrites::rows_read`); such a row is not read back.
    void rows_read(NotebookWrites::RowsRead rows) { rows_read_ = std::move(rows); }
    // Writes the waiting rows and stops gathering.
    SyncResult<void> write_gathered();

private:
    std::int64_t now_ms() const;
    // The next stamp of an op replacing values stamped up to `replaced`.
    SyncResult<Stamp> issue_stamp(std::optional<Hlc> replaced);
    // The time of the clock that issued the last stamp.
    std::uint64_t clock_ms() const;
    // The note's registers with its creation time when the creation rule
    // sends it.
    TaggedValues note_registers(const Entry& entry) const;
    // upsert_with; with `text_base`, a note's text write carries that base
    // in place of its winner's stamp.
    SyncResult<std::optional<Stamp>> upsert_registers(DocType doc, const RecordId& id, TaggedValues registers,
                                                      UpsertMode mode, const std::optional<Hlc>* text_base);
    // Where a save's note stands among the gathered ones, found by one walk:
    // whether it waits already, and where its id goes in when it starts to.
    struct GatherSpot {
        bool waiting = false;
        std::set<std::string>::const_iterator at;
    };
    GatherSpot gather_spot(DocType doc, const RecordId& id) const;
    // Merges a local op into its working set, writes the rows and metadata
    // and queues the op. `may_wait_at`, given when the op's note may wait
    // with the gathered ones, is its place among them, found since nothing
    // was gathered or written.
    SyncResult<void> commit(State& working, const Op& op, const GatherSpot* may_wait_at = nullptr);
    // Writes the waiting rows; gathering goes on.
    SyncResult<void> flush_gathered();
    // A note whose metadata need not be read: while gathering, one not
    // gathered yet when, as gathering began, no note had metadata and no
    // text version was held, and nothing but gathered saves wrote any since;
    // `waiting` when the note is gathered already.
    SyncResult<bool> known_without_meta(DocType doc, bool waiting);
    // A note on the list of notes whose local copy a join kept.
    SyncResult<bool> kept_by_join(DocType doc, const RecordId& id);

    quorvane_storage::Connection& conn_;
    HlcState& clock_;
    Timestamp now_;
    Timestamp stamping_;
    HlcState* own_clock_ = nullptr;  // a seeding's, below own_ceiling_
    Hlc own_ceiling_ = 0;
    bool own_issued_ = false;  // the last stamp came from own_clock_
    std::size_t gather_notes_ = 0;  // none: not gathering
    bool gather_new_ = false;
    bool gather_resaves_ = false;  // gathering for a seeding
    bool row_later_ = false;       // the next gathered save leaves its note's row alone
    bool notes_checked_ = false;   // whether stored note metadata and held texts were looked for
    bool notes_unsynced_ = false;  // none were, and nothing but gathered saves wrote any
    bool kept_none_ = false;       // as they were looked for, the join's keep list was empty
    NotebookWrites::RowsRead rows_read_;  // a seeding's rows as it read them, when given
    std::optional<NotebookWrites> gathered_;
    std::set<std::string> gathered_ids_;
    std::set<std::string> rows_left_;  // gathered for a seeding with their rows left for a later save
    State known_;                      // stored metadata handed in by known_stored, each taken once
    std::set<RecordKey> known_keys_;
    GatheredSyncRows gathered_sync_;
};

// What applying one pulled page did.
struct Applied {
    // The largest lead of an op's clock over local wall time among the ops
    // more than five minutes ahead; none when none was.
    std::optional<std::uint64_t> clock_ahead_ms;
    std::vector<RecordId> copies;  // conflict copies whose row this page added
    std::vector<RecordId> notes;   // note records this page wrote, by id
    std::vector<Stamp> queued;     // copy-note ops queued, in queue order
    std::uint64_t applied = 0;     // ops merged or applied as forgets
    std::uint64_t records = 0;     // records in the page's working set
    std::uint64_t forgotten = 0;   // trash rows the forget ops removed
    friend bool operator==(const Applied&, const Applied&) = default;
};

// What merging the categories that share a name did.
struct SameNames {
    std::uint64_t notes_moved = 0;         // notes whose category register an op moved
    std::uint64_t categories_written = 0;  // destinations an op wrote
    std::uint64_t categories_removed = 0;  // merged-away categories an op deleted
    std::uint64_t trash_moved = 0;         // trashed entries recategorised (no op)
    bool deferred = false;                 // a join is under way: nothing ran
    friend bool operator==(const SameNames&, const SameNames&) = default;
};

// What adopting an account snapshot with the log after it did.
struct Bootstrapped {
    std::uint64_t records = 0;  // records in the snapshot
    std::uint64_t copies = 0;   // conflict copies in the snapshot
    std::uint64_t kept = 0;     // pending local edits replayed onto the new state
    std::uint64_t refused = 0;  // pending local edits dropped with their refused record
    friend bool operator==(const Bootstrapped&, const Bootstrapped&) = default;
};

// A snapshot the relay reports this page to have reached.
struct SnapshotMark {
    std::uint64_t generation = 0;
    std::uint64_t watermark = 0;
};

// Where a page pulled from the relay's log stands, for what its apply
// records beside the notebook.
struct PageRead {
    std::uint64_t from = 0;  // the position the page was read after: its ops lie at from + 1, ...
    // The relay refused this device's push for a full quota: the cursor moves
    // with the page although ops wait in the outbox, which keeps its order
    // and is pushed once the relay has room.
    bool pushes_refused = false;
};

// A snapshot of the whole engine state built for the relay, with what it
// leaves out. Building it writes nothing; the notebook records it only once
// the relay has accepted it (Engine::compaction_accepted).
//
// The writer may be lent to other writes between the build and the record
// (snapshot_upload.hpp): the record then leaves alone every record that
// changed in between, so the snapshot never claims a version it does not hold.
struct Compaction {
    std::vector<RecordKey> collected;  // tombstones left out, in stored order
    std::vector<RecordMeta> collected_records;  // the same, as they were when built
    std::vector<RecordKey> kept;       // every record the snapshot holds, in the same order
    std::vector<RecordKey> unmarked;   // the kept records without a carried time when built
    // For each unmarked record, the digest of its row as built
    // (store::meta::row_digest): the record compares what is stored with it,
    // so the snapshot's state need not stay in memory until the relay has
    // answered.
    std::vector<primitives::Sha256Digest> unmarked_built;
    // The unmarked records' indices in the order a record in slices marks
    // them: by where their rows lie in the table, so that each slice's marks
    // fall on a few neighbouring pages, where key order would put nearly
    // every mark on a page of its own and each slice would write back a
    // large share of the table. Empty: key order.
    std::vector<std::uint32_t> record_order;
    // Where each unmarked record's row lay when built (its rowid), for the
    // record to read and mark it there without the key's index; empty where
    // the build did not read them so.
    std::vector<std::int64_t> unmarked_places;
    // The kept records and every text conflict copy; one generation past the
    // expected one, standing for the relay position it was built for.
    snapshot::Snapshot snapshot;
    std::uint64_t expected_generation = 0;  // the notebook's when it was built
    std::uint64_t collected_watermark = 0;  // the largest carried watermark collected; 0 for none
    // The writes the building connection had seen (its own changes, then the
    // file's version for everyone else's): the record re-reads nothing when
    // none came since.
    std::optional<quorvane_storage::write_marks::WriteMark> writes_when_built;
};

// How long a carried tombstone stays in snapshots: 30 days.
inline constexpr std::uint64_t kTombstoneLifetimeMs = 2'592'000'000;

class Engine {
public:
    // A new identity on a notebook whose sync tables exist and that has none.
    static SyncResult<Engine> install_with(quorvane_storage::Connection& conn, std::string_view device,
                                           std::shared_ptr<backup::SessionCell> session);
    // The engine of a notebook that has an identity.
    static SyncResult<Engine> resume_with(quorvane_storage::Connection& conn,
                                          std::shared_ptr<backup::SessionCell> session);

    const HlcState& clock() const noexcept { return clock_; }
    const std::shared_ptr<backup::SessionCell>& session() const noexcept { return session_; }
    std::optional<std::int64_t> last_clock_skew() const noexcept { return last_clock_skew_; }
    void set_last_clock_skew(std::optional<std::int64_t> ms) noexcept { last_clock_skew_ = ms; }
    bool events_unsupported() const noexcept { return events_unsupported_; }
    void set_events_unsupported(bool value) noexcept { events_unsupported_ = value; }
    const store::kept::JoinKeep* join_keep() const noexcept { return join_keep_ ? &*join_keep_ : nullptr; }

    // Runs `work` with the notebook's writer lent to other writers of the
    // notebook (a saved note among them), then takes it back. The owner of
    // the writer lock sets it; without one, `work` just runs. Long steps lend
    // between their slices, each slice a committed write of its own, and
    // touch neither the engine nor the connection inside `work`. A lend
    // asked for inside another just runs `work`: the writer is already out.
    using WriterLend = std::function<void(const std::function<void()>& work)>;
    void set_writer_lend(WriterLend lend) { writer_lend_ = std::move(lend); }
    bool lends_writer() const noexcept { return static_cast<bool>(writer_lend_); }
    void lend_writer(const std::function<void()>& work) const {
        if (!writer_lend_ || lent_) {
            work();
            return;
        }
        struct Lent {
            bool& lent;
            explicit Lent(bool& flag) : lent(flag) { lent = true; }
            ~Lent() { lent = false; }
        } lent(lent_);
        writer_lend_(work);
    }
    // Told after each committed slice of a sliced adoption: the records
    // written so far and the snapshot's whole count.
    using SliceProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;
    void set_slice_progress(SliceProgress progress) { slice_progress_ = std::move(progress); }
    // How much a sliced adoption writes in one slice of the new state's
    // records at most: this many records, or this much of their text. Each
    // slice commits and lends the writer once; the defaults keep a slice
    // to a fraction of a second.
    struct AdoptionSlice {
        std::size_t records = 800;
        std::size_t text_bytes = std::size_t{4} << 20;
    };
    void set_adoption_slice(AdoptionSlice slice) noexcept { adoption_slice_ = slice; }

    // Runs `body(Mutation&)` on a connection already inside a write
    // transaction; the clock is saved when the body succeeds. The body
    // answers a SyncResult.
    template <class Body>
    auto mutate_in(quorvane_storage::Connection& conn, Timestamp now, Body&& body)
        -> std::invoke_result_t<Body, Mutation&> {
        Mutation mutation(conn, clock_, now);
        auto outcome = std::forward<Body>(body)(mutation);
        if (!outcome) return outcome;
        if (auto written = mutation.write_gathered(); !written) return quorvane_support::fail(std::move(written).error());
        if (auto saved = save_clock(conn); !saved) return quorvane_support::fail(std::move(saved).error());
        return outcome;
    }

    // `mutate_in` inside one "BEGIN IMMEDIATE" transaction, rolled back when
    // the body fails.
    template <class Body>
    auto mutate(quorvane_storage::Connection& conn, Timestamp now, Body&& body)
        -> std::invoke_result_t<Body, Mutation&> {
        return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) {
            return mutate_in(inside, now, std::forward<Body>(body));
        });
    }

    // As `mutate`; when the body fails the clock goes back to where it stood
    // as well, so a body refused after it sent some ops (an import whose
    // document fails late) leaves nothing behind, not even in the stamps of
    // the ops that follow.
    template <class Body>
    auto mutate_leaving_clock(quorvane_storage::Connection& conn, Timestamp now, Body&& body)
        -> std::invoke_result_t<Body, Mutation&> {
        const HlcState before = clock_;
        auto outcome = mutate(conn, now, std::forward<Body>(body));
        if (!outcome) clock_ = before;
        return outcome;
    }

    // Runs `body(Engine&)` with the join keep list built from the join's
    // seeds (replacing any list already set), so that applying pulled ops
    // keeps local notes newer than what the account carries; the list is
    // dropped afterwards whatever the body answers.
    template <class Body>
    auto keeping_newer_copies(std::span<const migrate::SeedRecord> seeds, Body&& body)
        -> std::invoke_result_t<Body, Engine&> {
        join_keep_.reset();
        join_keep_.emplace(store::kept::JoinKeep::of(seeds));
        struct DropKeep {
            std::optional<store::kept::JoinKeep>& keep;
            ~DropKeep() { keep.reset(); }
        } drop{join_keep_};
        return std::forward<Body>(body)(*this);
    }
    // The same with a keep list made by the caller (one whose entries are
    // read only when they are kept).
    template <class Body>
    auto keeping_newer_copies(store::kept::JoinKeep keep, Body&& body) -> std::invoke_result_t<Body, Engine&> {
        join_keep_.reset();
        join_keep_.emplace(std::move(keep));
        struct DropKeep {
            std::optional<store::kept::JoinKeep>& keep;
            ~DropKeep() { keep.reset(); }
        } drop{join_keep_};
        return std::forward<Body>(body)(*this);
    }

    // Makes the notebook reflect one page of pulled, opened ops, in one
    // write transaction: all of it or nothing. With `cursor` the relay
    // position is stored too (refused while the outbox holds ops, unless
    // `read` says the relay refused them for quota); with `reached` the
    // snapshot marks move up to it. With `read` the page's ops are recorded
    // as read at their positions. This device's own ops in the page have come
    // back from the relay and are no longer kept to be sent again.
    SyncResult<Applied> apply_reaching(quorvane_storage::Connection& conn, Timestamp now, std::span<const Op> ops,
                                       std::optional<std::string_view> cursor, std::optional<SnapshotMark> reached,
                                       std::optional<PageRead> read = std::nullopt);

    // Replaces everything the engine stores with the snapshot, the opened
    // pages of the log after it and the pending local edits that can still be
    // replayed, in one write transaction; stores the snapshot's generation and
    // watermark and `cursor`. The clock observes the snapshot and the tail
    // first, and keeps those observations when the write fails.
    SyncResult<Bootstrapped> bootstrap_with_tail(quorvane_storage::Connection& conn, Timestamp now,
                                                 const snapshot::Snapshot& snapshot,
                                                 std::span<const std::vector<Op>> tail, std::string_view cursor);
    // The same state reached in bounded slices, each its own write, the
    // writer lent between them. Only the notebook rows and the records' sync
    // metadata go in slices; the outbox, the conflict copies' ops and the
    // cursor are stored last, in one short write that also folds in the
    // edits other writers made meanwhile. Until that write the cursor is the
    // old one, so a step stopped anywhere adopts again on the next pass.
    // The snapshot stays in its spool: the plan runs on the records the
    // tail, the pending edits and the forgets touch, with the categories and
    // the copies, and every other record is read back by its place when its
    // slice is written.
    SyncResult<Bootstrapped> bootstrap_in_slices(quorvane_storage::Connection& conn, Timestamp now,
                                                 snapshot::IndexedSnapshot snapshot,
                                                 std::span<const std::vector<Op>> tail, std::string_view cursor);

    // Collapses the live categories that share a name through ordinary local
    // ops, in one write transaction of its own; deferred while a join keeps
    // local copies. Opens no transaction when there is nothing to do.
    SyncResult<SameNames> merge_same_names(quorvane_storage::Connection& conn, Timestamp now);

    // The snapshot the relay position `watermark` stands for. A deleted
    // record carried in by a snapshot at a watermark at or below `floor` and
    // marked at least the tombstone lifetime before the clock's time is left
    // out. Reads only. NotInstalled without a sync state row; Corrupt when the
    // stored generation has no successor.
    SyncResult<Compaction> compact(quorvane_storage::Connection& conn, std::uint64_t watermark,
                                   std::uint64_t floor) const;

    // Records a compaction the relay accepted, in one write transaction: the
    // collected records are forgotten and the kept ones marked carried (each
    // only while stored as it was built), and the snapshot's generation and
    // watermark stored as this device's own seal.
    SyncResult<void> compaction_accepted(quorvane_storage::Connection& conn, const Compaction& compaction);

    // `compact` on a reader's consistent read, with the clock's physical
    // time (ms) taken from the engine beforehand; `writes_when_built` is left
    // to the caller, who takes it on the writer before the read begins.
    static SyncResult<Compaction> compact_read(quorvane_storage::Connection& reader, std::uint64_t watermark,
                                               std::uint64_t floor, std::uint64_t clock_ms);
    // `compact_read` with the snapshot's byte form written to `spool` (from
    // its start; the same bytes `snapshot.encode()` gives) record by record
    // as they are read, in place of the snapshot's state, which stays empty:
    // only one record and the conflict copies are held at a time.
    static SyncResult<Compaction> compact_spooled(quorvane_storage::Connection& reader, std::uint64_t watermark,
                                                  std::uint64_t floor, std::uint64_t clock_ms,
                                                  snapshot::Spool& spool);
    // One write of a record taken in slices: the carried marks of the
    // unmarked records at [from, to) of `compaction.record_order` (of
    // `compaction.unmarked` when it is empty) and, when `last`, the collected records
    // and the snapshot's generation (stored last, so a record stopped between
    // slices leaves the notebook on its old generation, every mark written
    // true of a snapshot the relay holds). `seen` is the writes mark nothing
    // must have changed since for the records to count as built (none: each
    // is compared); answers the mark after this write where nothing else was
    // written since `seen`, none otherwise (the next slice then compares).
    SyncResult<std::optional<quorvane_storage::write_marks::WriteMark>> record_compaction_slice(
        quorvane_storage::Connection& conn, const Compaction& compaction, std::size_t from, std::size_t to, bool last,
        std::optional<quorvane_storage::write_marks::WriteMark> seen);

private:
    SyncResult<Applied> apply_inside(quorvane_storage::Connection& conn, Timestamp now, std::span<const Op> ops,
                                     std::optional<std::string_view> cursor, std::optional<SnapshotMark> reached,
                                     std::optional<PageRead> read);
    Engine(const store::cursor::CursorRow& row, std::shared_ptr<backup::SessionCell> session)
        : clock_(row.device, row.clock), session_(std::move(session)) {}
    SyncResult<void> save_clock(quorvane_storage::Connection& conn);
    // `indexed`, when given, holds the records `snapshot`'s state leaves out.
    SyncResult<Bootstrapped> bootstrap_inside(quorvane_storage::Connection& conn, Timestamp now,
                                              snapshot::Snapshot snapshot, const snapshot::IndexedSnapshot* indexed,
                                              std::span<const std::vector<Op>> tail, std::string_view cursor,
                                              bool sliced);

    HlcState clock_;
    std::shared_ptr<backup::SessionCell> session_;
    std::optional<store::kept::JoinKeep> join_keep_;
    std::optional<std::int64_t> last_clock_skew_;
    bool events_unsupported_ = false;
    WriterLend writer_lend_;
    // Set by the owner of the writer while it lends it; only its thread reads it.
    mutable bool lent_ = false;
    SliceProgress slice_progress_;
    AdoptionSlice adoption_slice_;
};

}  // namespace quorvane_sync::engine
