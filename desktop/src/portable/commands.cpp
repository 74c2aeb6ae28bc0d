#include "portable/commands.hpp"

#include "commands/notebook_access.hpp"
#include "dialogs/file_dialogs.hpp"
#include "dto/convert.hpp"
#include "dto/document.hpp"
#include "dto/entry.hpp"
#include "notifications/scheduler.hpp"
#include "portable/apply_streamed.hpp"
#include "portable/apply_synced.hpp"
#include "portable/apply_synced_streamed.hpp"
#include "portable/document.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "portable/import_feed.hpp"
#include "portable/import_records.hpp"
#include "state/notebook_state.hpp"
#include "quorvane_storage/cache_release.hpp"

namespace quorvane::portable {
namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
template <class T>
using CommandResult = quorvane_support::Result<T, BridgeError>;

CommandResult<std::shared_ptr<dialogs::FileDialogs>> dialogs_of(const Invocation& call) {
    auto dialogs = call.states().get<dialogs::FileDialogs>();
    if (!dialogs) return quorvane_support::fail(BridgeError::unsupported("file dialogs are not available here"));
    return dialogs;
}

}  // namespace

namespace {

template <class Entries>
void mark_importing(notifications::NotificationScheduler* reminders, const Entries& entries) {
    if (!reminders) return;
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) ids.push_back(entry.id.text());
    reminders->importing_ids(ids);
}

// The whole-document road: the records are all read, then written (as ops
// when sync is installed) in one transaction.
CommandResult<ImportSummary> apply_records(state::NotebookState& notebook, sync::EngineSlot& slot,
                                          quorvane_storage::Connection& writer, ImportRecords records, bool replace,
                                          const quorvane_storage::domain::Timestamp& now,
                                          notifications::NotificationScheduler* reminders,
                                          std::vector<quorvane_storage::domain::Uuid>& landed) {
    mark_importing(reminders, records.entries);
    auto* engine = slot ? &*slot : nullptr;
    if (engine) return apply_synced(writer, *engine, std::move(records), replace, now, landed);
    notebook.stamp_if_owed(slot);
    return apply(writer, std::move(records), replace, commands::millis(now), landed);
}

// The records of a feed read whole (a replace with sync, or a document whose
// categories come after its entries).
CommandResult<ImportRecords> whole_records(ImportFeed& feed) {
    ImportRecords records;
    for (auto batch = feed.next(); !batch.empty(); batch = feed.next()) {
        for (auto& entry : batch) records.entries.push_back(std::move(entry));
    }
    if (feed.categories_late()) return read_import_records(feed.take_text());
    QV_TRY_VOID(feed.outcome());
    records.categories = std::move(feed.categories());
    return records;
}

// Every import's road. The document is read on a thread of its own while the
// writer writes what has been read; with sync every record becomes an op,
// and a replace, whose deletes go first, reads it whole. Either way the rows
// land in one transaction, then the question pipeline embeds them on the
// writer still held.
CommandResult<ImportSummary> import_feed(state::NotebookState& notebook, std::unique_ptr<ImportFeed> feed, bool replace,
                                        notifications::NotificationScheduler* reminders, ask::AskState* ask) {
    const auto now = QV_TRY(dto::host_now());
    // The import leaves every page the reader keeps cached to be read again
    // after it: let go of them first, so that the import's own rows and
    // caches take their memory rather than growing beside it.
    notebook.with_reader([](quorvane_storage::Connection& reader) { quorvane_storage::release_cache(reader); });
    CommandResult<ImportSummary> summary = notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, quorvane_storage::Connection& writer) -> CommandResult<ImportSummary> {
            std::vector<quorvane_storage::domain::Uuid> landed;
            CommandResult<ImportSummary> applied = quorvane_support::fail(BridgeError::storage("the import did not run"));
            if (auto* engine = slot ? &*slot : nullptr) {
                std::optional<ImportSummary> merged;
                if (!replace) {
                    StreamHooks hooks{[reminders](std::span<const quorvane_storage::repository::Entry> batch) {
                                          mark_importing(reminders, batch);
                                      },
                                      {}};
                    merged = QV_TRY(merge_synced_streamed(writer, *engine, *feed, now, landed, hooks));
                }
                if (merged) {
                    applied = std::move(*merged);
                } else {
                    auto records = whole_records(*feed);
                    if (!records) return quorvane_support::fail(std::move(records).error());
                    applied = apply_records(notebook, slot, writer, std::move(*records), replace, now, reminders,
                                            landed);
                }
            } else {
                StreamHooks hooks{
                    [reminders](std::span<const quorvane_storage::repository::Entry> batch) {
                        mark_importing(reminders, batch);
                    },
                    [&notebook, &slot] { notebook.stamp_if_owed(slot); },
                };
                auto streamed = apply_streamed(writer, *feed, replace, commands::millis(now), landed, hooks);
                if (!streamed) return quorvane_support::fail(std::move(streamed).error());
                if (*streamed) {
                    applied = std::move(**streamed);
                } else {
                    auto records = read_import_records(feed->take_text());
                    if (!records) return quorvane_support::fail(std::move(records).error());
                    applied = apply_records(notebook, slot, writer, std::move(*records), replace, now, reminders,
                                            landed);
                }
            }
            if (applied && ask) ask->embed_landed(writer, landed);
            return applied;
        });
    // The import queued its ops off the road: the page's "something
    // changed" after it is what sends them.
    notebook.queued_off_road();
    // After the write: forgetting earlier would ring the last day's alerts
    // of the entries being replaced again.
    if (summary && replace && reminders) reminders->forget_handled();
    return summary;
}

}  // namespace

