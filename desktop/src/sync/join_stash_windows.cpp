#include "sync/join_stash_windows.hpp"

#include <memory>
#include <set>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/lean_entries.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/store.hpp>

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

SyncError read_failure(quorvane_storage::StorageError error) {
    if (error.is<quorvane_storage::ConversionFailure>() || error.is<quorvane_storage::InvalidColumnType>())
        return SyncError::corrupt("entry row is malformed");
    return SyncError(std::move(error));
}

std::string io_text(const std::error_code& e) { return "the join stash: " + e.message(); }

// Where each held seed's body comes from: the stash's row, the notebook's
// note, or a category made up front.
enum class From : std::uint8_t { Stash, Note, Category };
struct Source {
    From from = From::Stash;
    std::size_t at = 0;
};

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
    for (std::size_t at = 0; at < rows.outlines.size(); ++at)
        if (rows.held[at]) held_at.emplace(*rows.outlines[at].key, at);
    const auto category = [&](SeedRecord seed) {
        plan.outlines.push_back(outline_of(seed));
        plan.sources.push_back(Source{From::Category, plan.categories.size()});
        plan.categories.push_back(std::move(seed));
    };
    std::set<RecordKey> in_stash;
    for (std::size_t at = 0; at < stashed.size(); ++at) {
        const SeedOutline& outline = stashed[at];
        in_stash.insert(*outline.key);
        const auto row = held_at.find(*outline.key);
        if (row == held_at.end()) {
            plan.outlines.push_back(outline);
            plan.sources.push_back(Source{From::Stash, at});
        } else if (row->second >= rows.notes) {
            const SeedRecord& held = rows.categories[row->second - rows.notes];
            category(SeedRecord{held.body, outline.record_created_at, outline.record_updated_at});
        } else if (seed_ms(outline.record_updated_at) > seed_ms(rows.outlines[row->second].record_updated_at)) {
            plan.outlines.push_back(outline);
            plan.sources.push_back(Source{From::Stash, at});
        } else {
            plan.outlines.push_back(rows.outlines[row->second]);
            plan.sources.push_back(Source{From::Note, row->second});
        }
    }
    for (std::size_t at = 0; at < rows.outlines.size(); ++at) {
        if (!rows.held[at] || in_stash.contains(*rows.outlines[at].key)) continue;
        if (at >= rows.notes) {
            category(rows.categories[at - rows.notes]);
        } else {
            plan.outlines.push_back(rows.outlines[at]);
            plan.sources.push_back(Source{From::Note, at});
        }
    }
    plan.rows = std::move(rows);
    return plan;
}

// The bodies of the held seeds at `positions`, the notes read on `conn`.
SyncResult<void> plan_bodies(const Plan& plan, const StashFile& file, quorvane_storage::Connection& conn,
                             std::span<const std::size_t> positions, Bodies& into) {
    std::vector<std::size_t> notes;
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
    for (auto& [at, body] : read) into.emplace(held_of.at(at), std::move(body));
    return {};
}

// Every held seed's body in order, a window at a time, each window read in
// a reader turn of its own, to `visit`; stops (answering false) when `visit`
// does. A note gone since the plan was made has no body and is not visited.
template <class Visit>
SyncResult<bool> each_body(const Plan& plan, const StashFile& file, const LendReader& lend, std::size_t from,
                           Visit&& visit) {
    std::vector<std::size_t> window;
    for (std::size_t start = from; start < plan.sources.size(); start += kWindowRows) {
        window.clear();
        for (std::size_t at = start; at < std::min(plan.sources.size(), start + kWindowRows); ++at)
            window.push_back(at);
        Bodies bodies;
        QV_TRY_VOID(lend([&](quorvane_storage::Connection& reader) {
            return plan_bodies(plan, file, reader, window, bodies);
        }));
        for (auto& [at, body] : bodies)
            if (!QV_TRY(visit(at, body))) return false;
    }
    return true;
}

