// The shell's shared state: one per process, registered empty by the set-up
// step and filled by the shell itself. Each member has its own lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::shell {

// An edge of the dictation key.
enum class Edge { Press, Release, Chord };

class ShellState {
public:
    // The start-voice global shortcut is held down.
    bool voice_key_down() const;
    void set_voice_key_down(bool down);
    // Sets the flag and answers what it was, in one step under its lock.
    bool exchange_voice_key_down(bool down);

    // De-duplicates the dictation key's edges into the event the pill gets:
    // a press while down and a release or chord while up are swallowed; after
    // any edge but a press the key counts as up. Read and set are one step.
    std::optional<const char*> dictate_edge_event(Edge edge);

    // The (action, accelerator) pairs the last shortcut registration kept.
    std::vector<std::pair<std::string, std::string>> shortcuts() const;
    void set_shortcuts(std::vector<std::pair<std::string, std::string>> pairs);

    // The way to wake the thread that holds Escape while a take is live,
    // replacing any earlier one; poking before one is set does nothing.
    void set_esc_poke(std::function<void()> poke);
    void poke_esc();

    // True the first time only: the first close of main with no tray shown,
    // which is told to the person once.
    bool first_close_without_tray();

private:
    mutable std::mutex voice_mutex_;
    bool voice_key_down_ = false;
    std::mutex dictate_mutex_;
    bool dictate_key_down_ = false;
    mutable std::mutex shortcuts_mutex_;
    std::vector<std::pair<std::string, std::string>> shortcuts_;
    std::mutex esc_poke_mutex_;
    std::function<void()> esc_poke_;
    std::atomic<bool> told_close_without_tray_{false};
};

}  // namespace quorvane::shell
