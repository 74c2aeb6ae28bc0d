/*
 * Carries the page's entry commands to the notebook. Upsert, delete and get first ask for the
 * write token and run as writing work; show uses the reader and needs no token. Ids are parsed
 * inside the work, so a closed notebook is reported before a malformed id. Events for ringing go
 * out after the write has succeeded.
 */
#include "commands/entries.hpp"

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>

#include "commands/write_road.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "notifications/ringing.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::commands {

namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
using dispatch::EventTarget;

namespace {

// The entry as JSON, or null.
Answer entry_or_null(const std::optional<Entry>& entry) {
    if (!entry) return nullptr;
    return Answer::value(dto::to_json(dto::from_core(*entry)));
}

}  // namespace

Answer entry_upsert(Invocation& call) {
    auto sent = QV_TRY(call.arg_with<dto::EntryDto>("entry", record(dto::read_entry)));
    auto notebook = QV_TRY(notebook_of(call));
    // Converted once. Asked of the entry as sent, before the door and the
    // write; an entry that does not convert counts as not ringing, and its
    // failure is reported by the work, after the door's answer.
    auto converted = dto::to_core(sent);
    const bool rings = converted && notifications::will_ring_entry(call.states(), *converted);
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);
    // Mutable because the converted entry is moved out when the work runs, which it can therefore
    // do once.
    auto work = [notebook, ask, converted = std::move(converted)]() mutable -> BridgeResult<bool> {
        auto entry = QV_TRY(std::move(converted));
        return write_entry_ringing(*notebook, *ask, std::move(entry));
    };
    auto started = QV_TRY(writing(std::move(token), std::move(work)));
    // Two separate answers: `rings` was worked out from the entry before the write, `started` is
    // what the write itself reported.
    if (rings) call.events().emit("reminder:saved", EventTarget::window("main"));
    if (started) notifications::ring_started(call.states(), call.events());
    return nullptr;
}

BridgeResult<bool> erase_entry(NotebookState& notebook, ask::AskState& ask, const Uuid& id) {
    const auto now = QV_TRY(dto::host_now());
    const bool deleted = QV_TRY(notebook.write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<bool> {
        bool moved = false;
        // One road or the other, never both: with an engine in the slot the delete goes through
        // it, otherwise the trash is written directly.
        if (slot) {
            moved = QV_TRY(engine_write<bool>(*slot, conn, [&] {
                return sync::NotebookEngine(*slot).delete_entry(conn, id, now);
            }));
        } else {
            const auto ms = millis(now);
            // The same millisecond fills both time arguments, so they cannot differ.
            moved = QV_TRY(direct_write<bool>(conn, [&] { return trash::trash(conn, id, ms, ms); }));
        }
        // Still inside the write and on its connection, and skipped when no row moved.
        if (moved) ask.forget_removed(conn, id);
        return moved;
    }));
    if (deleted) {
        const auto folder = sync::join_stash::folder_beside(notebook.path());
        // The stash is a separate store beside the notebook and is touched after the write is
        // done. By then the entry is in the trash, so a failed drop is logged and the answer stays
        // true.
        if (sync::join_stash::is_pending(folder)) {
            if (auto dropped = sync::join_stash::drop_entry(folder, id.text()); !dropped) {
                diag::warn("sync", "deleted_note_stays_in_join_stash", {{"error", diag::Value::error(dropped.error())}});
            }
        }
    }
    return deleted;
}

Answer entry_delete(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);
    auto deleted = QV_TRY(writing(std::move(token), [notebook, ask, id_text]() -> BridgeResult<bool> {
        const auto id = QV_TRY(parse_id(id_text));
        return erase_entry(*notebook, *ask, id);
    }));
    return Answer::value(nlohmann::json(deleted));
}

Answer entry_show(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    auto entry = QV_TRY(offload::off_thread([notebook, id_text]() -> BridgeResult<std::optional<Entry>> {
        const auto id = QV_TRY(parse_id(id_text));
        // Reads on the reader connection and so, unlike entry_get, does not promise the page the
        // latest row to build a write on.
        return on_reader(*notebook, [&](Connection& conn) { return repository::fetch(conn, id); });
    }));
    return entry_or_null(entry);
}

Answer entry_get(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    // Nothing is written, but the read uses the writer connection and so passes the same door as
    // the writes.
    auto token = QV_TRY(notebook->write_if_open());
    auto entry = QV_TRY(writing(std::move(token), [notebook, id_text]() -> BridgeResult<std::optional<Entry>> {
        const auto id = QV_TRY(parse_id(id_text));
        // On the writer: it sees every committed write and waits for one in
        // progress, so the page builds its next write on the latest row.
        return notebook->with_conn([&](Connection& conn) { return repository::fetch(conn, id); }).map_error(storage);
    }));
    return entry_or_null(entry);
}

}  // namespace quorvane::commands
