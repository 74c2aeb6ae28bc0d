#include "dictation/trigger/connect.hpp"

namespace quorvane::dictation::trigger {

std::optional<Setting> setting_of(const shortcuts::WantedTrigger& wanted) {
    using Kind = shortcuts::WantedTrigger::Kind;
    switch (wanted.kind) {
        case Kind::None:
            return Setting::none();
        case Kind::Fn:
            return Setting::of_key(SingleKey::Fn);
        case Kind::RightOption:
            return Setting::of_key(SingleKey::RightOption);
        case Kind::Combination:
            return Setting::of_combo(wanted.accelerator);
        case Kind::Keep:
            break;
    }
    return std::nullopt;
}

void connect_shortcuts(shortcuts::DictationTrigger& requests,
                       const std::shared_ptr<TriggerHost>& host) {
    std::weak_ptr<TriggerHost> weak = host;
    shell::Platform* platform = &host->platform();
    requests.connect(
        [weak, platform](const shortcuts::WantedTrigger& wanted) {
            platform->post([weak, setting = setting_of(wanted)] {
                if (auto live = weak.lock()) live->settings_changed(setting);
            });
        },
        [weak, platform] {
            platform->post([weak] {
                if (auto live = weak.lock()) live->refresh_trigger();
            });
        });
}

}  // namespace quorvane::dictation::trigger
