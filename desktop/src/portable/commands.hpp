// "notebook_export" and "notebook_import": the whole notebook as one JSON
// document, through the file dialogs the shell registers (FileDialogs).
#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "dispatch/invocation.hpp"
#include "error/bridge_error.hpp"
#include "portable/apply.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}
namespace quorvane::notifications {
class NotificationScheduler;
}
namespace quorvane::ask {
class AskState;
}

namespace quorvane::portable {

dispatch::Answer notebook_export(dispatch::Invocation& call);
dispatch::Answer notebook_import(dispatch::Invocation& call);

// Registers "notebook_export" and "notebook_import"; fails with the
// dispatcher's refusal of the first name it would not take.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

// Parses the text, converts every record (the first that does not convert
// refuses the import and nothing changes) and applies it on the writer in
// one transaction; without sync the records are written while the rest of
// the text is still read. The reminders, when given, learn which entries
// arrive before they are written, and forget what they handled after a
// replacement; the question pipeline, when given, embeds the written entries
// after it.
quorvane_support::Result<ImportSummary, error::BridgeError> import_text(
    state::NotebookState& notebook, std::string_view text, bool replace,
    notifications::NotificationScheduler* reminders = nullptr, ask::AskState* ask = nullptr);
// The same, letting the text go once it has been read: a large file is then
// not held through the rest of the write.
quorvane_support::Result<ImportSummary, error::BridgeError> import_taken_text(
    state::NotebookState& notebook, std::string&& text, bool replace,
    notifications::NotificationScheduler* reminders = nullptr, ask::AskState* ask = nullptr);

}  // namespace quorvane::portable
