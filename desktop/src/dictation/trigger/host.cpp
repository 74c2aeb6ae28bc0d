/*
 * Applies trigger changes on the event loop and carries their results to the desktop.
 * apply_trigger hands each change to the trigger, which calls back into Live to register a
 * combination or to start and stop the listener; afterwards it sends the pill a release, runs the
 * poke and emits the status, as the outcome requires. Listener news returns by the same path,
 * posted to the loop as a further change. Callbacks hold the host weakly, so they do nothing once
 * it is gone.
 */
#include "dictation/trigger/host.hpp"

#include "diag/log.hpp"
#include "dictation/trigger/edges.hpp"
#include "shortcuts/global_shortcuts.hpp"

namespace quorvane::dictation::trigger {

// The registrar over the desktop: the platform's hot keys, whose presses and
// releases become the pill's edges, and the listener slot.
class TriggerHost::Live final : public Registrar {
public:
    explicit Live(TriggerHost& host) : host_(host) {}

    quorvane_support::Result<void, std::string> register_combo(
        const std::string& accelerator) override {
        // A strong pointer here would let a registered key keep the host alive.
        std::weak_ptr<TriggerHost> weak = host_.weak_from_this();
        shell::HotKeyHandler handler = [weak](shell::KeyEdge edge) {
            if (auto host = weak.lock())
                dictate_edge_now(
                    host->platform(), host->shell(),
                    edge == shell::KeyEdge::Pressed ? shell::Edge::Press : shell::Edge::Release);
        };
        shell::Platform& platform = host_.platform();
        // A desktop without hot keys takes the same refusal path as a failed registration, so the
        // caller sees one kind of error.
        auto registered =
            platform.hot_keys().supported()
                ? platform.hot_keys().register_key(accelerator, std::move(handler))
                : shell::PlatformResult(quorvane_support::fail(std::string("unsupported")));
        if (!registered)
            return quorvane_support::fail(
                std::string(shortcuts::refusal_reason(registered.error())));
        return {};
    }

    void unregister(const std::string& accelerator) override {
        shell::Platform& platform = host_.platform();
        // The check makes a repeated unregister do nothing.
        if (platform.hot_keys().registered(accelerator)) platform.hot_keys().unregister_key(accelerator);
    }

    bool start_tap(single_key::SingleKey key, std::uint64_t generation) override {
        std::weak_ptr<TriggerHost> weak = host_.weak_from_this();
        // Captured by pointer, so the platform must outlive the listener; the host is looked up
        // only once the news runs on the loop.
        shell::Platform* platform = &host_.platform();
        auto reports = [weak](const single_key::Reports& batch) {
            if (batch.empty()) return;
            if (auto host = weak.lock()) emit_reports(host->platform(), host->shell(), batch);
        };
        auto news = [weak, platform, generation](single_key::News n) {
            // Posted, not applied here: apply_trigger turns away other threads, and news that came
            // while the listener was being started would otherwise re-enter the trigger during its
            // own reconcile.
            platform->post([weak, generation, n] {
                if (auto host = weak.lock()) host->apply_trigger(Change::of_news(generation, n));
            });
        };
        auto started =
            single_key::tap::start(host_.platform().modifier_keys(), key, std::move(reports), std::move(news));
        // On failure the slot is left untouched, so a listener already in it stays there.
        if (!started) {
            diag::warn("dictation", "single_keys_listener_didnt_start",
                       {{"error", diag::Value::error(started.error().display())}});
            return false;
        }
        // Declared outside the block so that the earlier listener is destroyed after the slot lock
        // is released.
        std::optional<single_key::tap::Tap> previous;
        {
            std::lock_guard lock(slot_mutex_);
            previous = std::exchange(slot_, std::move(*started));
        }
        return true;  // `previous`, if any, stops as it goes
    }

    void stop_tap() override {
        std::optional<single_key::tap::Tap> taken;
        {
            std::lock_guard lock(slot_mutex_);
            // Emptying the slot in the same step means that a second stop finds nothing, so
            // stop_listening and the destructor may both call this.
            taken = std::exchange(slot_, std::nullopt);
        }
        if (taken) taken->stop();
    }

private:
    TriggerHost& host_;
    std::mutex slot_mutex_;
    std::optional<single_key::tap::Tap> slot_;
};

TriggerHost::TriggerHost(shell::Platform& platform, std::shared_ptr<shell::ShellState> shell)
    : platform_(platform), shell_(std::move(shell)), live_(std::make_unique<Live>(*this)) {}

TriggerHost::~TriggerHost() {
    // Runs before any member is destroyed, while the state that the listener's callbacks use still
    // exists.
    live_->stop_tap();
}

std::shared_ptr<TriggerHost> TriggerHost::create(shell::Platform& platform,
                                                 std::shared_ptr<shell::ShellState> shell) {
    // The constructor is private, so each host is owned by a shared_ptr, which weak_from_this in
    // Live relies on. make_shared could not reach that constructor.
    return std::shared_ptr<TriggerHost>(new TriggerHost(platform, std::move(shell)));
}

void TriggerHost::set_poke(std::function<void()> poke) {
    std::lock_guard lock(poke_mutex_);
    poke_ = std::move(poke);
}

void TriggerHost::stop_listening() {
    live_->stop_tap();
}

TriggerStatus TriggerHost::apply_trigger(const Change& change) {
    // A change from another thread alters nothing; the caller gets the status as it stands.
    if (!platform_.on_loop_thread()) {
        diag::warn("dictation", "trigger_change_off_main_thread");
        return trigger_.status();
    }
    const Outcome outcome = trigger_.apply(change, *live_);
    // A key held across the change must not stay down in the pill.
    if (outcome.active_changed) dictate_edge_now(platform_, *shell_, shell::Edge::Release);
    std::function<void()> poke;
    {
        std::lock_guard lock(poke_mutex_);
        // Copied so that the callback runs without poke_mutex_. It comes after the apply, so the
        // Escape thread it wakes reads what is in force now.
        poke = poke_;
    }
    if (poke) poke();
    // A refresh that finds nothing new sends no event.
    if (outcome.status_changed)
        (void)platform_.emit("dictation:trigger", shell::Target::all(),
                             outcome.status.to_json().dump());
    return outcome.status;
}

TriggerStatus TriggerHost::refresh_trigger() {
    // The platform answers whether listening is allowed, while the change carries whether it is
    // refused, hence the negation.
    return apply_trigger(Change::of_refresh(!platform_.modifier_keys().key_listening_allowed()));
}

TriggerStatus TriggerHost::settings_changed(std::optional<Setting> wanted) {
    return apply_trigger(
        Change::of_settings(std::move(wanted), !platform_.modifier_keys().key_listening_allowed()));
}

}  // namespace quorvane::dictation::trigger
