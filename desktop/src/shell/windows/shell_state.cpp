/*
 * Holds small flags and values shared between threads, each behind its own mutex or atomic, so no
 * method here takes two locks. Where the answer depends on the old value, reading and replacing it
 * are one step, so racing callers can't both claim the same change.
 */
#include "shell/windows/shell_state.hpp"

#include <utility>

namespace quorvane::shell {

bool ShellState::voice_key_down() const {
    std::lock_guard lock(voice_mutex_);
    return voice_key_down_;
}

void ShellState::set_voice_key_down(bool down) {
    std::lock_guard lock(voice_mutex_);
    voice_key_down_ = down;
}

bool ShellState::exchange_voice_key_down(bool down) {
    std::lock_guard lock(voice_mutex_);
    return std::exchange(voice_key_down_, down);
}

std::optional<const char*> ShellState::dictate_edge_event(Edge edge) {
    std::lock_guard lock(dictate_mutex_);
    const bool was_down = dictate_key_down_;
    // Press, Chord, Release yields press, chord, then nothing: the chord already marked the key as
    // up.
    dictate_key_down_ = edge == Edge::Press;
    switch (edge) {
        case Edge::Press: return was_down ? std::nullopt : std::optional("dictation:press");
        case Edge::Release: return was_down ? std::optional("dictation:release") : std::nullopt;
        case Edge::Chord: return was_down ? std::optional("dictation:chord") : std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ShellState::shortcuts() const {
    std::lock_guard lock(shortcuts_mutex_);
    return shortcuts_;
}

void ShellState::set_shortcuts(std::vector<std::pair<std::string, std::string>> pairs) {
    std::lock_guard lock(shortcuts_mutex_);
    shortcuts_ = std::move(pairs);
}

void ShellState::set_esc_poke(std::function<void()> poke) {
    std::lock_guard lock(esc_poke_mutex_);
    esc_poke_ = std::move(poke);
}

void ShellState::poke_esc() {
    // Held while poking: the poke only wakes a thread, it never blocks.
    std::lock_guard lock(esc_poke_mutex_);
    // The mutex is not recursive, so the poke must not call set_esc_poke or poke_esc itself.
    if (esc_poke_) esc_poke_();
}

bool ShellState::first_close_without_tray() {
    return !told_close_without_tray_.exchange(true);
}

}  // namespace quorvane::shell
