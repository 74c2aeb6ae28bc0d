/*
 * Simulates a watched modifier key for listeners that run entirely in memory. A successful listen
 * puts a Listener in the shared list and returns a Handle to it; press and lose take that list
 * under the shared mutex, release it, and then call the sinks one by one. Each Listener has a
 * second mutex, held around its sinks, which lets stop wait for a running call. The shared state
 * is owned jointly with the handles, so a handle still works after its source is destroyed.
 */
#include "shell/headless/scripted_modifiers.hpp"

#include <algorithm>

namespace quorvane::shell::headless {

namespace {

struct Listener;

}  // namespace

struct ScriptedModifiers::Shared {
    mutable std::mutex mutex;
    bool allowed = false;
    // Stays in force for each listen until it is set to none; listen does not clear it.
    std::optional<ListenFailure::Kind> fail_next;
    std::optional<KeyInstant> other_input;
    std::optional<KeyInstant> flags_changed;
    bool down = false;
    std::vector<std::shared_ptr<Listener>> running;
};

namespace {

struct Listener {
    ListenKey key;
    ModifierSinks sinks;
    // Held while a sink runs, so `stop` returning means no sink runs.
    std::mutex calling;
    bool stopped = false;
};

class Handle final : public ModifierListener {
public:
    Handle(std::shared_ptr<ScriptedModifiers::Shared> shared, std::shared_ptr<Listener> listener)
        : shared_(std::move(shared)), listener_(std::move(listener)) {}
    ~Handle() override { stop(); }

    // Leaving the list keeps later presses away, but a press under way may already hold a copy of
    // it. Taking `calling` waits for a running sink, and the flag then turns that press away. A
    // sink must not stop its own listener, since `calling` is held and not recursive.
    void stop() override {
        {
            std::lock_guard lock(shared_->mutex);
            auto& all = shared_->running;
            all.erase(std::remove(all.begin(), all.end(), listener_), all.end());
        }
        std::lock_guard calling(listener_->calling);
        listener_->stopped = true;
    }

    ModifierProbe probe() override {
        std::lock_guard lock(shared_->mutex);
        return {shared_->other_input, shared_->flags_changed, shared_->down};
    }

private:
    std::shared_ptr<ScriptedModifiers::Shared> shared_;
    std::shared_ptr<Listener> listener_;
};

std::uint16_t code_of(ListenKey key) {
    return key == ListenKey::Fn ? kFnCode : kRightAltCode;
}
std::uint64_t flag_of(ListenKey key) {
    // The | binds tighter than the ?:, so right Alt reports both its own flag and the general Alt
    // flag, and Fn just one.
    return key == ListenKey::Fn ? kFlagFn : kFlagRightAlt | kFlagAlt;
}

}  // namespace

ScriptedModifiers::ScriptedModifiers() : shared_(std::make_shared<Shared>()) {}
ScriptedModifiers::~ScriptedModifiers() = default;

void ScriptedModifiers::allow(bool allowed) {
    std::lock_guard lock(shared_->mutex);
    shared_->allowed = allowed;
}

bool ScriptedModifiers::allowed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->allowed;
}

void ScriptedModifiers::fail_next(std::optional<ListenFailure::Kind> kind) {
    std::lock_guard lock(shared_->mutex);
    shared_->fail_next = kind;
}

ListenResult ScriptedModifiers::listen(ListenKey key, ModifierSinks sinks) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->allowed)
        return quorvane_support::fail(
            ListenFailure{ListenFailure::Kind::Refused, "listening is not allowed"});
    if (shared_->fail_next)
        return quorvane_support::fail(ListenFailure{*shared_->fail_next, "scripted failure"});
    auto listener = std::make_shared<Listener>();
    listener->key = key;
    listener->sinks = std::move(sinks);
    shared_->running.push_back(listener);
    return std::unique_ptr<ModifierListener>(std::make_unique<Handle>(shared_, listener));
}

bool ScriptedModifiers::press(bool down) {
    const KeyInstant now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Listener>> running;
    {
        std::lock_guard lock(shared_->mutex);
        // Set before any sink runs, so a probe made from a sink already sees the new state and
        // instant.
        shared_->down = down;
        shared_->flags_changed = now;
        running = shared_->running;
    }
    for (const auto& listener : running) {
        std::lock_guard calling(listener->calling);
        if (listener->stopped || !listener->sinks.on_change) continue;
        // A release carries no flags but the same key code, so the sink can still tell which key
        // changed.
        listener->sinks.on_change({now, down ? flag_of(listener->key) : 0, code_of(listener->key)});
    }
    return !running.empty();
}

void ScriptedModifiers::other_input() {
    std::lock_guard lock(shared_->mutex);
    shared_->other_input = std::chrono::steady_clock::now();
}

void ScriptedModifiers::lose() {
    std::vector<std::shared_ptr<Listener>> running;
    {
        std::lock_guard lock(shared_->mutex);
        // Emptied in one step, so running() is already 0 when on_lost is called, and a listener is
        // told of its loss at most once. A later stop on its handle finds nothing to remove.
        running.swap(shared_->running);
    }
    for (const auto& listener : running) {
        std::lock_guard calling(listener->calling);
        if (listener->stopped) continue;
        listener->stopped = true;
        if (listener->sinks.on_lost) listener->sinks.on_lost();
    }
}

std::size_t ScriptedModifiers::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running.size();
}

}  // namespace quorvane::shell::headless
