// The table of every command the page may invoke: its name (matched byte for
// byte), its kind and the area that owns its handler. The front end's list
// of command names is generated from it (tools/bridge-names).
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

// The area whose module owns the handler: it registers it, or, while that
// module is not built, the command answers Unsupported. The folders after a
// colon are that module's.
enum class Owner {
    Diagnostics,    // the diagnostics log and usage counters: diag/, telemetry/
    Notebook,       // notes, categories, the notebook file: commands/, portable/, parse/
    Desktop,        // windows, tray, shortcuts, the host system: shell/, login_item/,
                    // clock_locale/
    Accounts,       // sign-in and device identity: auth/
    Models,         // on-device model downloads and engines: models/
    Voice,          // voice capture, the spool, transcription: voice/, voice_spool/, stt/
    Dictation,      // dictation/
    Cleanup,        // transcript clean-up and its providers: cleanup/
    Ask,            // question answering: ask/
    Sync,           // the sync client and its status: sync/
    Pairing,        // enrolling devices, pairing and recovery codes
    AccountMoves,   // moving, joining and leaving an account
    SettingsSync,   // settings_sync/
    Notifications,  // reminders' notifications: notifications/
    Updates,        // auto-update and news: updates/
};

struct CommandInfo {
    std::string_view name;
    Kind kind;
    Owner owner;
};

inline constexpr std::size_t kShortestName = 8;   // "sync_now"
inline constexpr std::size_t kLongestName = 40;   // "dictation_open_input_monitoring_settings"

// Every command, sorted by name.
std::span<const CommandInfo> command_table() noexcept;

// The entry for `name`; names outside 8..40 bytes are refused before any
// comparison.
const CommandInfo* find_command(std::string_view name) noexcept;

}  // namespace quorvane::dispatch
