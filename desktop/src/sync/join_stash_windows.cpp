/*
 * Merges the rows saved in a join stash with the notebook's rows that have not reached sync, and
 * rewrites the stash file only where the merge differs from it. `held_windows` is the full path:
 * it indexes the stash, takes the store's outlines, plans one source per seed, brings the file up
 * to that plan and returns outlines with a reader for the bodies. The plan holds keys and times
 * for all seeds but bodies only for categories; other bodies are fetched by position. `write_held`
 * makes a stash from the store alone, and `drop_deleted_since` then removes rows deleted in the
 * meantime.
 */
#include "sync/join_stash_windows.hpp"

#include <array>
#include <memory>
#include <set>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/lean_entries.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/store.hpp>

#include "sync/join_stash_beside.hpp"
#include "sync/join_stash_rows.hpp"

namespace quorvane::sync::join_stash {

namespace {

using quorvane_sync::DocType;
using quorvane_sync::RecordId;
using quorvane_sync::RecordKey;
using quorvane_sync::migrate::CategoryBody;
using quorvane_sync::migrate::outline_of;
using quorvane_sync::migrate::seed_ms;
using Bodies = std::map<std::size_t, SeedRecord>;

// Rows read at once: a window's bodies are all that is held of the texts.
constexpr std::size_t kWindowRows = 512;

// The two decoding failures become corrupt data; any other storage error keeps its own kind inside
// the SyncError.
SyncError read_failure(quorvane_storage::StorageError error) {
    if (error.is<quorvane_storage::ConversionFailure>() || error.is<quorvane_storage::InvalidColumnType>())
        return SyncError::corrupt("entry row is malformed");
    return SyncError(std::move(error));
}

// `write_held` and `drop_deleted_since` report file failures and bad rows alike as corrupt, so
// this prefix is what marks a failure as the stash file's.
std::string io_text(const std::error_code& e) { return "the join stash: " + e.message(); }

// Where each held seed's body comes from: the stash's row, the notebook's
// note, or a category made up front.
enum class From : std::uint8_t { Stash, Note, Category };
// `at` means nothing without `from`: it is a row of the stash file, a position in
// `StoreRows::outlines`, or an index into `Plan::categories`.
struct Source {
    From from = From::Stash;
    std::size_t at = 0;
};

// `outlines` and `sources` run in parallel, one pair per seed, so whatever appends to one must
// append to the other. `rows` stays because Note sources index into it.
struct Plan {
    std::vector<SeedOutline> outlines;
    std::vector<Source> sources;
    std::vector<SeedRecord> categories;
    StoreRows rows;
};

// The merge `join_stash_as_held` makes, over keys and times alone: the
// stash's seeds in its order, each the newer of itself and the held row of
// its record (at equal milliseconds the row; a category the row's body with
// the stash's times), then the held rows the stash does not name.
Plan plan_of(std::span<const SeedOutline> stashed, StoreRows rows) {
    Plan plan;
    std::map<RecordKey, std::size_t> held_at;
    // Only held rows enter the map. A stash seed whose store row has already reached sync
    // therefore looks like one with no row, and the stash's version stands.
    for (std::size_t at = 0; at < rows.outlines.size(); ++at)
        if (rows.held[at]) held_at.emplace(*rows.outlines[at].key, at);
    const auto category = [&](SeedRecord seed) {
        plan.outlines.push_back(outline_of(seed));
        // The index is taken before the push below, while `size()` is still the place the new
        // category will get.
        plan.sources.push_back(Source{From::Category, plan.categories.size()});
        plan.categories.push_back(std::move(seed));
    };
    std::set<RecordKey> in_stash;
    // Each stash row yields exactly one seed, at its own position. `BringUp` relies on this when
    // it compares seed `at` with stash row `at`.
    for (std::size_t at = 0; at < stashed.size(); ++at) {
        const SeedOutline& outline = stashed[at];
        in_stash.insert(*outline.key);
        const auto row = held_at.find(*outline.key);
        if (row == held_at.end()) {
            plan.outlines.push_back(outline);
            plan.sources.push_back(Source{From::Stash, at});
        } else if (row->second >= rows.notes) {
            // Store positions count notes first: with 10 notes, position 12 is `categories[2]`.
            const SeedRecord& held = rows.categories[row->second - rows.notes];
            category(SeedRecord{held.body, outline.record_created_at, outline.record_updated_at});
        } else if (seed_ms(outline.record_updated_at) > seed_ms(rows.outlines[row->second].record_updated_at)) {
            // The comparison is strict. A stash time of 1001 ms against a row's 1000 ms keeps the
            // stash; 1000 against 1000 falls through to the note.
            plan.outlines.push_back(outline);
            plan.sources.push_back(Source{From::Stash, at});
        } else {
            plan.outlines.push_back(rows.outlines[row->second]);
            plan.sources.push_back(Source{From::Note, row->second});
        }
    }
    // Additions go after all the stash's seeds, so they make the plan longer than the stash
    // without shifting any seed that has a stash row.
    for (std::size_t at = 0; at < rows.outlines.size(); ++at) {
        if (!rows.held[at] || in_stash.contains(*rows.outlines[at].key)) continue;
        if (at >= rows.notes) {
            category(rows.categories[at - rows.notes]);
        } else {
            plan.outlines.push_back(rows.outlines[at]);
            plan.sources.push_back(Source{From::Note, at});
        }
    }
    // Moved last, since both loops above still read from `rows`.
    plan.rows = std::move(rows);
    return plan;
}

// The bodies of the held seeds at `positions`, the notes read on `conn`.
SyncResult<void> plan_bodies(const Plan& plan, const StashFile& file, quorvane_storage::Connection& conn,
                             std::span<const std::size_t> positions, Bodies& into) {
    std::vector<std::size_t> notes;
    // `store_bodies` answers by store position while callers ask by seed position. If seed 7 comes
    // from note 3, `notes` holds 3, `held_of` maps 3 to 7, and the body read under 3 is handed
    // over under 7.
    std::map<std::size_t, std::size_t> held_of;
    for (const std::size_t at : positions) {
        const Source& source = plan.sources[at];
        if (source.from == From::Category) {
            into.emplace(at, plan.categories[source.at]);
        } else if (source.from == From::Stash) {
            auto row = file.row(source.at);
            if (!row) return quorvane_support::fail(SyncError::corrupt(row.error().text()));
            into.emplace(at, std::move(*row));
        } else {
            notes.push_back(source.at);
            held_of.emplace(source.at, at);
        }
    }
    if (notes.empty()) return {};
    Bodies read;
    QV_TRY_VOID(store_bodies(conn, plan.rows, notes, read));
    // A note deleted since the plan was made is absent from `read`, so its seed gets no entry in
    // `into`. Callers must treat a missing position as a row that is gone, not as an error.
    for (auto& [at, body] : read) into.emplace(held_of.at(at), std::move(body));
    return {};
}

// The stash brought up to the held seeds in one walk over them, a window at
// a time, each window's bodies read in a reader turn of its own while the
// window before is compared or written. While every seed encodes as the
// stash's row at its place (a row the stash keeps stands as it is), nothing
// is written; at the first that does not (or a note gone since the plan was
// made), a new stash is begun with the rows before it as the stash holds
// them, and every seed from there on is written as read. A stash row that
// stands as this build writes it goes over as its bytes; any other is
// encoded from its record.
class BringUp {
public:
    // Only references are kept, so all four arguments must outlive the object. The caller holds
    // `files()` through `run`, which may commit.
    BringUp(const JoinStash& stash, const Plan& plan, const StashFile& file, const LendReader& lend)
        : stash_(stash), plan_(plan), file_(file), lend_(lend) {}

