// The table of every command the page may invoke: its name (matched byte for
// byte), its kind and the subsystem that owns its handler.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::dispatch {

// A synchronous command runs on the thread that delivered the call and has
// answered when the dispatcher returns; an asynchronous one runs as a task
// on the shared runtime and answers when it finishes.
enum class Kind { Sync, Async };

struct CommandInfo {
    std::string_view name;
    Kind kind;
    int subsystem;  // the number of the subsystem that owns the handler
};

inline constexpr std::size_t kShortestName = 8;   // "sync_now"
inline constexpr std::size_t kLongestName = 40;   // "dictation_open_input_monitoring_settings"

// Every command, sorted by name.
std::span<const CommandInfo> command_table() noexcept;

// The entry for `name`; names outside 8..40 bytes are refused before any
// comparison.
const CommandInfo* find_command(std::string_view name) noexcept;

}  // namespace quorvane::dispatch
