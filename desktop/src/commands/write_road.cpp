#include "commands/write_road.hpp"

#include "dto/convert.hpp"
#include "notifications/ringing.hpp"

namespace quorvane::commands {

namespace repository = quorvane_storage::repository;

error::SyncError sync_error_of(const quorvane_storage::StorageError& e) { return error::SyncError{false, e.to_string()}; }

std::optional<Entry> stored_or_none(Connection& conn, const quorvane_storage::domain::Uuid& id) {
    auto stored = repository::fetch(conn, id);
    if (!stored) return std::nullopt;
    return *stored;
}

BridgeResult<void> write_held(sync::EngineSlot& slot, Connection& conn, ask::AskState& ask, const Entry& entry,
                              Timestamp now) {
    if (slot) {
        QV_TRY_VOID(engine_write<void>(*slot, conn, [&] { return slot->save_entry(conn, entry, now); }));
        ask.embed_materialized(conn, entry.id);
        return {};
    }
    // The row and the removal of a trashed copy commit together: a crash
    // never leaves an entry both live and in the trash.
    return direct_write<void>(conn, [&] { return ask.write_then_embed(conn, entry); });
}

BridgeResult<bool> write_entry_ringing(NotebookState& notebook, ask::AskState& ask, Entry entry) {
    const auto now = QV_TRY(dto::host_now());
    return notebook.write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<bool> {
        const bool started = notifications::starts_ringing(stored_or_none(conn, entry.id), entry);
        QV_TRY_VOID(write_held(slot, conn, ask, entry, now));
        return started;
    });
}

}  // namespace quorvane::commands
