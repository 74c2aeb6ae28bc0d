/*
 * Lays a partial change over a stored entry and writes the result back, so the change meets the
 * row as it stands at that moment. The command checks its arguments first; then, inside one
 * write_one_way call, it fetches the row, merges the patch through patched and lands the note
 * through write_held. A missing entry writes nothing and answers null. Ringing is judged inside
 * that call, but the events go out only after the write has succeeded.
 */
#include "commands/update_if_exists/update_if_exists.hpp"

#include "commands/write_road.hpp"
#include "dto/convert.hpp"
#include "notifications/ringing.hpp"

namespace quorvane::commands::update_if_exists {

namespace repository = quorvane_storage::repository;
using quorvane_support::fail;

BridgeResult<dto::EntryDto> patched(const repository::Entry& stored, const nlohmann::json& patch) {
    nlohmann::json merged = nlohmann::json(dto::to_json(dto::from_core(stored)));
    // The merge is one level deep: a patch value replaces the whole value under its key. With
    // stored text "milk", the patch {"text": "oat milk"} changes the text and leaves the other
    // keys as stored.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // The argument "id" decides which entry changes; a patch never moves it.
        if (it.key() == "id") continue;
        merged[it.key()] = it.value();
    }
    auto read = dto::read_entry(merged);
    if (!read) return fail(BridgeError::storage("a note's change didn't read: " + read.error().message));
    return std::move(read).value();
}

Answer entry_update_if_exists(Invocation& call) {
    auto id_text = QV_TRY(call.arg<std::string>("id"));
    auto patch = QV_TRY(call.arg_with<nlohmann::json>("patch", [](const nlohmann::json& v) {
        using R = quorvane_support::Result<nlohmann::json, std::string>;
        if (!v.is_object()) return R(fail(dispatch::mismatch(v, "a map")));
        return R(v);
    }));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);

    struct Written {
        bool started;
        dto::EntryDto record;
        Entry entry;  // the record converted, once
    };
    auto written = QV_TRY(writing(std::move(token), [notebook, ask, id_text, patch]() -> BridgeResult<std::optional<Written>> {
        const auto id = QV_TRY(parse_id(id_text));
        const auto now = QV_TRY(dto::host_now());
        return notebook->write_one_way(
            [&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<std::optional<Written>> {
                auto stored = repository::fetch(conn, id);
                if (!stored) return fail(storage(stored.error()));
                if (!*stored) return std::optional<Written>{};
                auto record = QV_TRY(patched(**stored, patch));
                // patched has already read the stored row, so it can be moved here. It travels
                // with the new entry because write_held compares the two texts on the direct road.
                NoteWrite note{QV_TRY(dto::to_core(record)), std::move(*stored)};
                const bool started = notifications::starts_ringing(note.stored, note.entry);
                QV_TRY_VOID(write_held(slot, conn, *ask, std::span(&note, 1), now));
                return std::optional<Written>{Written{started, std::move(record), std::move(note.entry)}};
            });
    }));
    // An empty optional means no row had this id, which is an answer and not an error.
    if (!written) return nullptr;
    if (notifications::will_ring_entry(call.states(), written->entry)) {
        call.events().emit("reminder:saved", dispatch::EventTarget::window("main"));
    }
    if (written->started) notifications::ring_started(call.states(), call.events());
    return Answer::value(dto::to_json(written->record));
}

}  // namespace quorvane::commands::update_if_exists
