// BridgeError: the one error in which a command's failure reaches the page.
//
// Every subsystem reports failures with its own error values; the command
// layer converts them into a BridgeError, and the dispatcher sends it as the
// object {"kind", "message"} ("limit" too for a pairing refused at the device
// limit). The variants keep their declaration order: `kind()` is a table
// lookup by position, and the order is part of the contract with the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::error {

// A constant text chosen at the place of failure; only string literals make
// one, so raising a fixed-text variant never allocates.
class FixedText {
public:
    template <std::size_t N>
    consteval FixedText(const char (&literal)[N]) : text_(literal, N - 1) {}
    constexpr std::string_view view() const noexcept { return text_; }

private:
    std::string_view text_;
};

// The processor features the speech engine needs and this processor lacks.
struct MissingCpuFeatures {
    std::vector<std::string> names;
    std::string text() const;  // the names joined by ", "
    friend bool operator==(const MissingCpuFeatures&, const MissingCpuFeatures&) = default;
};

class BridgeError {
public:
    enum class Variant : std::uint8_t {
        InvalidArgument,
        Storage,
        Path,
        RangeNotOnCharBoundary,
        Audio,
        Stt,
        Ask,
        AskEnded,
        Network,
        Busy,
        Panicked,
        Auth,
        Sync,
        RetiredIdentity,
        SyncGated,
        Pairing,
        PairingAtLimit,
        Lock,
        SyncClosed,
        VoiceConsent,
        VoiceBusy,
        VoiceTooLong,
        VoiceKept,
        VoiceDropped,
        VoiceNeedsModel,
        VoiceMicOff,
        VoiceNoTranscriber,
        MicInUse,
        NoLocalModel,
        VoiceNoStorage,
        VoiceRefused,
        Unsupported,
        CpuUnsupported,
        Offline,
        SessionNotRenewed,
        CategoryNameInUse,
    };
    static constexpr std::size_t kVariantCount = 36;

    // One constructor per variant, named after it.
    static BridgeError invalid_argument(std::string what, std::string detail);
    static BridgeError storage(std::string text);
    static BridgeError path(std::string text);
    static BridgeError range_not_on_char_boundary(std::size_t byte);
    static BridgeError audio(std::string text);
    static BridgeError stt(std::string text);
    static BridgeError ask(std::string text);
    static BridgeError ask_ended();
    static BridgeError network(std::string text);
    static BridgeError busy(std::string text);
    static BridgeError panicked();
    static BridgeError auth(std::string text);
    static BridgeError sync(std::string text);
    static BridgeError retired_identity(std::string text);
    static BridgeError sync_gated(std::string text);
    static BridgeError pairing(FixedText word);
    static BridgeError pairing_at_limit(std::uint32_t limit);
    static BridgeError lock(FixedText word);
    static BridgeError sync_closed();
    static BridgeError voice_consent(std::string text);
    static BridgeError voice_busy(std::string text);
    static BridgeError voice_too_long(std::string text);
    static BridgeError voice_kept(FixedText reason);
    static BridgeError voice_dropped(FixedText reason);
    static BridgeError voice_needs_model(std::string text);
    static BridgeError voice_mic_off();
    static BridgeError voice_no_transcriber();
    static BridgeError mic_in_use(FixedText holder);
    static BridgeError no_local_model(FixedText state);
    static BridgeError voice_no_storage(std::string text);
    static BridgeError voice_refused(std::uint16_t status, bool bad_audio, std::string message);
    static BridgeError unsupported(std::string text);
    static BridgeError cpu_unsupported(MissingCpuFeatures missing);
    static BridgeError offline(std::string text);
    static BridgeError session_not_renewed(std::string text);
    static BridgeError category_name_in_use();

    // `InvalidArgument` naming the argument or field path `what` (in the
    // page's spelling: "id", "category.id", "timezone"), with the source's
    // text as detail.
    static BridgeError invalid(std::string_view what, std::string detail);
    static BridgeError invalid(std::string_view what, std::string_view detail);
    static BridgeError invalid(std::string_view what, const char* detail);
    static BridgeError invalid(std::string_view what, const std::error_code& source);
    static BridgeError invalid(std::string_view what, const std::filesystem::filesystem_error& source);
    static BridgeError invalid(std::string_view what, const nlohmann::json& source);

    Variant variant() const noexcept { return variant_; }
    bool is(Variant v) const noexcept { return variant_ == v; }

    // The wire kind: a constant text, never allocated.
    std::string_view kind() const noexcept;
    // The human-readable text, also sent as "message".
    std::string display() const;
    // The structural form ("AskEnded", "Busy(\"x\")",
    // "InvalidArgument { what: \"id\", detail: \"x\" }"); the sync status
    // reduces it to its words, so variant and field names are a contract.
    std::string debug() const;
    // The wire form: {"kind", "message"} and "limit" for PairingAtLimit only.
    nlohmann::json serialize() const;

    // Payload access, for callers that branch on a variant's contents.
    const std::string& what() const noexcept { return what_; }   // InvalidArgument
    const std::string& text() const noexcept { return text_; }   // texts, detail, message
    std::string_view fixed() const noexcept { return fixed_; }   // fixed-text variants
    std::uint64_t number() const noexcept { return number_; }    // byte, limit, status
    bool bad_audio() const noexcept { return bad_audio_; }       // VoiceRefused
    const MissingCpuFeatures& missing() const noexcept { return missing_; }

    friend bool operator==(const BridgeError&, const BridgeError&) = default;

private:
    explicit BridgeError(Variant v) noexcept : variant_(v) {}
    static BridgeError with_text(Variant v, std::string text);
    static BridgeError with_fixed(Variant v, FixedText text);

    Variant variant_;
    std::string what_;
    std::string text_;
    std::string_view fixed_;
    std::uint64_t number_ = 0;
    bool bad_audio_ = false;
    MissingCpuFeatures missing_;
};

// The value with which a command's reply is rejected: the wire form as JSON
// text, or, should writing it fail, the writer's description as a JSON string.
std::string to_invoke_error(const BridgeError& error);

}  // namespace quorvane::error
