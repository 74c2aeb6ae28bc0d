// Failure capture for the whole process.
//
// - An exception escaping a named thread's body (run through `guard`) or the
//   command dispatcher's guard becomes one "app"/"panic" record and the line
//   "thread 'NAME' panicked at FILE:LINE:COL" on standard error; its message
//   never leaves the process.
// - std::terminate (an exception escaping anywhere else) records the same
//   before the process ends.
// - A fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) on any thread
//   with an alternate signal stack leaves a crash note in the crash-note
//   folder, written with async-signal-safe calls only, which the next start
//   counts.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

namespace quorvane::panics {

// Installs the terminate handler and the fatal-signal handlers. The crash
// notes go to `crash_folder` (created 0700) when given. Names the calling
// thread "main".
void install(std::optional<std::filesystem::path> crash_folder);

// The folder crash notes are written to: the state folder's "crash-reports".
std::filesystem::path default_crash_folder(const std::filesystem::path& state_folder);

// Names the calling thread and gives it its own alternate signal stack (see
// below): a thread the app names is one of its own. The kernel keeps 15
// bytes; the full name is kept for the log.
void set_thread_name(std::string_view name);

// Gives the calling thread an alternate signal stack, held until the thread
// ends. A fatal-signal handler runs on the faulting thread, and a thread
// that overflowed its stack has no room left to run it: without its own
// alternate stack such a crash ends the process with no crash note. Every
// thread the app starts needs one; naming a thread gives it one. Calling it
// again does nothing.
void install_thread_signal_stack();
// The calling thread's full name, or "unnamed".
std::string thread_name();

// Records a caught exception as a panic of the calling thread, at `where`.
void report(std::exception_ptr failure,
            std::source_location where = std::source_location::current());

// Runs `body`, recording an escaping exception as a panic. Returns false when
// the body failed.
bool guard(const std::function<void()>& body,
           std::source_location where = std::source_location::current());

// Starts a named thread whose body runs under `guard`.
std::thread spawn_named(std::string name, std::function<void()> body);

// The standard-error notice for a panic (no message).
std::string stderr_line(std::string_view thread, std::string_view location);

}  // namespace quorvane::panics
