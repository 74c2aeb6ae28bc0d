// One recording sent to the service's "/v1/stt" and its reply turned into a
// transcript or a user-facing error. Blocking; runs on the blocking pool.
// The body is built whole before the first post and kept for a second post
// after a renewal; each post carries a device proof made over that exact
// body when the device is bound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "speech/transcript_dto.hpp"
#include "stt_cloud/transport.hpp"

namespace quorvane::stt_cloud {

enum class Consent { Allowed, Declined, Unknown };

// The device-proof header value for a post of `body`; none when the device
// is not bound or the proof cannot be made.
using ProofMaker = std::function<std::optional<std::string>(std::string_view body)>;

struct Renewed {
    std::string bearer;
};
// The session changed since the upload began: the refusal stands.
struct SessionMoved {};
using RenewOutcome = std::variant<Renewed, SessionMoved, error::BridgeError>;
using Renewer = std::function<RenewOutcome(const std::string& stale_bearer)>;

struct CloudUpload {
    std::string recording_id;
    std::string base;
    std::span<const float> samples;  // 16 kHz mono; outlives the call
    std::string vocabulary;
    std::optional<std::string> language;
    std::optional<std::string> bearer;
    ProofMaker proof;  // empty: no proof is sent
    Renewer renew;     // empty: a 401 is not renewed
    std::uint32_t cloud_limit_seconds = 3600;
    Consent consent = Consent::Unknown;
};

using Encoder =
    std::function<quorvane_support::Result<std::string, std::string>(std::span<const float>)>;

quorvane_support::Result<void, error::BridgeError> precheck(
    Consent consent, const std::optional<std::string>& bearer);

quorvane_support::Result<speech::TranscriptDto, error::BridgeError> transcribe_cloud(
    CloudTransport& transport, const CloudUpload& upload);
quorvane_support::Result<speech::TranscriptDto, error::BridgeError> transcribe_encoded_by(
    CloudTransport& transport, const CloudUpload& upload, const Encoder& encode);

// The error a status tells the user about directly (a busy upstream, an
// expired session, a refused device, a too long recording), if any.
std::optional<error::BridgeError> actionable(std::uint16_t status,
                                             std::optional<std::uint64_t> retry_after,
                                             std::string_view body, std::uint32_t limit_seconds);
error::BridgeError refused(std::uint16_t status, bool bad_audio);
bool says_bad_audio(std::string_view body);

// The ceiling of an upload's audio, in bytes, and of its WAV form in samples.
inline constexpr std::size_t kMostUploadBytes = 20'969'472;
inline constexpr std::size_t kMostWavSamples = 10'484'714;
inline constexpr std::uint32_t kServiceLimitSeconds = 4765;

}  // namespace quorvane::stt_cloud
