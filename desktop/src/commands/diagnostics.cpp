/*
 * Gives the page four commands around the installed diagnostic log. Saving runs off the calling
 * thread, as it waits on a dialog and writes an archive, while the other three do their work in
 * the handler itself. Saving and showing need an installed log and share one error when there is
 * none; the two reporting commands check their arguments and pass them on to the diag page
 * functions.
 */
#include "commands/diagnostics.hpp"

#include <algorithm>

#include "diag/archive.hpp"
#include "diag/log.hpp"
#include "diag/page.hpp"
#include "dialogs/file_dialogs.hpp"
#include "offload/off_thread.hpp"
#include "shell/services/file_manager.hpp"
#include "shell/uri_launcher.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
template <class T>
using DiagnosticsResult = quorvane_support::Result<T, BridgeError>;

BridgeError no_log_yet() {
    return BridgeError::invalid("diagnostics", "there is no log yet");
}

// Answers the saved path as text, null when the dialog gives no choice, or an error. The log is
// looked up before the dialog opens, so nobody is asked for a place when there is nothing to save.
DiagnosticsResult<nlohmann::json> save_diagnostics(const Invocation& call) {
    diag::Log* log = diag::installed();
    if (log == nullptr) return quorvane_support::fail(no_log_yet());
    const fs::path folder = log->folder();
    const auto crash_folder = log->crash_folder();
    // Read once, so the suggested file name and the archive carry the same time however long the
    // dialog stays open.
    const std::uint64_t now = diag::now_millis();

    auto dialogs = call.states().get<dialogs::FileDialogs>();
    if (!dialogs)
        return quorvane_support::fail(
            BridgeError::unsupported("file dialogs are not available here"));
    const dialogs::FileFilter filter{"Zip archive", {"zip"}};
    auto chosen = dialogs->save("Save diagnostics", filter, diag::suggested_name(now));
    if (!chosen) return nlohmann::json(nullptr);
    // A relative answer such as "logs.zip" fails the second test, and "/tmp/" fails the third
    // because it ends without a file name.
    if (chosen->empty() || !chosen->is_absolute() || !chosen->has_filename()) {
        return quorvane_support::fail(
            BridgeError::path("that place can't be written to: the answer is not a file path"));
    }

    const auto entries = diag::collect(folder, crash_folder);
    if (auto saved = diag::save_to(*chosen, entries, now); !saved) {
        return quorvane_support::fail(
            BridgeError::path("could not save the diagnostics: " + saved.error()));
    }
    const auto crash_reports = std::count_if(
        entries.begin(), entries.end(),
        [](const diag::ArchiveEntry& e) { return e.name.starts_with("crash-reports/"); });
    // Recorded after the archive is written, so this record is not part of the archive it tells
    // of.
    diag::info("diag", "saved",
               {{"files", diag::Value::count(entries.size())},
                {"crash_reports", diag::Value::count(static_cast<std::uint64_t>(crash_reports))}});
    return nlohmann::json(chosen->string());
}

Answer diag_save(Invocation& call) {
    // The work borrows `call`, so this handler must not return before the work has ended.
    return offload::off_thread([&call]() { return save_diagnostics(call); });
}

Answer diag_show_log(Invocation&) {
    diag::Log* log = diag::installed();
    if (log == nullptr) return no_log_yet();
    std::error_code ec;
    const fs::path file = log->folder() / "diagnostic.log";
    // With the error code given, a failed check does not throw but counts as "no file", and the
    // folder is shown instead.
    const fs::path target = fs::exists(file, ec) ? file : log->folder();
    if (shell::show_in_file_manager(target)) return nullptr;
    // No file manager answered on the bus: open the folder instead.
    if (auto opened = shell::launch_with(shell::kDefaultOpener, log->folder().string()); !opened) {
        return BridgeError::invalid("diagnostics", "could not show the log: " + opened.error());
    }
    return nullptr;
}

Answer diag_webview_error(Invocation& call) {
    auto window = QV_TRY(call.arg<std::string>("window"));
    auto name = QV_TRY(call.arg<std::string>("name"));
    auto at = QV_TRY(call.arg<std::string>("at"));
    auto message = QV_TRY(call.arg<std::string>("message"));
    diag::page_error(window, name, at, message);
    return nullptr;
}

Answer diag_event(Invocation& call) {
    auto level = QV_TRY(call.arg<std::string>("level"));
    auto area = QV_TRY(call.arg<std::string>("area"));
    auto name = QV_TRY(call.arg<std::string>("name"));
    auto fields = QV_TRY(call.optional_arg<nlohmann::json>("fields"));
    // The pointer is to a local and holds for this call; it is null when the page sent no fields.
    diag::page_event(level, area, name, fields ? &*fields : nullptr);
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_diagnostic_commands(
    dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("diag_save", diag_save));
    QV_TRY_VOID(dispatcher.register_command("diag_show_log", diag_show_log));
    QV_TRY_VOID(dispatcher.register_command("diag_webview_error", diag_webview_error));
    return dispatcher.register_command("diag_event", diag_event);
}

}  // namespace quorvane::commands