// Whether the held seeds encode as the stash's rows do: the stash then
// stays as it is. A note deleted meanwhile leaves it to be written again.
SyncResult<bool> same_as_stash(const Plan& plan, const StashFile& file, const LendReader& lend) {
    if (plan.sources.size() != file.size()) return false;
    std::size_t first = 0;
    while (first < plan.sources.size() && plan.sources[first].from == From::Stash) ++first;
    std::size_t visited = 0;
    const auto compare = [&](std::size_t at, const SeedRecord& body) -> SyncResult<bool> {
        ++visited;
        if (plan.sources[at].from == From::Stash) return true;
        // The row's bytes as the stash holds them, when it was read a row at
        // a time: this build writes a row as `row_text` gives it, so equal
        // bytes are an equal row (a row written otherwise reads as changed,
        // and the stash is written again).
        if (auto bytes = file.row_bytes(at)) {
            if (!*bytes) return quorvane_support::fail(SyncError::corrupt(bytes->error().text()));
            return row_text(body) == **bytes;
        }
        auto row = file.row(at);
        if (!row) return quorvane_support::fail(SyncError::corrupt(row.error().text()));
        return row_text(body) == row_text(*row);
    };
    const bool same = QV_TRY(each_body(plan, file, lend, first, compare));
    return same && visited == plan.sources.size() - first;
}

// The held seeds written to a new stash in order: a stash row that stands
// as this build writes it goes over as its bytes, every other seed encoded
// from its body, a window at a time; a note gone since the plan was made is
// left out.
quorvane_support::Result<void, HoldError> rewrite(const JoinStash& stash, const Plan& plan, const StashFile& file,
                                                  const LendReader& lend) {
    auto writer = StashWriter::open(stash);
    if (!writer) return quorvane_support::fail(HoldError{StashError::from_io(writer.error()), std::nullopt});
    std::optional<std::error_code> failed;
    const auto walked = [&]() -> SyncResult<void> {
        std::vector<std::size_t> bodies_wanted;
        for (std::size_t start = 0; start < plan.sources.size() && !failed; start += kWindowRows) {
            const std::size_t end = std::min(plan.sources.size(), start + kWindowRows);
            std::map<std::size_t, std::string> kept;
            bodies_wanted.clear();
            for (std::size_t at = start; at < end; ++at) {
                const Source& source = plan.sources[at];
                if (source.from == From::Stash) {
                    if (auto bytes = file.written_bytes(source.at)) {
                        if (!*bytes) return quorvane_support::fail(SyncError::corrupt(bytes->error().text()));
                        kept.emplace(at, std::move(**bytes));
                        continue;
                    }
                }
                bodies_wanted.push_back(at);
            }
            Bodies bodies;
            QV_TRY_VOID(lend([&](quorvane_storage::Connection& reader) {
                return plan_bodies(plan, file, reader, bodies_wanted, bodies);
            }));
            for (std::size_t at = start; at < end && !failed; ++at) {
                IoResult<void> added;
                if (const auto bytes = kept.find(at); bytes != kept.end()) {
                    added = writer->add_written(bytes->second);
                } else if (const auto body = bodies.find(at); body != bodies.end()) {
                    added = writer->add(body->second);
                }
                if (!added) failed = added.error();
            }
        }
        return {};
    }();
    if (!walked) return quorvane_support::fail(HoldError{std::nullopt, std::move(walked).error()});
    if (!failed) {
        if (auto done = writer->commit(); !done) failed = done.error();
    }
    if (failed) return quorvane_support::fail(HoldError{StashError::from_io(*failed), std::nullopt});
    return {};
}

}  // namespace

