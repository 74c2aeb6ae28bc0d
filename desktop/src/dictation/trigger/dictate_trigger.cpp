#include "dictation/trigger/dictate_trigger.hpp"

#include "diag/log.hpp"

namespace quorvane::dictation::trigger {

namespace {

const char* tap_word(TapState tap) {
    switch (tap) {
        case TapState::Off:
            return "off";
        case TapState::Proving:
            return "proving";
        case TapState::Ok:
            return "ok";
        case TapState::Stalled:
            return "stalled";
        case TapState::Dead:
            return "dead";
    }
    return "off";
}

const char* active_word(Active::Kind kind) {
    switch (kind) {
        case Active::Kind::SingleKey:
            return "singleKey";
        case Active::Kind::Fallback:
            return "fallback";
        case Active::Kind::Combo:
            return "combo";
        case Active::Kind::None:
            break;
    }
    return "none";
}

}  // namespace

single_key::Plan DictateTrigger::plan_locked() const {
    return single_key::plan(wanted_, listen_refused_, tap_);
}

Active DictateTrigger::active_locked() const {
    if (running_key_ && tap_ == TapState::Ok) return {Active::Kind::SingleKey, *running_key_, {}};
    if (!registered_ || wanted_.kind == Setting::Kind::None) return {};
    if (wanted_.kind == Setting::Kind::Key)
        return {Active::Kind::Fallback, SingleKey::Fn, *registered_};
    return {Active::Kind::Combo, SingleKey::Fn, *registered_};
}

TriggerStatus DictateTrigger::status_locked() const {
    TriggerStatus status;
    status.active = active_word(active_locked().kind);
    if (wanted_.kind == Setting::Kind::Key) status.single_key = key_word(wanted_.key);
    status.permission = listen_refused_ ? "not_granted" : "granted";
    status.tap = tap_word(tap_);
    status.refused = refused_;
    return status;
}

TriggerStatus DictateTrigger::status() const {
    std::lock_guard lock(mutex_);
    return status_locked();
}

Active DictateTrigger::active() const {
    std::lock_guard lock(mutex_);
    return active_locked();
}

std::optional<std::string> DictateTrigger::registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

Setting DictateTrigger::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void DictateTrigger::note_change(const Change& change) {
    switch (change.kind) {
        case Change::Kind::News:
            // A replaced listener's news changes nothing.
            if (!running_key_ || running_generation_ != change.generation) return;
            switch (change.news) {
                case single_key::News::Heard:
                case single_key::News::BackOn:
                    tap_ = TapState::Ok;
                    break;
                case single_key::News::Stalled:
                    tap_ = TapState::Stalled;
                    break;
                case single_key::News::PermissionLost:
                    listen_refused_ = true;
                    tap_ = TapState::Dead;
                    break;
            }
            return;
        case Change::Kind::Settings:
            if (change.wanted) wanted_ = *change.wanted;
            // Every global shortcut was just given back by whoever changed the settings.
            registered_.reset();
            [[fallthrough]];
        case Change::Kind::Refresh:
            listen_refused_ = change.listen_refused;
            if (!listen_refused_ && tap_ == TapState::Dead) tap_ = TapState::Off;
            return;
    }
}

void DictateTrigger::sync_accelerator(Registrar& registrar) {
    const single_key::Plan plan = plan_locked();
    if (!plan.combo) {
        refused_.reset();
        warned_.reset();
        if (registered_) registrar.unregister(*std::exchange(registered_, std::nullopt));
        return;
    }
    const std::string& wanted = *plan.combo;
    if (registered_ && *registered_ == wanted) return;
    refused_.reset();
    auto registered = registrar.register_combo(wanted);
    if (!registered) {
        refused_ = registered.error();
        std::pair<std::string, std::string> refusal{wanted, registered.error()};
        if (warned_ != refusal) {
            diag::warn("dictation", "shortcut_not_registered",
                       {{"why", diag::Value::word(diag::Word::trusted(
                                    refusal.second == "invalid" ? "invalid" : "taken"))}});
            warned_ = std::move(refusal);
        }
        return;
    }
    warned_.reset();
    auto previous = std::exchange(registered_, wanted);
    if (previous) registrar.unregister(*previous);
}

void DictateTrigger::stop_listener(Registrar& registrar) {
    const bool ran = running_key_.has_value();
    running_key_.reset();
    running_generation_ = 0;
    if (ran) registrar.stop_tap();
}

void DictateTrigger::reconcile(Registrar& registrar) {
    const single_key::Plan plan = plan_locked();
    if (plan.key) {
        const SingleKey key = *plan.key;
        if (running_key_ && *running_key_ != key) tap_ = TapState::Proving;
        sync_accelerator(registrar);
        if (!running_key_ || *running_key_ != key) {
            stop_listener(registrar);
            ++last_generation_;
            if (registrar.start_tap(key, last_generation_)) {
                running_key_ = key;
                running_generation_ = last_generation_;
                tap_ = TapState::Proving;
            } else {
                tap_ = TapState::Dead;
            }
            sync_accelerator(registrar);
        }
    } else {
        sync_accelerator(registrar);
    }
    if (!plan_locked().key) {
        stop_listener(registrar);
        if (tap_ != TapState::Dead) tap_ = TapState::Off;
    }
}

Outcome DictateTrigger::apply(const Change& change, Registrar& registrar) {
    std::lock_guard lock(mutex_);
    const TriggerStatus before = status_locked();
    const Active active_before = active_locked();
    note_change(change);
    reconcile(registrar);
    Outcome outcome;
    outcome.status = status_locked();
    outcome.status_changed = outcome.status != before;
    outcome.active_changed = active_locked() != active_before;
    if (outcome.status_changed) {
        const TriggerStatus& s = outcome.status;
        diag::info(
            "dictation", "trigger",
            {{"active", diag::Value::word(diag::Word::trusted(active_word(active_locked().kind)))},
             {"single_key",
              diag::Value::word(diag::Word::trusted(
                  wanted_.kind == Setting::Kind::Key ? key_word(wanted_.key) : "none"))},
             {"permission",
              diag::Value::word(diag::Word::trusted(listen_refused_ ? "not_granted" : "granted"))},
             {"tap", diag::Value::word(diag::Word::trusted(tap_word(tap_)))},
             {"refused",
              diag::Value::word(diag::Word::trusted(
                  !s.refused ? "none" : (*s.refused == "invalid" ? "invalid" : "taken")))}});
        diag::changed("permission", "input_monitoring",
                      diag::Word::trusted(listen_refused_ ? "not_granted" : "granted"));
    }
    return outcome;
}

}  // namespace quorvane::dictation::trigger