    quorvane_support::Result<void, HoldError> run() {
        const std::size_t seeds = plan_.sources.size();
        // The plan is longer than the stash exactly when the store holds rows the stash does not
        // name. With 3 stash rows and 1 such row there are 4 seeds, and writing starts at once.
        // Past this line, having no writer means every seed has a stash row at its position.
        if (seeds != file_.size()) QV_TRY_VOID(begin_writing(0));
        // Each window's bodies are read on this thread (and let go here)
        // while the window before is compared or written on a thread of its
        // own.
        using Taken = quorvane_support::Result<void, HoldError>;
        // Declared before `taking`, so on an early return the thread's handle is destroyed before
        // the bodies it reads.
        std::array<Bodies, 2> bodies;
        std::unique_ptr<Beside<Taken>> taking;
        // 1100 seeds make windows at 0, 512 and 1024, using buffers 0, 1 and 0.
        for (std::size_t start = 0, turn = 0; start < seeds; start += kWindowRows, ++turn) {
            Bodies& read = bodies[turn % 2];
            auto got = read_window(start, read);
            // Waiting here keeps the rows in order, as one window at most is using `writer_`. It
            // also lets a failure in the earlier window be reported ahead of a failed read of this
            // one.
            if (taking) QV_TRY_VOID(taking->take());
            taking.reset();
            // The other buffer belonged to the window just taken; it can be emptied only now, and
            // the next turn reads into it.
            bodies[(turn + 1) % 2].clear();
            if (!got) return quorvane_support::fail(HoldError{std::nullopt, std::move(got).error()});
            // `start` is captured by value because the loop advances it while the thread runs;
            // `read` refers into `bodies`, which outlives the thread's work.
            taking = std::make_unique<Beside<Taken>>([this, start, &read] { return take_window(start, read); });
        }
        if (taking) QV_TRY_VOID(taking->take());
        taking.reset();
        // No writer means no seed differed, and the stash file is left untouched.
        if (!writer_) return {};
        if (auto done = writer_->commit(); !done) return io_failure(done.error());
        return {};
    }

private:
    // During the bring-up, a failure to write the new stash fills HoldError's first part; a row
    // that cannot be read back fills the second, as corrupt data.
    static quorvane_support::Result<void, HoldError> io_failure(std::error_code e) {
        return quorvane_support::fail(HoldError{StashError::from_io(e), std::nullopt});
    }
    static quorvane_support::Result<void, HoldError> read_failure(StashError e) {
        return quorvane_support::fail(HoldError{std::nullopt, SyncError::corrupt(e.text())});
    }
    static quorvane_support::Result<void, HoldError> added(const IoResult<void>& done) {
        if (!done) return io_failure(done.error());
        return {};
    }