SyncResult<StoreRows> store_rows(quorvane_storage::Connection& conn, Timestamp now) {
    StoreRows rows;
    auto windows = quorvane_sync::migrate::seed_windows_from_store(conn, now);
    if (!windows) {
        if (!windows.error().get_if<SyncError::Corrupt>()) return quorvane_support::fail(std::move(windows).error());
        rows.corrupt = true;
        return rows;
    }
    rows.outlines = std::move(windows->outlines);
    while (rows.notes < rows.outlines.size() && rows.outlines[rows.notes].key->doc.is_note()) ++rows.notes;
    std::vector<std::size_t> categories;
    for (std::size_t at = rows.notes; at < rows.outlines.size(); ++at) categories.push_back(at);
    Bodies bodies;
    QV_TRY_VOID(windows->read(rows.outlines, categories, bodies));
    for (auto& [at, body] : bodies) rows.categories.push_back(std::move(body));

    rows.installed = QV_TRY(quorvane_sync::store::schema::is_installed(conn));
    const auto kept_ids = QV_TRY(quorvane_sync::store::kept::ids(conn));
    const std::set<RecordId> kept(kept_ids.begin(), kept_ids.end());
    rows.held.assign(rows.outlines.size(), true);
    if (!rows.installed) return rows;
    // The rows' metadata loaded a window of keys at a time: a row with any
    // has reached sync.
    std::vector<RecordKey> keys;
    std::vector<std::size_t> places;
    const auto load_window = [&]() -> SyncResult<void> {
        quorvane_sync::State loaded;
        QV_TRY_VOID(quorvane_sync::store::meta::load_into(conn, loaded, keys));
        for (std::size_t i = 0; i < keys.size(); ++i) rows.held[places[i]] = !loaded.records.contains(keys[i]);
        keys.clear();
        places.clear();
        return {};
    };
    for (std::size_t at = 0; at < rows.outlines.size(); ++at) {
        const RecordKey& key = *rows.outlines[at].key;
        if (key.doc.is_note() && kept.contains(key.id)) continue;
        keys.push_back(key);
        places.push_back(at);
        if (keys.size() == kWindowRows) QV_TRY_VOID(load_window());
    }
    QV_TRY_VOID(load_window());
    return rows;
}

SyncResult<void> store_bodies(quorvane_storage::Connection& conn, const StoreRows& rows,
                              std::span<const std::size_t> positions, Bodies& into) {
    std::vector<quorvane_storage::domain::Uuid> ids;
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
    std::lock_guard lock(files());
    if (auto done = writer->commit(); !done) return quorvane_support::fail(SyncError::corrupt(io_text(done.error())));
    return written;
}

SyncResult<void> drop_deleted_since(const JoinStash& stash, std::span<const RecordKey> written,
                                    const LendReader& lend) {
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
    if (!*opened) return {};
    auto writer = StashWriter::open(stash);
    if (!writer) return quorvane_support::fail(SyncError::corrupt(io_text(writer.error())));
    for (std::size_t at = 0; at < (*opened)->size(); ++at) {
        auto row = (*opened)->row(at);
        if (!row) return quorvane_support::fail(SyncError::corrupt(row.error().text()));
        if (const auto key = row->key(); key && gone.contains(*key)) continue;
        if (auto added = writer->add(*row); !added)
            return quorvane_support::fail(SyncError::corrupt(io_text(added.error())));
    }
    if (auto done = writer->commit(); !done) return quorvane_support::fail(SyncError::corrupt(io_text(done.error())));
    return {};
}

quorvane_support::Result<SeedWindows, HoldError> held_windows(const JoinStash& stash, const LendReader& lend,
                                                              Timestamp now) {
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
    const auto file = std::make_shared<const StashFile>(std::move(**opened));
    StoreRows rows;
    auto read = lend([&](quorvane_storage::Connection& reader) -> SyncResult<void> {
        rows = QV_TRY(store_rows(reader, now));
        return {};
    });
    if (!read) return quorvane_support::fail(HoldError{std::nullopt, std::move(read).error()});
    auto plan = std::make_shared<Plan>(plan_of(stashed, std::move(rows)));
    stashed = {};

    auto same = same_as_stash(*plan, *file, lend);
    if (!same) return quorvane_support::fail(HoldError{std::nullopt, std::move(same).error()});
    if (!*same) QV_TRY_VOID(rewrite(stash, *plan, *file, lend));

    SeedWindows windows;
    windows.outlines = std::move(plan->outlines);
    plan->outlines = {};
    windows.from_rows.reserve(plan->sources.size());
    for (const Source& source : plan->sources) windows.from_rows.push_back(source.from == From::Note);
    windows.read = [plan, file, lend](std::span<const SeedOutline>, std::span<const std::size_t> positions,
                                      Bodies& into) -> SyncResult<void> {
        return lend([&](quorvane_storage::Connection& reader) {
            return plan_bodies(*plan, *file, reader, positions, into);
        });
    };
    return windows;
}

}  // namespace quorvane::sync::join_stash
