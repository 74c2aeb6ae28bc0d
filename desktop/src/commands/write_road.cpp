#include "commands/write_road.hpp"

#include "dto/convert.hpp"
#include "notifications/ringing.hpp"

namespace quorvane::commands {

namespace repository = quorvane_storage::repository;

error::SyncFailure sync_error_of(const quorvane_storage::StorageError& e) { return error::SyncFailure{false, e.to_string()}; }

std::optional<Entry> stored_or_none(Connection& conn, const quorvane_storage::domain::Uuid& id) {
    auto stored = repository::fetch(conn, id);
    if (!stored) return std::nullopt;
    return *stored;
}

BridgeResult<void> write_held(sync::EngineSlot& slot, Connection& conn, ask::AskState& ask,
                              std::span<NoteWrite> notes, Timestamp now) {
    if (slot) {
        QV_TRY_VOID(engine_write<void>(*slot, conn, [&]() -> sync::EngineResult<void> {
            for (const auto& note : notes) {
                if (auto saved = sync::NotebookEngine(*slot).save_entry(conn, note.entry, now); !saved) return saved;
            }
            return {};
        }));
        for (const auto& note : notes) ask.embed_materialized(conn, note.entry.id);
        return {};
    }
    // The rows and the removal of their trashed copies commit together: a
    // crash never leaves an entry both live and in the trash.
    QV_TRY_VOID(direct_write<void>(conn, [&]() -> quorvane_storage::StorageResult<void> {
        for (auto& note : notes) {
            if (note.stored && note.stored->text != note.entry.text) {
                note.entry.embedding.clear();
                note.entry.embeddingModelVersion.clear();
            }
            if (auto written = repository::upsert(conn, note.entry); !written) return written;
        }
        return {};
    }));
    for (const auto& note : notes) {
        const bool changed = !note.stored || note.stored->text != note.entry.text;
        ask.embed_written(conn, note.entry, changed);
    }
    return {};
}

BridgeResult<bool> write_entry_ringing(NotebookState& notebook, ask::AskState& ask, Entry entry) {
    const auto now = QV_TRY(dto::host_now());
    return notebook.write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<bool> {
        // The writer is held from this read to the write, and the notebook
        // file belongs to this process alone: no other write lands between.
        auto fetched = repository::fetch(conn, entry.id);
        // The engine reads its own rows: a stored row that does not read only
        // counts as none for the ringing there. The direct road decides the
        // stale vector from it, so it refuses to write over a row it cannot read.
        if (!fetched && !slot) return quorvane_support::fail(storage(fetched.error()));
        NoteWrite note{std::move(entry), fetched ? std::move(*fetched) : std::nullopt};
        const bool started = notifications::starts_ringing(note.stored, note.entry);
        QV_TRY_VOID(write_held(slot, conn, ask, std::span(&note, 1), now));
        return started;
    });
}

}  // namespace quorvane::commands
