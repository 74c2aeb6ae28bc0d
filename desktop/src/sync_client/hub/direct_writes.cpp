#include "sync_client/hub/direct_writes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/sync.hpp>

#include "diag/log.hpp"
#include "error/conversions.hpp"
#include "state/connections.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/lock_rank.hpp"

namespace quorvane::sync_client::direct_writes {

using quorvane_support::fail;
using quorvane_storage::domain::Timestamp;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;
namespace core = quorvane_sync::engine;
namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
namespace trash = quorvane_storage::trash;
namespace meta = quorvane_sync::store::meta;

namespace {

// The marker's modification time; none when it or its time cannot be read.
std::optional<Timestamp> marker_time(const std::filesystem::path& notebook) {
    struct stat seen {};
    if (::stat(sync::direct_writes::marker_beside(notebook).c_str(), &seen) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(seen.st_mtim.tv_sec) + std::chrono::nanoseconds(seen.st_mtim.tv_nsec);
    return Timestamp(std::chrono::duration_cast<std::chrono::microseconds>(since));
}

Timestamp earlier(Timestamp a, Timestamp b) { return a < b ? a : b; }

Timestamp of_ms(std::int64_t ms) { return Timestamp(std::chrono::milliseconds(ms)); }

// What the heal saves, read under the writer lock before the transaction.
struct Present {
    std::vector<categories::Ordered> categories;
    std::vector<repository::Entry> entries;
};

quorvane_support::Result<Present, std::string> read_present(state::Connection& conn) {
    Present present;
    auto cats = categories::all_with_order(conn);
    if (!cats) return fail(cats.error().to_string());
    present.categories = std::move(*cats);
    auto entries = repository::all(conn);
    if (!entries) return fail(entries.error().to_string());
    present.entries = std::move(*entries);
    std::stable_sort(present.entries.begin(), present.entries.end(),
                     [](const repository::Entry& a, const repository::Entry& b) { return a.updatedAt < b.updatedAt; });
    return present;
}

using Sent = quorvane_sync::SyncResult<void>;

bool has_registers(const quorvane_sync::RecordMeta& record) {
    return std::any_of(record.slots.begin(), record.slots.end(), [](const auto& slot) { return slot.has_value(); });
}

// The note's deletion sent from its trash row. The row is saved first: other
// devices fill their trash from the note's registers, so a text edited with
// no engine running before the note went to the trash reaches them only
// through a save (which writes nothing when the row holds what sync holds).
Sent send_trashed(core::Mutation& m, const trash::DeletedEntry& trashed, Timestamp now) {
    m.stamping_at(trashed.entry.updatedAt);
    if (auto saved = m.save_entry(trashed.entry); !saved) return fail(std::move(saved).error());
    m.stamping_at(earlier(of_ms(trashed.deletedAt), now));
    if (auto deleted = m.delete_entry(trashed.entry.id); !deleted) return fail(std::move(deleted).error());
    return {};
}

// A note sync holds as deleted whose trash row came from another trashing
// than the deletion sync knows (the trash row that deletion wrote bears its
// time) and holds other values than its registers: it was brought back,
// edited and trashed again with no engine running. It is saved and deleted
// again, so the other devices' trash holds the later text too; one trashed
// again unchanged sends nothing.
bool trashed_again_changed(const quorvane_sync::RecordMeta& record, const trash::DeletedEntry& trashed,
                           Timestamp now) {
    if (!record.deleted) return false;
    const auto tombstone_ms = static_cast<std::int64_t>(quorvane_sync::physical_of(record.deleted->hlc));
    if (trashed.deletedAt == tombstone_ms) return false;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (trash::elapsed_ms(now_ms, trashed.deletedAt) >= trash::RETENTION_MS) return false;
    const auto held = core::entry_of(record, core::KeptColumns{{}, {}, std::nullopt});
    return core::entry_registers(trashed.entry) != core::entry_registers(held);
}

Sent send_trashed_again(core::Mutation& m, const std::vector<const quorvane_sync::RecordMeta*>& deleted,
                        Timestamp now) {
    if (deleted.empty()) return {};
    std::vector<quorvane_storage::domain::Uuid> ids;
    ids.reserve(deleted.size());
    for (const auto* record : deleted) ids.push_back(record->id.uuid());
    const auto trashed = QV_TRY(trash::fetch_many(m.connection(), ids));
    std::map<std::string, const trash::DeletedEntry*> by_id;
    for (const auto& row : trashed) by_id.emplace(quorvane_sync::RecordId(row.entry.id).text(), &row);
    for (const auto* record : deleted) {
        const auto found = by_id.find(record->id.text());
        if (found == by_id.end() || !trashed_again_changed(*record, *found->second, now)) continue;
        if (auto sent = send_trashed(m, *found->second, now); !sent) return sent;
    }
    return {};
}

// The deletions made while no engine ran: records live in the sync metadata
// whose notebook row is gone, and deleted ones whose trash row changed since.
Sent send_note_deletions(core::Mutation& m, const Present& present, Timestamp since, Timestamp now) {
    auto& conn = m.connection();
    std::set<std::string> notes;
    for (const auto& entry : present.entries) notes.insert(quorvane_sync::RecordId(entry.id).text());
    auto held_notes = meta::load_doc(conn, quorvane_sync::DocType::note());
    if (!held_notes) return fail(std::move(held_notes).error());
    std::vector<const quorvane_sync::RecordMeta*> deleted;
    for (const auto& record : *held_notes) {
        // A record with no register written never had a row to remove.
        if (notes.count(record.id.text()) || !has_registers(record)) continue;
        if (!record.is_live()) {
            deleted.push_back(&record);
            continue;
        }
        const auto id = record.id.uuid();
        const auto trashed = QV_TRY(trash::fetch(conn, id));
        if (trashed) {
            if (auto sent = send_trashed(m, *trashed, now); !sent) return sent;
            continue;
        }
        m.stamping_at(since);
        if (auto deleted_now = m.delete_entry(id); !deleted_now) return fail(std::move(deleted_now).error());
        // Gone from the trash too: the other devices forget it as well.
        if (auto forgot = m.forget_entry(id); !forgot) return fail(std::move(forgot).error());
    }
    return send_trashed_again(m, deleted, now);
}

Sent send_deletions(core::Mutation& m, const Present& present, Timestamp since, Timestamp now) {
    if (auto notes = send_note_deletions(m, present, since, now); !notes) return notes;
    std::set<std::string> kept;
    for (const auto& [category, order] : present.categories) kept.insert(quorvane_sync::RecordId(category.id).text());
    auto held_categories = meta::load_doc(m.connection(), quorvane_sync::DocType::category());
    if (!held_categories) return fail(std::move(held_categories).error());
    m.stamping_at(since);
    for (const auto& record : *held_categories) {
        if (!record.is_live() || kept.count(record.id.text())) continue;
        if (auto deleted = m.delete_category(record.id.uuid()); !deleted) return fail(std::move(deleted).error());
    }
    return {};
}

Sent resave(core::Mutation& m, const Present& present, Timestamp since, Timestamp now) {
    m.stamping_at(since);
    for (const auto& [category, order] : present.categories) {
        if (auto saved = m.save_category(category, order); !saved) return fail(std::move(saved).error());
    }
    for (const auto& entry : present.entries) {
        m.stamping_at(entry.updatedAt);
        if (auto saved = m.save_entry(entry); !saved) return fail(std::move(saved).error());
    }
    return send_deletions(m, present, since, now);
}

// Without an engine: the debt is forgotten only when there is no sync store
// to heal into.
void without_engine(state::NotebookState& notebook) {
    auto probed = notebook.with_reader([](state::Connection& conn) {
        Held reader(Rank::NotebookReader);
        return quorvane_sync::store::cursor::probe(conn);
    });
    if (probed && (probed->is<sync::Probe::NoTables>() || probed->is<sync::Probe::NoIdentity>())) clear(notebook);
}

enum class Ran { Healed, NoEngine };

}  // namespace

quorvane_support::Result<void, error::BridgeError> heal(state::NotebookState& notebook, const HostClock& clock) {
    if (!notebook.direct_writes_owed()) return {};
    auto now = clock();
    if (!now) return fail(std::move(now).error());
    const Timestamp since = marker_time(notebook.path()).value_or(*now);

    auto ran = notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& conn) -> quorvane_support::Result<Ran, std::string> {
            Held writer(Rank::NotebookWriter);
            if (!slot) return Ran::NoEngine;
            auto present = read_present(conn);
            if (!present) return fail(std::move(present).error());
            auto saved = quorvane_storage::write(
                conn,
                [&](state::Connection& inside) -> quorvane_support::Result<void, std::string> {
                    auto mutated = slot->mutate_in(inside, *now, [&](core::Mutation& m) {
                        return resave(m, *present, since, *now);
                    });
                    if (!mutated) return fail(mutated.error().message());
                    return {};
                },
                [](quorvane_storage::StorageError e) { return e.to_string(); });
            if (!saved) return fail(std::move(saved).error());
            return Ran::Healed;
        });

