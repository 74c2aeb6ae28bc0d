/*
 * Answers questions about the notebook as a whole, retries opening it after a failure, and wipes
 * it. The slow work goes through off_thread. A NotebookClosed state marks a notebook that did not
 * open: the failure and retry commands answer null without one. A successful retry does not carry
 * on in place but restarts the app, and the wipe is handed a callback that restarts it in the same
 * way.
 */
#include "commands/whole_notebook.hpp"

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/tokenizer.hpp>

#include "commands/app_control.hpp"
#include "commands/notebook_access.hpp"
#include "emptied/wipe_all.hpp"
#include "login_item/markers.hpp"
#include "notebook_open/notebook_open.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/app.hpp"
#include "shell/windows/quit.hpp"

namespace quorvane::commands {
namespace {

using notebook_open::NotebookClosed;
using notebook_open::OpenFailure;

Answer failure_answer(std::optional<OpenFailure> failure) {
    if (!failure) return nullptr;
    return Answer::value(std::string(notebook_open::failure_word(*failure)));
}

// Clears the retry flag however the retry ends.
struct RetryingReset {
    // Refers to the flag inside NotebookClosed, so that object must outlive this guard.
    std::atomic<bool>& flag;
    ~RetryingReset() { flag.store(false); }
};

}  // namespace

Answer notebook_info(Invocation& call) {
    return offload::off_thread([&call]() -> BridgeResult<nlohmann::ordered_json> {
        auto notebook = QV_TRY(notebook_of(call));
        auto count = QV_TRY(on_reader(*notebook, quorvane_storage::repository::count));
        nlohmann::ordered_json info;
        info["path"] = notebook->path().string();
        info["sqliteVersion"] = quorvane_storage::tokenizer::sqlite_version_string();
        info["entryCount"] = count;
        return info;
    });
}

Answer notebook_open_failure(Invocation& call) {
    auto detail = QV_TRY(call.optional_arg<bool>("detail"));
    auto closed = call.states().get<NotebookClosed>();
    if (!closed) return nullptr;
    if (!detail.value_or(false)) return failure_answer(closed->failure());
    // Read once, so the check for null and the word below come from the same value.
    const auto failure = closed->failure();
    if (!failure) return nullptr;
    nlohmann::ordered_json why;
    why["failure"] = std::string(notebook_open::failure_word(*failure));
    why["reason"] = closed->reason();
    why["path"] = closed->path().string();
    return Answer::value(why);
}

Answer notebook_open_retry(Invocation& call) {
    auto closed = call.states().get<NotebookClosed>();
    if (!closed) return nullptr;  // the notebook is open: nothing to retry
    // exchange sets the flag and tells whether it was already set, so of two overlapping calls
    // only one retries. The other answers at once with the failure recorded so far.
    if (closed->retrying().exchange(true)) return failure_answer(closed->failure());

    // The lambda gives the guard its scope: the flag is cleared as soon as the attempt ends,
    // before the result is looked at and before any restart.
    BridgeResult<std::optional<OpenFailure>> retried = [&] {
        RetryingReset reset{closed->retrying()};
        return offload::off_thread(
            [closed]() -> BridgeResult<std::optional<OpenFailure>> { return closed->try_again(); });
    }();
    if (!retried) return std::move(retried).error();
    // Two layers: an error above means the attempt itself could not be carried out, a value here
    // means the notebook still does not open, and an empty optional means it does.
    if (*retried) return failure_answer(*retried);

    // The notebook opens now: restart so that the whole set-up runs, showing
    // the main window at that start. A marker that cannot be written is
    // ignored; the restart still happens.
    (void)login_item::write_marker(closed->path().parent_path() / login_item::kShowAtNextStartFile);
    // AppControl takes precedence and the shell's handle is the fallback. On both paths the quit
    // cause is noted before the restart is asked for.
    if (auto control = call.states().get<AppControl>()) {
        control->note_quit_cause("restart");
        control->restart();
    } else if (auto app = call.states().get<shell::AppHandle>()) {
        shell::note_quit_cause("restart");
        app->request_restart();
    }
    return nullptr;
}

Answer data_wipe(Invocation& call) {
    return offload::off_thread([&call]() -> BridgeResult<void> {
        auto notebook = QV_TRY(notebook_of(call));
        // The restart is passed in as a callback, so wipe_all holds the decision when to run it.
        emptied::Host host{call.states(), call.events(), [&call] {
                               if (auto control = call.states().get<AppControl>()) {
                                   control->note_quit_cause("restart");
                                   control->restart();
                               } else if (auto app = call.states().get<shell::AppHandle>()) {
                                   shell::note_quit_cause("restart");
                                   app->request_restart();
                               }
                           }};
        return emptied::wipe_all(host, *notebook);
    });
}

}  // namespace quorvane::commands
