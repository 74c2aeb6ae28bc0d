// The quit flow. A quit request is held back while the main window's page
// saves its edits ("app:flush", answered by "app_flush_done", at most 1.5 s)
// and while notebook writes in flight land (at most 45 s, polled every
// 200 ms, or every 20 ms once no window has its page); then a waiting update is installed and the process ends. At exit
// the engines get one shared 30-second deadline to release their models.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "diag/value.hpp"
#include "shell/windows/app.hpp"
#include "shell/windows/notebook_presence.hpp"

namespace quorvane::shell {

struct QuitTimings {
    std::chrono::milliseconds grace{1500};
    std::chrono::milliseconds write_limit{45'000};
    std::chrono::milliseconds poll{200};
    std::chrono::milliseconds engines{30'000};
};

// The process-wide flags of the quit flow (all sequentially consistent).
struct QuitState {
    std::atomic<bool> ready{false};         // the program itself is leaving now
    std::atomic<std::uint64_t> round{0};    // bumped by each held-back request and each take-back
    std::atomic<std::int32_t> code{0};      // exit status of the pending quit
    std::atomic<bool> exit_pending{false};  // waiting for the page's flush
    std::atomic<bool> to_update{false};     // the pending quit restarts into an update
    std::atomic<bool> leaving{false};       // the quit-wait thread runs for the pending quit
    std::atomic<bool> flushed{false};       // the page answered the pending quit's flush
    QuitTimings timings;

    std::mutex cause_mutex;
    std::optional<std::string_view> cause;  // a fixed word; the first writer wins
};

QuitState& quit_state();
// For tests: every flag back to its start.
void reset_quit_state_for_tests(QuitTimings timings = {});

// Records why the application is about to quit ("tray", "menu", "update",
// "restart"); kept only when none is recorded yet.
void note_quit_cause(diag::Word cause);
// The recorded cause, or "system".
diag::Word quit_cause();

// "app"/"quit_requested" {cause, code}.
void log_requested(std::int32_t code);
// Forgets the cause and writes "app"/"quit_taken_back" {cause}.
void quit_taken_back();
// "app"/"exit" {cause, engines_freed}: marks a run as ended cleanly.
void log_exit(bool engines_freed);

// The run-event handler of the event loop.
void on_run_event(AppHandle& app, RunEvent& event);

// "app_flush_done": the page saved its edits.
void app_flush_done(AppHandle& app);

// Starts the quit-wait thread, once per pending quit.
void finish_quit(AppHandle& app);

// "Restart to Update" while the notebook is open.
void quit_to_update(AppHandle& app);

// Whether the page's writes are known to have landed: it answered the flush
// once every write it sent (and queued behind them) was answered.
enum class PageWrites { MayFollow, Answered };

// Waits, bounded by one deadline, until the writes in flight landed and no
// new write began during a poll. With the page's writes answered and none in
// flight at the first look, it returns at once: nothing is left that a poll
// could catch beginning.
void leave_once_written(NotebookWrites& notebook, std::chrono::nanoseconds limit,
                        std::chrono::nanoseconds poll, PageWrites page = PageWrites::MayFollow);

}  // namespace quorvane::shell
