#include "commands/save_merging/save_merging.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/evp.h>

#include <quorvane_storage/markdown.hpp>
#include <quorvane_storage/own_copies.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_support/ascii.hpp>

#include "commands/write_road.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "error/debug_text.hpp"
#include "notifications/ringing.hpp"

namespace quorvane::commands::save_merging {

namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Uuid;
using quorvane_support::fail;
namespace ascii = quorvane_support::ascii;

namespace {

// The editor changed a group when any of its fields differs from its base.
struct Groups {
    bool kind, text, category, due, done, alarm, pinned, locked;
};

Groups changed(const Entry& modified, const Entry& base) {
    return Groups{
        modified.kind != base.kind,
        modified.text != base.text,
        modified.categoryID != base.categoryID,
        modified.dueDate != base.dueDate || modified.hasTime != base.hasTime,
        modified.done != base.done,
        modified.alarmEnabled != base.alarmEnabled || modified.alarmDate != base.alarmDate,
        modified.isPinned != base.isPinned,
        modified.isLocked != base.isLocked,
    };
}

bool id_taken(quorvane_storage::Connection& conn, const Uuid& id, quorvane_sync::engine::Engine* engine) {
    // A failed check counts as not taken: at worst a copy is written twice.
    if (auto live = repository::fetch(conn, id); live && *live) return true;
    if (auto trashed = trash::fetch(conn, id); trashed && *trashed) return true;
    return engine != nullptr && sync::NotebookEngine(*engine).holds_note_record(conn, id);
}

// The stored version whose text the save displaces, whole but for its lock
// (the copy is offered for deletion) and its device-local columns: keeping
// only the copy loses nothing of that version.
Entry displaced_copy(const Entry& stored, Timestamp now) {
    Entry copy = Entry::make(conflict_copy_id(stored), stored.text, now);
    copy.kind = stored.kind;
    copy.categoryID = stored.categoryID;
    copy.dueDate = stored.dueDate;
    copy.hasTime = stored.hasTime;
    copy.done = stored.done;
    copy.completedAt = stored.completedAt;
    copy.alarmEnabled = stored.alarmEnabled;
    copy.alarmDate = stored.alarmDate;
    copy.isPinned = stored.isPinned;
    return copy;
}

}  // namespace

std::string trimming_trailing_empty_blocks(std::string_view text) {
    // What stays is always a prefix: cut the last line off while it holds no
    // plain text.
    for (;;) {
        const auto cut = text.rfind('\n');
        const auto last = cut == std::string_view::npos ? text : text.substr(cut + 1);
        if (!ascii::trim(quorvane_storage::markdown::plain_text(last)).empty()) return std::string(text);
        if (cut == std::string_view::npos) return "";
        text = text.substr(0, cut);
    }
}

Uuid conflict_copy_id(const Entry& stored) {
    std::string input = "quorvane/app-save-conflict/v1";
    const std::string& hex = stored.id.text();
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == '-') {
            ++i;
            continue;
        }
        input.push_back(
            static_cast<char>(ascii::hex_value(hex[i]) * 16 + ascii::hex_value(hex[i + 1])));
        i += 2;
    }
    const auto ms = static_cast<std::uint64_t>(millis(stored.updatedAt));
    for (int shift = 56; shift >= 0; shift -= 8) input.push_back(static_cast<char>((ms >> shift) & 0xff));
    input += stored.text;

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);

    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return *Uuid::parse(text);
}

quorvane_storage::StorageResult<std::optional<Plan>> planned(quorvane_storage::Connection& writer,
                                                             const Entry& modified, const Entry& base,
                                                             Timestamp now, quorvane_sync::engine::Engine* engine) {
    auto fetched = repository::fetch(writer, modified.id);
    if (!fetched) return fail(std::move(fetched).error());
    if (!*fetched) return std::optional<Plan>{};
    const Entry& stored = **fetched;

    const Groups g = changed(modified, base);
    Entry note = stored;
    if (g.kind) note.kind = modified.kind;
    if (g.text) note.text = modified.text;
    if (g.category) note.categoryID = modified.categoryID;
    if (g.due) {
        note.dueDate = modified.dueDate;
        note.hasTime = modified.hasTime;
    }
    if (g.done) note.done = modified.done;
    if (g.alarm) {
        note.alarmEnabled = modified.alarmEnabled;
        note.alarmDate = modified.alarmDate;
    }
    if (g.pinned) note.isPinned = modified.isPinned;
    if (g.locked) note.isLocked = modified.isLocked;
    note.updatedAt = now;

    SavedEdit edit{note, std::nullopt, std::nullopt};
    bool displacing = false;
    const std::string held = trimming_trailing_empty_blocks(stored.text);
    const std::string based = trimming_trailing_empty_blocks(base.text);
    const std::string mine = trimming_trailing_empty_blocks(modified.text);
    if (held == based) {
        // The stored text did not move since the editor's base.
    } else if (mine == based) {
        edit.note.text = stored.text;
    } else if (mine == held || held.empty()) {
        // Both arrived at the same text, or the stored one was blanked.
    } else {
        // Both changed the text: the editor's wins, the stored one is kept.
        // A stored clock ahead of ours still sorts before the note, by at
        // most five minutes.
        using std::chrono::milliseconds;
        using std::chrono::seconds;
        edit.note.updatedAt = std::max(now, std::min(stored.updatedAt + milliseconds(1), now + seconds(300)));
        if (engine != nullptr && sync::NotebookEngine(*engine).holds_note_record(writer, stored.id)) {
            displacing = true;
        } else {
            edit.copy = displaced_copy(stored, now);
            edit.displaced_at = stored.updatedAt;
        }
    }

    if (edit.note.done != stored.done || edit.note.kind != stored.kind) {
        if (edit.note.kind == EntryKind::Todo && edit.note.done) {
            edit.note.completedAt = now;
        } else {
            edit.note.completedAt.reset();
        }
    }
    if (edit.note.text != stored.text) {
        edit.note.embedding.clear();
        edit.note.embeddingModelVersion.clear();
    }
    if (edit.copy && id_taken(writer, edit.copy->id, engine)) {
        edit.copy.reset();
        edit.displaced_at.reset();
    }
    return std::optional<Plan>{Plan{stored, std::move(edit), displacing}};
}

