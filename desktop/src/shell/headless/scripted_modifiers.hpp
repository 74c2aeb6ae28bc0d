// The headless key listener: refused, as on a session without a display,
// until a test allows listening; then each listener hears the watched key
// going down and up exactly as the test scripts it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/key_listener.hpp"

namespace quorvane::shell::headless {

class ScriptedModifiers final : public ModifierSource {
public:
    ScriptedModifiers();
    ~ScriptedModifiers() override;

    bool key_listening_allowed() override { return allowed(); }
    ListenResult listen_modifiers(ListenKey key, ModifierSinks sinks) override {
        return listen(key, std::move(sinks));
    }

    void allow(bool allowed);
    bool allowed() const;
    // Refuses the next listeners with this kind (NotMade or Late).
    void fail_next(std::optional<ListenFailure::Kind> kind);

    ListenResult listen(ListenKey key, ModifierSinks sinks);

    // The watched key of every running listener goes down or up now; false
    // when none runs. Sinks run on the caller's thread.
    bool press(bool down);
    // Another key or button is pressed now.
    void other_input();
    // The connection of every running listener is gone.
    void lose();
    // Listeners made and not yet stopped or lost.
    std::size_t running() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane::shell::headless