    std::size_t window_end(std::size_t start) const { return std::min(plan_.sources.size(), start + kWindowRows); }

    // The bodies of the window from `start` that are not the stash's own
    // rows: those are read from the stash file as they are written.
    SyncResult<void> read_window(std::size_t start, Bodies& bodies) const {
        // Leaving out the stash's rows also means `plan_bodies` does not touch `file_` here, while
        // the other thread may be reading from it. A window of stash rows alone borrows no reader.
        std::vector<std::size_t> wanted;
        for (std::size_t at = start; at < window_end(start); ++at)
            if (plan_.sources[at].from != From::Stash) wanted.push_back(at);
        if (wanted.empty()) return {};
        return lend_([&](quorvane_storage::Connection& reader) {
            return plan_bodies(plan_, file_, reader, wanted, bodies);
        });
    }

    quorvane_support::Result<void, HoldError> take_window(std::size_t start, const Bodies& bodies) {
        // Ascending order matters: when a seed starts the new stash, `begin_writing` takes every
        // seed before it as already found to stand.
        for (std::size_t at = start; at < window_end(start); ++at) QV_TRY_VOID(take_seed(at, bodies));
        return {};
    }

    // Without a writer this only compares, and the first difference opens one; with a writer it
    // only appends. A seed with no body is left out of the new stash, which is itself a
    // difference.
    quorvane_support::Result<void, HoldError> take_seed(std::size_t at, const Bodies& bodies) {
        const Source& source = plan_.sources[at];
        if (source.from == From::Stash) {
            if (writer_) return copy_stash_row(source.at);
            return {};
        }
        const auto body = bodies.find(at);
        if (writer_) {
            if (body == bodies.end()) return {};
            return added(writer_->add(body->second));
        }
        if (body == bodies.end()) return begin_writing(at);
        std::string text = row_text(body->second);
        if (QV_TRY(stands_in_stash(at, text))) return {};
        // Copies seeds 0 to `at` - 1 first, so the differing seed lands at its own place. Its text
        // is already encoded and goes over as it is.
        QV_TRY_VOID(begin_writing(at));
        return added(writer_->add_written(text));
    }

