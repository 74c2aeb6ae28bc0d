#include "portable/commands.hpp"

#include "commands/notebook_access.hpp"
#include "dialogs/file_dialogs.hpp"
#include "dto/convert.hpp"
#include "dto/document.hpp"
#include "dto/entry.hpp"
#include "notifications/scheduler.hpp"
#include "portable/apply_synced.hpp"
#include "portable/document.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "portable/import_records.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::portable {
namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

BridgeResult<std::shared_ptr<dialogs::FileDialogs>> dialogs_of(const Invocation& call) {
    auto dialogs = call.states().get<dialogs::FileDialogs>();
    if (!dialogs) return quorvane_support::fail(BridgeError::unsupported("file dialogs are not available here"));
    return dialogs;
}

}  // namespace

namespace {

BridgeResult<ImportSummary> import_records(state::NotebookState& notebook, ImportRecords records, bool replace,
                                           notifications::NotificationScheduler* reminders, ask::AskState* ask) {
    const auto now = QV_TRY(dto::host_now());
    if (reminders) {
        std::vector<std::string> ids;
        ids.reserve(records.entries.size());
        for (const auto& entry : records.entries) ids.push_back(entry.id.text());
        reminders->importing_ids(ids);
    }
    // The road of every note write: the rows land in one transaction (as ops
    // when sync is installed), then the question pipeline embeds them on the
    // writer still held.
    BridgeResult<ImportSummary> summary = notebook.write_one_way(
        [&](sync::EngineSlot& slot, quorvane_storage::Connection& writer) -> BridgeResult<ImportSummary> {
            std::vector<quorvane_storage::domain::Uuid> landed;
            auto* engine = slot ? slot->library_engine() : nullptr;
            auto applied = engine ? apply_synced(writer, *engine, std::move(records), replace, now, landed)
                                  : apply(writer, std::move(records), replace, commands::millis(now), landed);
            if (applied && ask) ask->embed_landed(writer, landed);
            return applied;
        });
    // After the write: forgetting earlier would ring the last day's alerts
    // of the entries being replaced again.
    if (summary && replace && reminders) reminders->forget_handled();
    return summary;
}

}  // namespace

BridgeResult<ImportSummary> import_text(state::NotebookState& notebook, std::string_view text, bool replace,
                                        notifications::NotificationScheduler* reminders, ask::AskState* ask) {
    return import_records(notebook, QV_TRY(read_import_records(text)), replace, reminders, ask);
}

BridgeResult<ImportSummary> import_taken_text(state::NotebookState& notebook, std::string&& text, bool replace,
                                              notifications::NotificationScheduler* reminders, ask::AskState* ask) {
    ImportRecords records;
    {
        const std::string held = std::move(text);
        records = QV_TRY(read_import_records(held));
    }
    return import_records(notebook, std::move(records), replace, reminders, ask);
}

Answer notebook_export(Invocation& call) {
    return offload::off_thread([&call]() -> BridgeResult<nlohmann::ordered_json> {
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
    return offload::off_thread([&call, mode]() -> BridgeResult<nlohmann::ordered_json> {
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
