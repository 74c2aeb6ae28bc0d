/*
 * Serves the deleted entries: lists them with the days they have left, recovers or removes one,
 * sweeps expired ones and answers the reach word for a removal. The handlers take the arguments
 * and read the host clock, then call the _at functions, which get the time as a parameter and so
 * can run for any given moment. Recovering and removing go through write_one_way, by the engine
 * when the slot is filled and by the trash repository otherwise, and then tell AskState on the
 * same connection.
 */
#include "commands/deleted/deleted.hpp"

#include "commands/write_road.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "sync_client/hub/deleted_reach.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::commands::deleted {

namespace trash = quorvane_storage::trash;
using quorvane_storage::Connection;

namespace {
constexpr std::int64_t kDay = 86'400'000;
}

std::int64_t days_left(std::int64_t deleted_ms, std::int64_t now_ms) {
    // The times come from the file and from peers: compute without overflow.
    const __int128 remaining = static_cast<__int128>(deleted_ms) + trash::RETENTION_MS - now_ms;
    if (remaining <= 0) return 0;
    // Rounds up, so a started day counts as a whole one: 1 ms left gives 1, exactly 86,400,000 ms
    // gives 1, and one more gives 2. An entry that still has time therefore never shows 0.
    // Dividing before the cast brings even extreme 64-bit times back into range.
    return static_cast<std::int64_t>((remaining + kDay - 1) / kDay);
}

// These words are the answer of deleted_delete_now, so changing one changes what the page
// receives. The switch has no default, which lets a compiler with switch warnings point out an
// enumerator added later.
std::string_view delete_now_word(trash::DeleteNow word) {
    switch (word) {
        case trash::DeleteNow::Missing: return "missing";
        case trash::DeleteNow::Locked: return "locked";
        case trash::DeleteNow::Deleted: break;
    }
    return "deleted";
}

BridgeResult<nlohmann::ordered_json> listed_at(NotebookState& notebook, Timestamp now) {
    // One instant serves both the query and days_left, so a row cannot be selected at one time and
    // counted at another.
    const auto now_ms = millis(now);
    const auto rows = QV_TRY(on_reader(notebook, [&](Connection& conn) { return trash::list(conn, now_ms); }));
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        const dto::EntryDto entry = dto::from_core(row.entry);
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["id"] = entry.id;
        item["kind"] = dto::kind_word(entry.kind);
        item["text"] = entry.text;
        item["isLocked"] = entry.is_locked;
        item["daysLeft"] = days_left(row.deletedAt, now_ms);
        out.push_back(std::move(item));
    }
    return out;
}

// True only when an entry came back; false is a normal answer and not an error.
BridgeResult<bool> recover_at(NotebookState& notebook, ask::AskState& ask, const Uuid& id, Timestamp now) {
    return notebook.write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<bool> {
        bool back = false;
        if (slot) {
            back = QV_TRY(engine_write<bool>(*slot, conn, [&] {
                return sync::NotebookEngine(*slot).recover_entry(conn, id, now);
            }));
        } else {
            back = QV_TRY(direct_write<bool>(conn, [&] { return trash::restore(conn, id, now); }));
        }
        // Runs after the restore has succeeded, since a failure in either branch has already left
        // the lambda. When nothing was restored there is nothing to embed.
        if (back) ask.embed_materialized(conn, id);
        return back;
    });
}

BridgeResult<trash::DeleteNow> delete_now_at(NotebookState& notebook, ask::AskState& ask, const Uuid& id,
                                             Timestamp now) {
    return notebook.write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<trash::DeleteNow> {
        // Only a starting value: both branches overwrite it or return an error.
        trash::DeleteNow word = trash::DeleteNow::Missing;
        if (slot) {
            word = QV_TRY(engine_write<trash::DeleteNow>(*slot, conn, [&] {
                return sync::NotebookEngine(*slot).delete_now(conn, id, now);
            }));
        } else {
            // The direct removal takes no time, unlike the engine's, which is given now as well.
            word = QV_TRY(direct_write<trash::DeleteNow>(conn, [&] { return trash::delete_now(conn, id); }));
        }
        // A locked or missing entry was not removed, so AskState must keep what it holds and is
        // told only about Deleted.
        if (word == trash::DeleteNow::Deleted) ask.forget_removed(conn, id);
        return word;
    });
}

BridgeResult<std::int64_t> sweep_at(NotebookState& notebook, Timestamp now) {
    // The same with or without an engine, and no marker: expiry is this
    // device's own housekeeping, not a change of the notebook.
    return notebook.with_conn([&](Connection& conn) { return trash::sweep(conn, millis(now)); }).map_error(storage);
}

Answer deleted_entries(Invocation& call) {
    auto notebook = QV_TRY(notebook_of(call));
    // Listing only reads, through on_reader, so it takes no write token. The clock is read inside
    // the task, close to the query it is used for.
    auto rows = QV_TRY(offload::off_thread([notebook]() -> BridgeResult<nlohmann::ordered_json> {
        const auto now = QV_TRY(dto::host_now());
        return listed_at(*notebook, now);
    }));
    return Answer::value(rows);
}

Answer deleted_recover(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);
    auto back = QV_TRY(writing(std::move(token), [notebook, ask, id_text]() -> BridgeResult<bool> {
        // The id is parsed inside the task, so a malformed one comes back as the task's error
        // before the notebook is touched.
        const auto id = QV_TRY(parse_id(id_text));
        const auto now = QV_TRY(dto::host_now());
        return recover_at(*notebook, *ask, id, now);
    }));
    return Answer::value(nlohmann::json(back));
}

Answer deleted_delete_now(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);
    auto word = QV_TRY(writing(std::move(token), [notebook, ask, id_text]() -> BridgeResult<trash::DeleteNow> {
        const auto id = QV_TRY(parse_id(id_text));
        const auto now = QV_TRY(dto::host_now());
        return delete_now_at(*notebook, *ask, id, now);
    }));
    return Answer::value(nlohmann::json(std::string(delete_now_word(word))));
}

Answer deleted_sweep(Invocation& call) {
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    // The sweep bypasses the engine but still removes rows, so it holds a write token like the
    // other changes. The answer is the number that trash::sweep returns.
    auto removed = QV_TRY(writing(std::move(token), [notebook]() -> BridgeResult<std::int64_t> {
        const auto now = QV_TRY(dto::host_now());
        return sweep_at(*notebook, now);
    }));
    return Answer::value(nlohmann::json(removed));
}

Answer deleted_reach(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto notebook = QV_TRY(notebook_of(call));
    auto sync = call.states().get<sync_client::SyncState>();
    auto account = call.states().get<auth::AuthState>();
    // The closure holds its own copies of the sync and account handles, because the raw pointers
    // passed below are only lent for the call and must stay valid until it returns.
    auto reach = QV_TRY(offload::off_thread([notebook, sync, account, id_text]() -> BridgeResult<std::string> {
        const auto id = QV_TRY(parse_id(id_text));
        return std::string(sync_client::reach_word(
            sync_client::delete_now_reach_of(*notebook, sync.get(), account.get(), id)));
    }));
    return Answer::value(nlohmann::json(reach));
}

}  // namespace quorvane::commands::deleted