    // Whether `text` is the stash's row at `at` as this build writes it.
    quorvane_support::Result<bool, HoldError> stands_in_stash(std::size_t at, std::string_view text) const {
        // There are two layers: no value at all means a JSON stash, while a value may still be a
        // failed read. For JSON the row is decoded and encoded again to compare, so a JSON stash
        // whose rows all match stays in that form.
        if (auto bytes = file_.row_bytes(at)) {
            if (!*bytes) return quorvane_support::fail(HoldError{std::nullopt, SyncError::corrupt(bytes->error().text())});
            return text == **bytes;
        }
        auto row = file_.row(at);
        if (!row) return quorvane_support::fail(HoldError{std::nullopt, SyncError::corrupt(row.error().text())});
        return text == row_text(*row);
    }

    // The new stash opened, and the seeds before `at` (each the stash's own
    // row, or one found to encode as it) written as the stash holds them.
    quorvane_support::Result<void, HoldError> begin_writing(std::size_t at) {
        auto opened = StashWriter::open(stash_);
        if (!opened) return io_failure(opened.error());
        writer_.emplace(std::move(*opened));
        // The rows come from the stash file, not from the bodies compared earlier, because those
        // of past windows have been cleared.
        for (std::size_t before = 0; before < at; ++before) {
            const Source& source = plan_.sources[before];
            if (source.from == From::Stash) {
                QV_TRY_VOID(copy_stash_row(source.at));
            } else if (auto bytes = file_.row_bytes(before)) {
                if (!*bytes) return read_failure(bytes->error());
                // These bytes were already found equal to the seed's `row_text`, so
                // `written_bytes` need not vouch for them.
                QV_TRY_VOID(added(writer_->add_written(**bytes)));
            } else {
                auto row = file_.row(before);
                if (!row) return read_failure(row.error());
                QV_TRY_VOID(added(writer_->add(*row)));
            }
        }
        return {};
    }

    quorvane_support::Result<void, HoldError> copy_stash_row(std::size_t row_at) {
        if (auto bytes = file_.written_bytes(row_at)) {
            if (!*bytes) return read_failure(bytes->error());
            return added(writer_->add_written(**bytes));
        }
        auto row = file_.row(row_at);
        if (!row) return read_failure(row.error());
        return added(writer_->add(*row));
    }

