// The outcome of one delivery and its JSON form: an object whose "kind"
// names the outcome; only a failure adds its "reason" word.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvane::dictation::deliver {

enum class FailReason { NothingToDeliver, Unsupported, Clipboard, ClipboardNotSaved, MicDisconnected, MicLost };

const char* word(FailReason reason);

struct Delivery {
    enum class Kind { Inserted, Pasted, Copied, RefusedSecure, OwnApp, Failed };
    Kind kind = Kind::Failed;
    FailReason reason = FailReason::NothingToDeliver;  // for Failed

    static Delivery of(Kind kind) { return {kind, FailReason::NothingToDeliver}; }
    static Delivery failed(FailReason reason) { return {Kind::Failed, reason}; }
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const Delivery& a, const Delivery& b) {
        return a.kind == b.kind && (a.kind != Kind::Failed || a.reason == b.reason);
    }
};

}  // namespace quorvane::dictation::deliver
