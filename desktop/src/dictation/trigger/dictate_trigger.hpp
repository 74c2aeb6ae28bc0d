// The dictation trigger: what the user chose, what is registered and
// listening now, and the one way it changes. Every change reconciles the
// desktop with the plan (the fallback shortcut stands in for a single key
// until its listener is heard). The trigger lock is held while reconciling,
// which registers shortcuts and starts or stops the listener through the
// registrar; the registrar takes no lock of the trigger's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "dictation/single_key/news.hpp"
#include "dictation/single_key/plan.hpp"
#include "dictation/trigger/registrar.hpp"
#include "dictation/trigger/status.hpp"

namespace quorvane::dictation::trigger {

using single_key::Setting;
using single_key::TapState;

struct Change {
    enum class Kind { News, Settings, Refresh };
    Kind kind = Kind::Refresh;
    // News: the listener's generation and what it said.
    std::uint64_t generation = 0;
    single_key::News news = single_key::News::Heard;
    // Settings: the new choice, none to keep it.
    std::optional<Setting> wanted;
    // Settings and Refresh: the desktop's answer on listening.
    bool listen_refused = false;

    static Change of_news(std::uint64_t generation, single_key::News news) {
        return {Kind::News, generation, news, std::nullopt, false};
    }
    static Change of_settings(std::optional<Setting> wanted, bool listen_refused) {
        return {Kind::Settings, 0, single_key::News::Heard, std::move(wanted), listen_refused};
    }
    static Change of_refresh(bool listen_refused) {
        return {Kind::Refresh, 0, single_key::News::Heard, std::nullopt, listen_refused};
    }
};

// What one change did.
struct Outcome {
    TriggerStatus status;
    bool status_changed = false;
    bool active_changed = false;
};

class DictateTrigger {
public:
    Outcome apply(const Change& change, Registrar& registrar);

    TriggerStatus status() const;
    Active active() const;
    // The accelerator registered for dictation now, if any.
    std::optional<std::string> registered() const;
    Setting wanted() const;

private:
    TriggerStatus status_locked() const;
    Active active_locked() const;
    single_key::Plan plan_locked() const;
    void note_change(const Change& change);
    void sync_accelerator(Registrar& registrar);
    void reconcile(Registrar& registrar);
    void stop_listener(Registrar& registrar);

    mutable std::mutex mutex_;
    std::optional<std::string> registered_;
    std::optional<SingleKey> running_key_;
    std::uint64_t running_generation_ = 0;
    Setting wanted_;
    std::optional<std::string> refused_;
    std::uint64_t last_generation_ = 0;
    bool listen_refused_ = false;
    TapState tap_ = TapState::Off;
    // The refusal last written to the log, so a refusal that stays the same
    // is logged once, not at every reconcile.
    std::optional<std::pair<std::string, std::string>> warned_;
};

}  // namespace quorvane::dictation::trigger
