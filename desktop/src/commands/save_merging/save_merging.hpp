// "entry_save_merging": an editor's save laid onto the row as stored now.
// Only the field groups the editor changed since its base are taken from it;
// when both the editor and another writer changed the text, the editor's text
// wins and the stored text is kept in a conflict copy, so repeating the save
// never makes a second copy: with a sync engine holding the note, the
// engine's own copy (its id derived from the displaced write, the same on
// every device); without one, a copy whose id depends only on the stored
// version, recorded as this device's own copy so that it never rings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>

#include "commands/notebook_access.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::commands::save_merging {

using quorvane_storage::domain::Timestamp;
using quorvane_storage::repository::Entry;

struct SavedEdit {
    Entry note;
    std::optional<Entry> copy;
    std::optional<Timestamp> displaced_at;  // present exactly when copy is
};

struct Plan {
    Entry stored;
    SavedEdit edit;
    // Both changed the text and a sync engine holds the note: the engine
    // keeps the stored text as its own conflict copy (edit.copy stays none
    // until the write answers it), so every device keeps that text once.
    bool displacing = false;
};

// The comparison form of a note's text: trailing lines without plain text
// dropped.
std::string trimming_trailing_empty_blocks(std::string_view text);

// SHA-256 over "quorvane/app-save-conflict/v1", the stored id's 16 bytes, its
// updatedAt in milliseconds (8 bytes, big-endian) and its text, cut to 16
// bytes and marked as a version-5 id.
quorvane_storage::domain::Uuid conflict_copy_id(const Entry& stored);

// Reads only. None when no live entry has the modified entry's id.
quorvane_storage::StorageResult<std::optional<Plan>> planned(quorvane_storage::Connection& writer,
                                                             const Entry& modified, const Entry& base,
                                                             Timestamp now, quorvane_sync::engine::Engine* engine);

// {"note", "copy", "displacedAt"}, the embeddings emptied.
nlohmann::ordered_json to_json(const SavedEdit& edit);

Answer entry_save_merging(Invocation& call);

}  // namespace quorvane::commands::save_merging
