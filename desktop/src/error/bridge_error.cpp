/*
 * Builds the errors that commands report and turns them into text for the page and for the
 * log-like debug form. The factories store a payload in a few shared fields, and the variant
 * decides which of them count; display(), debug() and serialize() each read the fields back by
 * switching on it. Names and wire kinds come from one table indexed by the variant's position, so
 * enum, table and switches have to change together. to_invoke_error() is the last step, from error
 * to JSON text.
 */
#include "error/bridge_error.hpp"

#include <array>

#include "error/debug_text.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::error {
namespace {

using V = BridgeError::Variant;

// Names differ from row to row, but kinds may repeat: Sync and RetiredIdentity both go out as
// "sync", Pairing and PairingAtLimit as "pairing", Stt and VoiceRefused as "stt". A kind therefore
// cannot be turned back into a variant.
struct VariantInfo {
    std::string_view name;  // for the debug form
    std::string_view kind;  // on the wire
};

// Indexed by declaration position; kind() is one lookup here.
constexpr std::array<VariantInfo, BridgeError::kVariantCount> kInfo{{
    {"InvalidArgument", "invalidArgument"},
    {"Storage", "storage"},
    {"Path", "path"},
    {"RangeNotOnCharBoundary", "rangeNotOnCharBoundary"},
    {"Audio", "audio"},
    {"Stt", "stt"},
    {"Ask", "ask"},
    {"AskEnded", "askEnded"},
    {"Network", "network"},
    {"Busy", "busy"},
    {"Panicked", "panicked"},
    {"Auth", "auth"},
    {"Sync", "sync"},
    {"RetiredIdentity", "sync"},
    {"SyncGated", "syncGated"},
    {"Pairing", "pairing"},
    {"PairingAtLimit", "pairing"},
    {"Lock", "lock"},
    {"SyncClosed", "syncClosed"},
    {"VoiceConsent", "voiceConsent"},
    {"VoiceBusy", "voiceBusy"},
    {"VoiceTooLong", "voiceTooLong"},
    {"VoiceKept", "voiceKept"},
    {"VoiceDropped", "voiceDropped"},
    {"VoiceNeedsModel", "voiceNeedsModel"},
    {"VoiceMicOff", "voiceMicOff"},
    {"VoiceNoTranscriber", "voiceNoTranscriber"},
    {"MicInUse", "micInUse"},
    {"NoLocalModel", "noLocalModel"},
    {"VoiceNoStorage", "voiceNoStorage"},
    {"VoiceRefused", "stt"},
    {"Unsupported", "unsupported"},
    {"CpuUnsupported", "cpuUnsupported"},
    {"Offline", "offline"},
    {"SessionNotRenewed", "sessionNotRenewed"},
    {"CategoryNameInUse", "categoryNameInUse"},
}};

// Ties the count to the last variant: position 35 plus 1 is 36. The order of the rows is not
// checked, and a row left out would still compile, shifting the later ones and leaving empty texts
// at the end. A new variant needs its row at the same position as in the enum.
static_assert(static_cast<std::size_t>(V::CategoryNameInUse) + 1 == BridgeError::kVariantCount);

// The index is not checked; it holds for any declared variant because the table has a row for
// each.
const VariantInfo& info(V v) { return kInfo[static_cast<std::size_t>(v)]; }

// The debug form carries the error's own texts whole; any outside value in
// them was cut where the error was raised.
std::string q(std::string_view text) { return debug_quoted(text, std::string_view::npos); }

}  // namespace