    if (ran && *ran == Ran::NoEngine) {
        without_engine(notebook);
        return {};
    }
    if (ran) {
        clear(notebook);
        return {};
    }
    // The engine may hold a clock the rollback took back: it is read again
    // from the store.
    notebook.with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        auto resumed = state::resume_engine(conn, notebook.session());
        if (!resumed) return;
        slot = std::move(resumed->engine);
        notebook.replace_engine_refusal(resumed->refused);
    });
    return fail(error::BridgeError::sync(kNotHealed + ran.error()));
}

void heal_at_door(state::NotebookState& notebook) {
    if (auto healed = heal(notebook); !healed)
        diag::warn("sync", "direct_writes_not_healed", {{"error", diag::Value::error(healed.error().display())}});
}

void clear(state::NotebookState& notebook) {
    notebook.clear_direct_writes_flag();
    std::error_code ec;
    if (!std::filesystem::remove(sync::direct_writes::marker_beside(notebook.path()), ec) && ec &&
        ec != std::errc::no_such_file_or_directory)
        diag::warn("sync", "direct_write_mark_stays_for_now", {{"error", diag::Value::error(ec.message())}});
}

void install() { sync::direct_writes::heal_with(&heal_at_door); }

}  // namespace quorvane::sync_client::direct_writes
