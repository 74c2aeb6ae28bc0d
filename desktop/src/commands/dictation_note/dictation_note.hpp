// A dictated take kept as a notebook entry, and its clean-up run again.
// Saving holds the history's save lock for the whole of its blocking part,
// so two saves of one take never both make an entry: the second finds the
// first's id. The take's saved note id is recorded before the entry is
// written and cleared again when the write fails.
#pragma once

#include <optional>
#include <quorvane_storage/repository.hpp>
#include <string>

#include "ask/embedding.hpp"
#include "dictation/history/history_store.hpp"
#include "dispatch/dispatcher.hpp"
#include "dto/entry.hpp"
#include "dto/read.hpp"
#include "error/bridge_error.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::commands::dictation_note {

// The page's "note": only "text" is required.
struct CapturedNoteDto {
    std::string text;
    dto::EntryKindDto kind = dto::EntryKindDto::Note;
    std::optional<std::string> category_id;
    std::optional<std::string> due_date;
    bool has_time = false;
};
dto::Read<CapturedNoteDto> read_captured_note(const nlohmann::json& value);

struct Saved {
    std::string note_id;
    std::optional<quorvane_storage::repository::Entry>
        entry;  // none: an earlier save's entry stands
    bool rings = false;
};

quorvane_support::Result<Saved, error::BridgeError> save_as_note(
    dictation::HistoryStore& history, state::NotebookState& notebook, ask::AskState& ask,
    const std::string& take_id, const CapturedNoteDto& note,
    quorvane_storage::domain::Timestamp now);

// "dictation_history_save_as_note" and "dictation_history_rerun_cleanup".
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::commands::dictation_note
