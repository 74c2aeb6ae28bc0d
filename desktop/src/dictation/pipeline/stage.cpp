/*
 * Converts a take's stage to the forms that leave the pipeline: an error into a stage, and a stage
 * into its word and event payload.
 */
#include "dictation/pipeline/stage.hpp"

namespace quorvane::dictation::pipeline {

Stage Stage::error(const error::BridgeError& error) {
    const nlohmann::json wire = error.serialize();
    Stage stage = of(Kind::Error);
    const auto kind = wire.find("kind");
    // An error whose wire form lacks a string kind is reported as "audio"; a missing message just
    // stays empty.
    stage.error_kind = kind != wire.end() && kind->is_string() ? kind->get<std::string>() : "audio";
    const auto message = wire.find("message");
    if (message != wire.end() && message->is_string()) stage.message = message->get<std::string>();
    return stage;
}

std::string_view Stage::word() const noexcept {
    switch (kind) {
        case Kind::Listening:
            return "listening";
        case Kind::Transcribing:
            return "transcribing";
        case Kind::Cleaning:
            return "cleaning";
        case Kind::Delivering:
            return "delivering";
        case Kind::Done:
            return "done";
        case Kind::Error:
            return "error";
        case Kind::Cancelled:
            return "cancelled";
    }
    // Reached only by a value outside the enumeration.
    return "error";
}

// The ordered JSON type keeps keys in the order they are assigned, so moving these lines changes
// the payload's order. A stage such as Cleaning carries just "take" and "state".
nlohmann::ordered_json state_event(std::uint64_t take, const Stage& stage) {
    nlohmann::ordered_json out;
    out["take"] = take;
    out["state"] = stage.word();
    if (stage.kind == Stage::Kind::Done) {
        out["delivery"] = stage.delivery.to_json();
        out["text"] = stage.text;
        out["kept"] = stage.kept;
    } else if (stage.kind == Stage::Kind::Error) {
        out["kind"] = stage.error_kind;
        out["message"] = stage.message;
    }
    return out;
}

}  // namespace quorvane::dictation::pipeline
