/*
 * Turns delivery outcomes into the fixed words of their JSON form: `to_json` picks the word for
 * the kind and, for a failure, adds the one `word` gives for the reason.
 */
#include "dictation/deliver/delivery.hpp"

namespace quorvane::dictation::deliver {

const char* word(FailReason reason) {
    switch (reason) {
        case FailReason::NothingToDeliver: return "nothing_to_deliver";
        case FailReason::Unsupported: return "unsupported";
        case FailReason::Clipboard: return "clipboard";
        case FailReason::ClipboardNotSaved: return "clipboard_not_saved";
        case FailReason::MicDisconnected: return "mic_disconnected";
        case FailReason::MicLost: return "mic_lost";
    }
    return "unsupported";
}

nlohmann::ordered_json Delivery::to_json() const {
    const char* name = "failed";
    switch (kind) {
        case Kind::Inserted: name = "inserted"; break;
        case Kind::Pasted: name = "pasted"; break;
        case Kind::Copied: name = "copied"; break;
        case Kind::RefusedSecure: name = "refused_secure"; break;
        case Kind::OwnApp: name = "own_app"; break;
        case Kind::Failed: break;
    }
    nlohmann::ordered_json out{{"kind", name}};
    // `Delivery::of` fills `reason` with NothingToDeliver merely as a filler, so it is written for
    // Failed alone: a copied text gives just {"kind":"copied"}.
    if (kind == Kind::Failed) out["reason"] = word(reason);
    return out;
}

}  // namespace quorvane::dictation::deliver
