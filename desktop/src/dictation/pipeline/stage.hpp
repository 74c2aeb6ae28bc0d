// dictation/pipeline/: the life of a dictation take from its capture to its
// last word.
// What a take is doing, as "dictation://state" reports it, and the notices
// the shell's observer gets. `Done` and `Error` end the finishing work;
// `Cancelled` is said only by the cancellations.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dictation/deliver/delivery.hpp"
#include "error/bridge_error.hpp"

namespace quorvane::dictation::pipeline {

inline constexpr const char* kStateEvent = "dictation://state";

struct Stage {
    enum class Kind { Listening, Transcribing, Cleaning, Delivering, Done, Error, Cancelled };
    Kind kind = Kind::Listening;
    // Done
    std::string text;
    bool kept = false;
    deliver::Delivery delivery;
    // Error
    std::string error_kind;
    std::string message;

    static Stage of(Kind kind) { return Stage{kind, {}, false, {}, {}, {}}; }
    static Stage done(std::string text, bool kept, deliver::Delivery delivery) {
        return Stage{Kind::Done, std::move(text), kept, delivery, {}, {}};
    }
    // From the error's wire form: its kind ("audio" when it has none) and
    // its display message.
    static Stage error(const error::BridgeError& error);

    std::string_view word() const noexcept;
    bool ends_finishing() const noexcept { return kind == Kind::Done || kind == Kind::Error; }
    bool is_final() const noexcept { return ends_finishing() || kind == Kind::Cancelled; }
};

// The payload of "dictation://state": "take", "state", then for Done
// "delivery", "text", "kept" and for Error "kind", "message".
nlohmann::ordered_json state_event(std::uint64_t take, const Stage& stage);

// What the observer hears with a take id.
struct TakeNews {
    enum class Kind { Said, Opening, Abandoned, Finishing };
    Kind kind = Kind::Said;
    Stage stage;  // Said

    static TakeNews said(Stage stage) { return TakeNews{Kind::Said, std::move(stage)}; }
    static TakeNews of(Kind kind) { return TakeNews{kind, {}}; }
};

}  // namespace quorvane::dictation::pipeline
