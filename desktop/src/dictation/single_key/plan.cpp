/*
 * Maps the chosen trigger, the permission and the listener's state to what should be active now,
 * keeping no state.
 */
#include "dictation/single_key/plan.hpp"

namespace quorvane::dictation::single_key {

Plan plan(const Setting& setting, bool permission_missing, TapState listener) {
    switch (setting.kind) {
        case Setting::Kind::None:
            return {};
        case Setting::Kind::Combo:
            return {setting.combo, std::nullopt};
        case Setting::Kind::Key:
            break;
    }
    if (permission_missing || listener == TapState::Dead) return {kFallbackCombo, std::nullopt};
    if (listener == TapState::Ok) return {std::nullopt, setting.key};
    // Off, Proving and Stalled end here, so the shortcut works while the key is still wanted.
    return {kFallbackCombo, setting.key};
}

}  // namespace quorvane::dictation::single_key
