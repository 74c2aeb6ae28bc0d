/*
 * Matches the command line against the flags that are answered with text alone, and returns that
 * text or nothing.
 */
#include "app/info_flags.hpp"

#include "app_context/context.hpp"

namespace quorvane::app {

namespace {

constexpr const char* kUsage =
    "Usage: quorvane [--at-login] [quorvane-alert://open/ID]\n"
    "A notebook for notes, to-dos and reminders.\n"
    "\n"
    "  --at-login   start as the login item does: the window stays hidden\n"
    "               where the desktop shows a tray icon\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "With a copy already running, a start shows its window instead.\n";

}  // namespace

std::optional<std::string> info_answer(std::span<const std::string> args) {
    // Index 0 is the program's name, so an empty list or a bare name gives no answer. For
    // `quorvane --version --help` the loop returns the version at index 1 and never reaches the
    // help.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") return std::string(kUsage);
        if (args[i] == "--version") return "quorvane " + std::string(app_context::compiled_version()) + "\n";
    }
    return std::nullopt;
}

}  // namespace quorvane::app