nlohmann::ordered_json to_json(const SavedEdit& edit) {
    auto lean = [](const Entry& e) {
        dto::EntryDto d = dto::from_core(e);
        d.embedding.clear();
        return dto::to_json(d);
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["note"] = lean(edit.note);
    out["copy"] = edit.copy ? lean(*edit.copy) : nlohmann::ordered_json(nullptr);
    out["displacedAt"] = edit.displaced_at ? nlohmann::ordered_json(dto::format_utc_millis(dto::to_instant(*edit.displaced_at)))
                                           : nlohmann::ordered_json(nullptr);
    return out;
}

Answer entry_save_merging(Invocation& call) {
    auto modified_dto = QV_TRY(call.arg_with<dto::EntryDto>("modified", record(dto::read_entry)));
    auto base_dto = QV_TRY(call.arg_with<dto::EntryDto>("base", record(dto::read_entry)));
    auto notebook = QV_TRY(notebook_of(call));
    auto token = QV_TRY(notebook->write_if_open());
    auto ask = ask_of(call);

    struct Saved {
        bool started;
        SavedEdit edit;
    };
    auto saved = QV_TRY(writing(std::move(token), [notebook, ask, modified_dto, base_dto]() -> BridgeResult<std::optional<Saved>> {
        const auto modified = QV_TRY(dto::to_core(modified_dto));
        const auto base = QV_TRY(dto::to_core(base_dto));
        // A base of another entry would merge two notes into one.
        if (base.id != modified.id) {
            return fail(BridgeError::invalid("base.id", error::debug_quoted(base_dto.id) + " is not the id of the modified entry"));
        }
        const auto now = QV_TRY(dto::host_now());
        return notebook->write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> BridgeResult<std::optional<Saved>> {
            auto plan = planned(conn, modified, base, now, slot ? &*slot : nullptr);
            if (!plan) return fail(storage(plan.error()));
            if (!*plan) return std::optional<Saved>{};
            SavedEdit& edit = (*plan)->edit;
            // The copy (a new id: nothing stored under it) lands before the
            // note, in the same transaction.
            std::vector<NoteWrite> notes;
            if (edit.copy) notes.push_back(NoteWrite{*edit.copy, std::nullopt});
            notes.push_back(NoteWrite{edit.note, std::move((*plan)->stored)});
            if ((*plan)->displacing) {
                const auto copy_id = QV_TRY(engine_write<std::optional<Uuid>>(*slot, conn, [&] {
                    return sync::NotebookEngine(*slot).save_entry_displacing(conn, edit.note, now);
                }));
                ask->embed_materialized(conn, edit.note.id);
                if (copy_id) {
                    if (auto copy = stored_or_none(conn, *copy_id)) {
                        ask->embed_materialized(conn, *copy_id);
                        edit.copy = std::move(*copy);
                        edit.displaced_at = notes.back().stored->updatedAt;
                    }
                }
            } else {
                if (edit.copy) {
                    // The copy keeps its version's date to be seen but never
                    // rings: it is marked as a copy before it lands, so no
                    // scheduling pass ever reads it unmarked.
                    QV_TRY_VOID(direct_write<void>(conn, [&] {
                        return quorvane_storage::own_copies::record(conn, edit.copy->id.text(), edit.note.id.text());
                    }));
                }
                QV_TRY_VOID(write_held(slot, conn, *ask, notes, now));
            }
            const std::optional<Entry>& stored = notes.back().stored;
            // The direct road lands the note as planned; an engine lands its
            // own materialization of it, read back (a failed or empty read
            // keeps the plan's).
            if (!slot) {
                edit.note = std::move(notes.back().entry);
            } else if (auto back = stored_or_none(conn, edit.note.id)) {
                edit.note = std::move(*back);
            }
            const bool started = notifications::starts_ringing(stored, edit.note);
            return std::optional<Saved>{Saved{started, std::move(edit)}};
        });
    }));
    if (!saved) return nullptr;
    if (saved->started) notifications::ring_started(call.states(), call.events());
    return Answer::value(to_json(saved->edit));
}

}  // namespace quorvane::commands::save_merging
