// A recovery code copied to the clipboard for the person to paste once.
// The copy is served concealed, so clipboard tools keep no history of it,
// and it is taken off again after two minutes, when the application quits
// and at the next launch after a crash: each time only while the clipboard
// still holds that very copy, so text the person copied since is never lost.
//
// "This copy" is the board's change count while the process lives. Across
// a crash the count means nothing (a new process counts from zero), so the
// marker "code-on-clipboard" beside the notebook holds a random 16-byte
// salt and the SHA-256 of salt and code, both in hexadecimal, never the
// code: the launch compares that digest with the text served then.
//
//   0f1e...(32 digits) 9a8b...(64 digits)
//
// Two process-wide locks, never held together: the owed copy's (armed and
// its count) and the remembered marker path's. The marker is written whole
// (`sync::marker::write`) with neither held.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/board.hpp"

namespace quorvane::sync_client::code_clipboard {

inline constexpr const char* kMarker = "code-on-clipboard";
inline constexpr std::chrono::seconds kClearAfter{120};
inline constexpr const char* kRefused = "the pasteboard refused the code";

// What the marker holds: the salt and SHA-256(salt ‖ code).
struct Mark {
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 32> digest{};
};
Mark mark_of(const std::array<std::uint8_t, 16>& salt, std::string_view code);
std::string mark_text(const Mark& mark);
// Exactly 32 lower-case hex digits, one space, 64 lower-case hex digits.
std::optional<Mark> parse_mark(std::string_view text);
// Whether `text` is the code the mark was made of, in constant time.
bool marks(const Mark& mark, std::string_view text);

// Runs `fire` once `after` has passed, on a thread of its own; false when
// it could not be started. The process's own sleeps; tests fire it.
using StartTimer = std::function<bool(std::chrono::seconds after, std::function<void()> fire)>;
StartTimer sleeping_timer();

// Made shared: a timer still waiting holds it weakly.
class Copies : public std::enable_shared_from_this<Copies> {
public:
    Copies(shell::Board& board, StartTimer start_timer);

    // Puts the code there concealed, writes the marker at `marker` and
    // starts the two-minute clearing. Only a refused put fails the copy
    // (the sync error "the pasteboard refused the code"); a marker that
    // cannot be written is logged.
    quorvane_support::Result<void, error::BridgeError> copy(std::string_view code,
                                                            const std::filesystem::path& marker);
    // Once, while the application exits and before the board hands what it
    // serves to a clipboard manager.
    void clear_at_exit();

private:
    void settle(std::uint64_t count, const std::filesystem::path& marker);

    shell::Board& board_;
    StartTimer start_timer_;
    std::mutex owed_mutex_;
    bool armed_ = false;
    std::uint64_t count_ = 0;
    std::mutex marker_mutex_;
    std::optional<std::filesystem::path> marker_;
};

// The launch repair: a marker left by a crash. When the clipboard still
// holds the code it names, the clipboard is emptied; the marker, and the
// temporary sibling a crash in its write leaves, go in any case
// ("copied_codes_mark_stays" when they cannot).
void clear_at_launch(shell::Board& board, const std::filesystem::path& marker);

// "sync_copy_recovery_code" {"code"} → null, over the `Copies` and the
// notebook in the shared state.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::code_clipboard