    // The stash's path and folder for a new file; `file_` below is the old one, still readable
    // while its successor is written.
    const JoinStash& stash_;
    const Plan& plan_;
    const StashFile& file_;
    const LendReader& lend_;
    // Empty until the first difference. Apart from a start at 0, it is set and appended to on the
    // thread that takes windows, and `run` looks at it again only after the last `take`.
    std::optional<StashWriter> writer_;
};

}  // namespace

// Outlines every store row and marks in `held` those that sync has no metadata for, with category
// bodies loaded at once and note bodies left to `store_bodies`.
SyncResult<StoreRows> store_rows(quorvane_storage::Connection& conn, Timestamp now) {
    StoreRows rows;
    auto windows = quorvane_sync::migrate::seed_windows_from_store(conn, now);
    if (!windows) {
        if (!windows.error().get_if<SyncError::Corrupt>()) return quorvane_support::fail(std::move(windows).error());
        // Corrupt rows are not a failure here: the result has `corrupt` set and no outlines, and a
        // plan made from it consists of the stash's seeds alone.
        rows.corrupt = true;
        return rows;
    }
    // `notes` becomes the length of the leading run of notes; every position from there on is
    // treated as a category.
    rows.outlines = std::move(windows->outlines);
    while (rows.notes < rows.outlines.size() && rows.outlines[rows.notes].key->doc.is_note()) ++rows.notes;
    std::vector<std::size_t> categories;
    for (std::size_t at = rows.notes; at < rows.outlines.size(); ++at) categories.push_back(at);
    Bodies bodies;
    QV_TRY_VOID(windows->read(rows.outlines, categories, bodies));
    // The map iterates by ascending position, which makes `categories[at - notes]` the body of row
    // `at`.
    for (auto& [at, body] : bodies) rows.categories.push_back(std::move(body));

    rows.installed = QV_TRY(quorvane_sync::store::schema::is_installed(conn));
    const auto kept_ids = QV_TRY(quorvane_sync::store::kept::ids(conn));
    const std::set<RecordId> kept(kept_ids.begin(), kept_ids.end());
    // Every row starts as held, and that is the final answer when the sync schema is not
    // installed.
    rows.held.assign(rows.outlines.size(), true);
    if (!rows.installed) return rows;
    // The rows' metadata loaded a window of keys at a time: a row with any
    // has reached sync.
    std::vector<RecordKey> keys;
    std::vector<std::size_t> places;
    const auto load_window = [&]() -> SyncResult<void> {
        // A fresh State for each window keeps no more than 512 rows' metadata loaded at a time.
        quorvane_sync::State loaded;
        QV_TRY_VOID(quorvane_sync::store::meta::load_into(conn, loaded, keys));
        for (std::size_t i = 0; i < keys.size(); ++i) rows.held[places[i]] = !loaded.records.contains(keys[i]);
        keys.clear();
        places.clear();
        return {};
    };
    for (std::size_t at = 0; at < rows.outlines.size(); ++at) {
        const RecordKey& key = *rows.outlines[at].key;
        // A note in `kept` stays held even if it has metadata, since its key is never looked up.
        if (key.doc.is_note() && kept.contains(key.id)) continue;
        keys.push_back(key);
        places.push_back(at);
        if (keys.size() == kWindowRows) QV_TRY_VOID(load_window());
    }
    // Takes the remainder: 1100 keys go as 512, 512 and 76. With a multiple of 512 this call has
    // no keys and changes no flag.
    QV_TRY_VOID(load_window());
    return rows;
}

SyncResult<void> store_bodies(quorvane_storage::Connection& conn, const StoreRows& rows,
                              std::span<const std::size_t> positions, Bodies& into) {
    std::vector<quorvane_storage::domain::Uuid> ids;
    // Fetched entries are matched by id, not by order, so a note missing from the result cannot
    // shift the others onto wrong positions.
    std::map<std::string, std::size_t, std::less<>> position_of;
    for (const std::size_t at : positions) {
        if (at >= rows.notes) {
            into.emplace(at, rows.categories[at - rows.notes]);
            continue;
        }
        const RecordId& id = rows.outlines[at].key->id;
        ids.push_back(id.uuid());
        position_of.emplace(id.text(), at);
    }
    if (ids.empty()) return {};
    auto entries = quorvane_storage::lean_entries::fetch_many(conn, ids);
    if (!entries) return quorvane_support::fail(read_failure(std::move(entries).error()));
    for (auto& entry : *entries) {
        const auto found = position_of.find(entry.id.text());
        if (found != position_of.end()) into.emplace(found->second, SeedRecord::entry(std::move(entry)));
    }
    return {};
}

// Returns the keys actually written, which `drop_deleted_since` takes as `written`. A note deleted
// after `rows` was made has no body, so it is in neither the stash nor the list.
SyncResult<std::vector<RecordKey>> write_held(const JoinStash& stash, const StoreRows& rows, const LendReader& lend) {
    auto writer = StashWriter::open(stash);
    if (!writer) return quorvane_support::fail(SyncError::corrupt(io_text(writer.error())));
    std::vector<RecordKey> written;
    std::vector<std::size_t> window;
    for (std::size_t start = 0; start < rows.outlines.size(); start += kWindowRows) {
        window.clear();
        for (std::size_t at = start; at < std::min(rows.outlines.size(), start + kWindowRows); ++at)
            if (rows.held[at]) window.push_back(at);
        Bodies bodies;
        QV_TRY_VOID(lend([&](quorvane_storage::Connection& conn) { return store_bodies(conn, rows, window, bodies); }));
        for (const auto& [at, body] : bodies) {
            if (auto added = writer->add(body); !added)
                return quorvane_support::fail(SyncError::corrupt(io_text(added.error())));
            written.push_back(*rows.outlines[at].key);
        }
    }
    // Rows go to a temporary file, so the lock is needed only for the rename, not during the store
    // reads above.
    std::lock_guard lock(files());
    if (auto done = writer->commit(); !done) return quorvane_support::fail(SyncError::corrupt(io_text(done.error())));
    return written;
}

SyncResult<void> drop_deleted_since(const JoinStash& stash, std::span<const RecordKey> written,
                                    const LendReader& lend) {
    // Notes and categories are both listed before the lock is taken, and the stash is opened only
    // if some written key is no longer among them.
    std::set<RecordKey> present;
    QV_TRY_VOID(lend([&](quorvane_storage::Connection& conn) -> SyncResult<void> {
        auto notes = quorvane_storage::repository::all_times(conn);
        if (!notes) return quorvane_support::fail(read_failure(std::move(notes).error()));
        for (const auto& note : *notes) present.insert(RecordKey{RecordId(note.id), DocType::note()});
        auto categories = quorvane_storage::categories::all(conn);
        if (!categories) return quorvane_support::fail(read_failure(std::move(categories).error()));
        for (const auto& c : *categories) present.insert(RecordKey{RecordId(c.id), DocType::category()});
        return {};
    }));
    std::set<RecordKey> gone;
    for (const auto& key : written)
        if (!present.contains(key)) gone.insert(key);
    if (gone.empty()) return {};

    std::lock_guard lock(files());
    auto opened = StashFile::open(stash.file(), [](std::size_t, const SeedRecord&) {});
    if (!opened) return quorvane_support::fail(SyncError::corrupt(opened.error().text()));
    // With no stash there is nothing to drop, and that counts as success.
    if (!*opened) return {};
    auto writer = StashWriter::open(stash);
    if (!writer) return quorvane_support::fail(SyncError::corrupt(io_text(writer.error())));
    for (std::size_t at = 0; at < (*opened)->size(); ++at) {
        auto row = (*opened)->row(at);
        if (!row) return quorvane_support::fail(SyncError::corrupt(row.error().text()));
        // A row without a key cannot be in `gone` and is carried over.
        if (const auto key = row->key(); key && gone.contains(*key)) continue;
        if (auto added = writer->add(*row); !added)
            return quorvane_support::fail(SyncError::corrupt(io_text(added.error())));
    }
    if (auto done = writer->commit(); !done) return quorvane_support::fail(SyncError::corrupt(io_text(done.error())));
    return {};
}

quorvane_support::Result<SeedWindows, HoldError> held_windows(const JoinStash& stash, const LendReader& lend,
                                                              Timestamp now) {
    // Held from the first read of the stash to the commit in `BringUp`, so no other holder of
    // `files()` can replace the stash between the plan and its writing.
    std::lock_guard lock(files());
    std::vector<SeedOutline> stashed;
    auto opened = StashFile::open(stash.file(),
                                  [&](std::size_t, const SeedRecord& row) { stashed.push_back(outline_of(row)); });
    if (!opened) return quorvane_support::fail(HoldError{std::move(opened).error(), std::nullopt});
    if (!*opened) {
        auto none = StashError::from_io(std::make_error_code(std::errc::no_such_file_or_directory));
        none.reason = "no join stash";
        return quorvane_support::fail(HoldError{std::move(none), std::nullopt});
    }
    // Stash sources index the rows of this file, not of the one `BringUp` may put in its place, so
    // later reads must keep using it.
    const auto file = std::make_shared<const StashFile>(std::move(**opened));
    StoreRows rows;
    auto read = lend([&](quorvane_storage::Connection& reader) -> SyncResult<void> {
        rows = QV_TRY(store_rows(reader, now));
        return {};
    });
    if (!read) return quorvane_support::fail(HoldError{std::nullopt, std::move(read).error()});
    auto plan = std::make_shared<Plan>(plan_of(stashed, std::move(rows)));
    stashed = {};

    // Runs before any window is handed out: if the stash cannot be brought up to date, the caller
    // gets the error and no seeds.
    QV_TRY_VOID(BringUp(stash, *plan, *file, lend).run());

    SeedWindows windows;
    // The outlines can leave the plan because `plan_bodies` uses only its sources, categories and
    // rows.
    windows.outlines = std::move(plan->outlines);
    plan->outlines = {};
    windows.from_rows.reserve(plan->sources.size());
    for (const Source& source : plan->sources) windows.from_rows.push_back(source.from == From::Note);
    // The outlines passed in are ignored: positions count in the order of `windows.outlines` as
    // returned here. The closure shares the plan and the open file and copies `lend`, so it works
    // after this call has ended and the lock is released.
    windows.read = [plan, file, lend](std::span<const SeedOutline>, std::span<const std::size_t> positions,
                                      Bodies& into) -> SyncResult<void> {
        return lend([&](quorvane_storage::Connection& reader) {
            return plan_bodies(*plan, *file, reader, positions, into);
        });
    };
    return windows;
}

}  // namespace quorvane::sync::join_stash