// Two names "a" and "b" give "a, b"; an empty list gives an empty text.
std::string MissingCpuFeatures::text() const {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

// Sets text_ alone and leaves the other payload fields at their defaults. Equality compares all
// fields, so two errors of one variant are equal exactly when their texts are.
BridgeError BridgeError::with_text(Variant v, std::string text) {
    BridgeError e(v);
    e.text_ = std::move(text);
    return e;
}

// Keeps a view, not a copy. That holds because a FixedText can be made only from a literal at
// compile time, so the characters outlive every error that points to them.
BridgeError BridgeError::with_fixed(Variant v, FixedText text) {
    BridgeError e(v);
    e.fixed_ = text.view();
    return e;
}

// The one variant with two texts: what "id" and detail "x" are shown as "invalid id: x".
BridgeError BridgeError::invalid_argument(std::string what, std::string detail) {
    BridgeError e(V::InvalidArgument);
    e.what_ = std::move(what);
    e.text_ = std::move(detail);
    return e;
}
BridgeError BridgeError::storage(std::string t) { return with_text(V::Storage, std::move(t)); }
BridgeError BridgeError::path(std::string t) { return with_text(V::Path, std::move(t)); }
// number_ is shared by three variants: a byte offset here, the device limit in pairing_at_limit(),
// the status in voice_refused(). Check the variant before reading it.
BridgeError BridgeError::range_not_on_char_boundary(std::size_t byte) {
    BridgeError e(V::RangeNotOnCharBoundary);
    e.number_ = byte;
    return e;
}
BridgeError BridgeError::audio(std::string t) { return with_text(V::Audio, std::move(t)); }
BridgeError BridgeError::stt(std::string t) { return with_text(V::Stt, std::move(t)); }
BridgeError BridgeError::ask(std::string t) { return with_text(V::Ask, std::move(t)); }
BridgeError BridgeError::ask_ended() { return BridgeError(V::AskEnded); }
BridgeError BridgeError::network(std::string t) { return with_text(V::Network, std::move(t)); }
BridgeError BridgeError::busy(std::string t) { return with_text(V::Busy, std::move(t)); }
BridgeError BridgeError::panicked() { return BridgeError(V::Panicked); }
BridgeError BridgeError::auth(std::string t) { return with_text(V::Auth, std::move(t)); }
BridgeError BridgeError::sync(std::string t) { return with_text(V::Sync, std::move(t)); }
BridgeError BridgeError::retired_identity(std::string t) {
    return with_text(V::RetiredIdentity, std::move(t));
}
BridgeError BridgeError::sync_gated(std::string t) { return with_text(V::SyncGated, std::move(t)); }
BridgeError BridgeError::pairing(FixedText w) { return with_fixed(V::Pairing, w); }
BridgeError BridgeError::pairing_at_limit(std::uint32_t limit) {
    BridgeError e(V::PairingAtLimit);
    e.number_ = limit;
    return e;
}
BridgeError BridgeError::lock(FixedText w) { return with_fixed(V::Lock, w); }
BridgeError BridgeError::sync_closed() { return BridgeError(V::SyncClosed); }
BridgeError BridgeError::voice_consent(std::string t) {
    return with_text(V::VoiceConsent, std::move(t));
}
BridgeError BridgeError::voice_busy(std::string t) { return with_text(V::VoiceBusy, std::move(t)); }
BridgeError BridgeError::voice_too_long(std::string t) {
    return with_text(V::VoiceTooLong, std::move(t));
}
BridgeError BridgeError::voice_kept(FixedText r) { return with_fixed(V::VoiceKept, r); }
BridgeError BridgeError::voice_dropped(FixedText r) { return with_fixed(V::VoiceDropped, r); }
BridgeError BridgeError::voice_needs_model(std::string t) {
    return with_text(V::VoiceNeedsModel, std::move(t));
}
BridgeError BridgeError::voice_mic_off() { return BridgeError(V::VoiceMicOff); }
BridgeError BridgeError::voice_no_transcriber() { return BridgeError(V::VoiceNoTranscriber); }
BridgeError BridgeError::mic_in_use(FixedText holder) { return with_fixed(V::MicInUse, holder); }
BridgeError BridgeError::no_local_model(FixedText s) { return with_fixed(V::NoLocalModel, s); }
BridgeError BridgeError::voice_no_storage(std::string t) {
    return with_text(V::VoiceNoStorage, std::move(t));
}
// Shares the wire kind and the "speech: " prefix with Stt. The status and the bad_audio flag do
// not reach the page; they show in debug() and through the accessors.
BridgeError BridgeError::voice_refused(std::uint16_t status, bool bad_audio, std::string message) {
    BridgeError e(V::VoiceRefused);
    e.number_ = status;
    e.bad_audio_ = bad_audio;
    e.text_ = std::move(message);
    return e;
}
BridgeError BridgeError::unsupported(std::string t) {
    return with_text(V::Unsupported, std::move(t));
}
// The names are kept as a list and not joined here, because display() joins them plainly while
// debug() quotes each one.
BridgeError BridgeError::cpu_unsupported(MissingCpuFeatures missing) {
    BridgeError e(V::CpuUnsupported);
    e.missing_ = std::move(missing);
    return e;
}
BridgeError BridgeError::offline(std::string t) { return with_text(V::Offline, std::move(t)); }
BridgeError BridgeError::session_not_renewed(std::string t) {
    return with_text(V::SessionNotRenewed, std::move(t));
}
BridgeError BridgeError::category_name_in_use() { return BridgeError(V::CategoryNameInUse); }

BridgeError BridgeError::invalid(std::string_view what, std::string detail) {
    return invalid_argument(std::string(what), std::move(detail));
}
// Copies the view, so the error does not depend on the caller's buffer.
BridgeError BridgeError::invalid(std::string_view what, std::string_view detail) {
    return invalid_argument(std::string(what), std::string(detail));
}
// Needed for literals: without it a const char* would convert equally well to std::string and to
// std::string_view, and the call would be ambiguous.
BridgeError BridgeError::invalid(std::string_view what, const char* detail) {
    return invalid_argument(std::string(what), std::string(detail));
}
// Takes the code's message alone, without its number or category.
BridgeError BridgeError::invalid(std::string_view what, const std::error_code& source) {
    return invalid_argument(std::string(what), source.message());
}
// Uses the code's message rather than what(), which may also spell out the paths involved.
BridgeError BridgeError::invalid(std::string_view what,
                                 const std::filesystem::filesystem_error& source) {
    return invalid_argument(std::string(what), source.code().message());
}
// Quotes the offending value as compact JSON. Invalid UTF-8 is replaced instead of throwing, so
// building the error does not fail on the very input it reports, and the result is clipped to
// quote_limit to keep a large value out of the message.
BridgeError BridgeError::invalid(std::string_view what, const nlohmann::json& source) {
    return invalid_argument(
        std::string(what),
        quorvane_support::utf8::clip(
            source.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            quorvane_support::utf8::quote_limit));
}

// The view points into the static table, so it stays valid after the error is gone.
std::string_view BridgeError::kind() const noexcept { return info(variant_).kind; }

// Has no default case, so a compiler that warns about unhandled enumerators can point out a
// variant added without a text. Busy with "x" reads "busy: x".
std::string BridgeError::display() const {
    switch (variant_) {
        case V::InvalidArgument: return "invalid " + what_ + ": " + text_;
        case V::Storage: return "storage: " + text_;
        case V::Path: return "path: " + text_;
        case V::RangeNotOnCharBoundary:
            return "token range byte " + std::to_string(number_) + " is not a char boundary of `raw`";
        case V::Audio: return "audio: " + text_;
        case V::Stt: return "speech: " + text_;
        case V::Ask: return "ask: " + text_;
        case V::AskEnded: return "ask: cancelled";
        case V::Network: return "network: " + text_;
        case V::Busy: return "busy: " + text_;
        case V::Panicked: return "that request stopped unexpectedly";
        case V::Auth: return "auth: " + text_;
        // Both variants look alike to the page, in kind and in message; debug() still tells them
        // apart.
        case V::Sync:
        case V::RetiredIdentity: return "sync: " + text_;
        case V::SyncGated: return "syncGated: " + text_;
        case V::Pairing:
        case V::Lock:
        case V::VoiceKept:
        case V::VoiceDropped: return std::string(fixed_);
        // The number itself is not in the text; serialize() sends it separately as "limit".
        case V::PairingAtLimit: return "deviceLimit";
        case V::SyncClosed: return "syncClosed";
        case V::VoiceConsent: return "voiceConsent: " + text_;
        case V::VoiceBusy: return "voiceBusy: " + text_;
        case V::VoiceTooLong: return "voiceTooLong: " + text_;
        // These texts go out as they are, without a prefix, so the caller has to supply the
        // complete wording.
        case V::VoiceNeedsModel:
        case V::Offline:
        case V::SessionNotRenewed: return text_;
        case V::VoiceMicOff: return "voiceMicOff";
        case V::VoiceNoTranscriber: return "voiceNoTranscriber";
        case V::MicInUse:
            // Compared by content. Any holder other than "dictation" gets the voice note sentence,
            // so a third holder would need a case of its own.
            return fixed_ == "dictation"
                       ? "Dictation is using the microphone. Finish it, then try again."
                       : "A voice note is recording. Finish it, then try again.";
        case V::NoLocalModel: return "noLocalModel: " + std::string(fixed_);
        case V::VoiceNoStorage: return "voiceNoStorage: " + text_;
        case V::VoiceRefused: return "speech: " + text_;
        case V::Unsupported: return "unsupported: " + text_;
        case V::CpuUnsupported:
            return "this processor is missing " + missing_.text() + ", which the speech engine needs";
        case V::CategoryNameInUse: return "You already have a category with this name.";
    }
    // Reached only if variant_ holds a value outside the enum, since every declared variant
    // returns above.
    return {};
}

// Grouped by the shape of the payload, not by meaning: named fields in braces, a single value in
// parentheses, or the bare name when there is nothing to carry.
std::string BridgeError::debug() const {
    const std::string name(info(variant_).name);
    switch (variant_) {
        case V::InvalidArgument:
            return name + " { what: " + q(what_) + ", detail: " + q(text_) + " }";
        case V::RangeNotOnCharBoundary: return name + " { byte: " + std::to_string(number_) + " }";
        case V::VoiceRefused:
            return name + " { status: " + std::to_string(number_) +
                   ", bad_audio: " + (bad_audio_ ? "true" : "false") + ", message: " + q(text_) +
                   " }";
        case V::PairingAtLimit: return name + "(" + std::to_string(number_) + ")";
        // Names "a" and "b" come out as CpuUnsupported(MissingCpuFeatures(["a", "b"])); the inner
        // name is written out here because the table holds only the variant's.
        case V::CpuUnsupported: {
            std::string list;
            for (std::size_t i = 0; i < missing_.names.size(); ++i) {
                if (i) list += ", ";
                list += q(missing_.names[i]);
            }
            return name + "(MissingCpuFeatures([" + list + "]))";
        }
        case V::AskEnded:
        case V::Panicked:
        case V::SyncClosed:
        case V::VoiceMicOff:
        case V::VoiceNoTranscriber:
        case V::CategoryNameInUse: return name;
        // These read fixed_, as their factories leave text_ empty; without this group the default
        // below would print an empty text for them.
        case V::Pairing:
        case V::Lock:
        case V::VoiceKept:
        case V::VoiceDropped:
        case V::MicInUse:
        case V::NoLocalModel: return name + "(" + q(fixed_) + ")";
        // Covers the variants built by with_text(). A new variant that keeps its payload elsewhere
        // also lands here unless it gets a case, and its payload would be missing from the output.
        default: return name + "(" + q(text_) + ")";
    }
}

nlohmann::json BridgeError::serialize() const {
    nlohmann::json wire = nlohmann::json::object();
    wire["kind"] = kind();
    wire["message"] = display();
    // The narrowing loses nothing, because pairing_at_limit() took a 32-bit value. A limit of 5
    // gives kind "pairing", message "deviceLimit" and limit 5, which is how the page can tell it
    // from a plain pairing error.
    if (variant_ == V::PairingAtLimit) wire["limit"] = static_cast<std::uint32_t>(number_);
    return wire;
}

std::string to_invoke_error(const BridgeError& error) {
    try {
        // dump() without arguments is strict and throws on invalid UTF-8, which can come in
        // through any of the free texts. The fallback replaces bad bytes instead, so that it does
        // not fail for the same reason.
        return error.serialize().dump();
    } catch (const nlohmann::json::exception& failure) {
        // A text that is not valid UTF-8 cannot be written; the page then
        // gets the writer's own description, as a JSON string.
        return nlohmann::json(std::string(failure.what()))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace quorvane::error