CommandResult<ImportSummary> import_text(state::NotebookState& notebook, std::string_view text, bool replace,
                                        notifications::NotificationScheduler* reminders, ask::AskState* ask) {
    return import_feed(notebook, ImportFeed::start(std::string(text)), replace, reminders, ask);
}

CommandResult<ImportSummary> import_taken_text(state::NotebookState& notebook, std::string&& text, bool replace,
                                              notifications::NotificationScheduler* reminders, ask::AskState* ask) {
    return import_feed(notebook, ImportFeed::start(std::move(text)), replace, reminders, ask);
}

Answer notebook_export(Invocation& call) {
    return offload::off_thread([&call]() -> CommandResult<nlohmann::ordered_json> {
        auto notebook = QV_TRY(commands::notebook_of(call));
        auto dialogs = QV_TRY(dialogs_of(call));
        auto now = QV_TRY(dto::host_now());
        std::string exported_at = dto::format_utc_millis(dto::to_instant(now));
        // The place is asked for before the notebook is read, so that the
        // records go straight into the file as they are read and a notebook
        // of any size is never held in memory.
        auto path = dialogs->save("Export notes", export_filter(), suggested_name(exported_at));
        if (!path) return nlohmann::ordered_json(nullptr);
        const ExportCounts counts = QV_TRY(export_notebook(*notebook, *path, std::move(exported_at)));
        nlohmann::ordered_json out;
        out["path"] = path->string();
        out["notes"] = counts.notes;
        out["categories"] = counts.categories;
        // Only an export that left rows out says so, so that a whole one
        // keeps its three keys.
        if (counts.skipped > 0) out["skipped"] = counts.skipped;
        return out;
    });
}

Answer notebook_import(Invocation& call) {
    auto mode = QV_TRY(call.arg_with<dto::ImportMode>("mode", commands::record(dto::read_import_mode)));
    return offload::off_thread([&call, mode]() -> CommandResult<nlohmann::ordered_json> {
        auto notebook = QV_TRY(commands::notebook_of(call));
        auto dialogs = QV_TRY(dialogs_of(call));
        auto path = dialogs->open("Import notes", export_filter());
        if (!path) return nlohmann::ordered_json(nullptr);
        // Read before admission: a file that cannot be read (or would block)
        // is refused without holding back an emptying.
        std::string text = QV_TRY(read_import(*path));
        // Held until the import ends: an emptying waits for it, and an import
        // that starts while the notebook is being emptied is refused.
        auto admitted = QV_TRY(notebook->write_if_open());
        auto reminders = call.states().get<notifications::NotificationScheduler>();
        auto ask = commands::ask_of(call);
        ImportSummary summary = QV_TRY(import_taken_text(*notebook, std::move(text), mode == dto::ImportMode::Replace,
                                                         reminders.get(), ask.get()));
        return nlohmann::ordered_json::parse(summary.json());
    });
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("notebook_export", notebook_export));
    return dispatcher.register_command("notebook_import", notebook_import);
}

}  // namespace quorvane::portable
