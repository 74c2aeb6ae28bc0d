/*
 * Turns the trigger's status into JSON with its keys in the order they are added, so the dumped
 * text is stable.
 */
#include "dictation/trigger/status.hpp"

namespace quorvane::dictation::trigger {

const char* key_word(SingleKey key) {
    return key == SingleKey::Fn ? "fn" : "rightOption";
}

nlohmann::ordered_json TriggerStatus::to_json() const {
    nlohmann::ordered_json out;
    out["active"] = active;
    // An absent value is written as null, so the key is present either way.
    out["singleKey"] =
        single_key ? nlohmann::ordered_json(*single_key) : nlohmann::ordered_json(nullptr);
    out["permission"] = permission;
    out["tap"] = tap;
    out["refused"] = refused ? nlohmann::ordered_json(*refused) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace quorvane::dictation::trigger
