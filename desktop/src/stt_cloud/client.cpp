/*
 * Sends one recording to the cloud transcription service and turns the reply into a transcript or
 * an error. transcribe_encoded_by checks consent and bearer, encodes the samples, builds a
 * multipart form and posts it, with one more post if a 401 reply leads to a renewed bearer. The
 * final reply is then sorted in a fixed order: bad audio, errors with their own message, text to
 * read, and last a plain refusal. No state is kept between calls; the transport and the renew and
 * proof functions come from the caller.
 */
#include "stt_cloud/client.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "net/rate_limit.hpp"
#include "quorvane_stt/cloud.hpp"
#include "stt_cloud/multipart.hpp"
#include "stt_cloud/opus.hpp"
#include "stt_cloud/wav.hpp"

namespace quorvane::stt_cloud {

namespace {

using error::BridgeError;
using quorvane_support::fail;

constexpr const char* kSessionExpired =
    "your session expired — sign in again to keep transcribing in the cloud";

struct Encoded {
    std::string bytes;
    std::string file_name;
    std::string content_type;
};

quorvane_support::Result<Encoded, BridgeError> encode_for_upload(std::span<const float> samples,
                                                                 const Encoder& encode) {
    auto ogg = encode(samples);
    if (ogg && ogg->size() <= kMostUploadBytes)
        return Encoded{std::move(*ogg), "audio.ogg", "audio/ogg"};
    const bool failed = !ogg;
    diag::warn(
        "voice", "upload_encode_failed",
        {{"why", diag::Value::word(failed ? diag::Word("encode_failed") : diag::Word("too_big"))}});
    // WAV is the fallback both when encoding fails and when the Ogg file is too large, but only up
    // to kMostWavSamples; above that the call fails with the encoder's error or the size as the
    // reason.
    if (samples.size() > kMostWavSamples) {
        const std::string why =
            failed ? ogg.error() : std::to_string(ogg->size()) + " bytes won't go in one upload";
        return fail(BridgeError::stt("the recording could not be prepared to send: " + why));
    }
    return Encoded{wav_16k_mono(samples), "audio.wav", "audio/wav"};
}

std::string stt_url(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/v1/stt";
}

// A post that got no reply: offline only when the service was not reached.
BridgeError unsent(const PostFailure& failure) {
    return failure.offline ? BridgeError::offline(failure.text) : BridgeError::network(failure.text);
}

}  // namespace

quorvane_support::Result<void, BridgeError> precheck(Consent consent,
                                                     const std::optional<std::string>& bearer) {
    // Consent comes before the bearer, so someone who has not agreed is asked for that and not
    // told to sign in.
    if (consent != Consent::Allowed)
        return fail(
            BridgeError::voice_consent("cloud transcription needs your permission to send audio — "
                                       "turn it on in Settings ▸ Voice & AI"));
    if (!bearer)
        return fail(BridgeError::auth(
            "sign in to transcribe in the cloud — on-device transcription needs no account"));
    return {};
}

bool says_bad_audio(std::string_view body) {
    // With exceptions off, a body that is not JSON gives a value that is no object, and the answer
    // is false. The contains test has to come before the lookup, as reading a missing key of a
    // const object is undefined.
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    return doc.is_object() && doc.contains("code") && doc["code"] == "bad_audio";
}

BridgeError refused(std::uint16_t status, bool bad_audio) {
    return BridgeError::voice_refused(
        status, bad_audio, "cloud transcription was refused (" + std::to_string(status) + ")");
}

std::optional<BridgeError> actionable(std::uint16_t status,
                                      std::optional<std::uint64_t> retry_after,
                                      std::string_view body, std::uint32_t limit_seconds) {
    // A value of 4294967296 or more is dropped and handled as if none was sent; 4294967295 still
    // counts.
    if (retry_after && *retry_after >= (std::uint64_t{1} << 32)) retry_after.reset();
    const auto limit = net::upstream_rate_limit(status, body, retry_after);
    using Kind = net::UpstreamRateLimit::Kind;
    if (limit.kind == Kind::Wait)
        return BridgeError::voice_busy("the transcription service is busy — try again in " +
                                       std::to_string(limit.wait_seconds) + " s");
    if (limit.kind == Kind::NoUsableWait)
        return BridgeError::voice_busy("the transcription service is busy — try again shortly");
    switch (status) {
        case 401:
            return BridgeError::auth(kSessionExpired);
        case 403:
            return BridgeError::auth(
                "the server would not accept this device for cloud transcription — on-device "
                "transcription still works");
        case 413:
            return BridgeError::voice_too_long(
                "the server would not take that recording — cloud transcription takes up to " +
                std::to_string(limit_seconds) +
                " seconds here, and on-device transcription has no limit");
        default:
            return std::nullopt;
    }
}

quorvane_support::Result<speech::TranscriptDto, BridgeError> transcribe_cloud(
    CloudTransport& transport, const CloudUpload& upload) {
    return transcribe_encoded_by(transport, upload, opus::ogg_opus_16k_mono);
}

quorvane_support::Result<speech::TranscriptDto, BridgeError> transcribe_encoded_by(
    CloudTransport& transport, const CloudUpload& upload, const Encoder& encode) {
    QV_TRY_VOID(precheck(upload.consent, upload.bearer));
    // The smaller limit is the one named in the 413 message.
    const std::uint32_t limit = std::min(upload.cloud_limit_seconds, kServiceLimitSeconds);
    const auto hints = quorvane_stt::CloudHints::from_settings(
        upload.vocabulary, upload.language.value_or(""),
        static_cast<double>(upload.samples.size()) / 16000.0);

    auto encoded = QV_TRY(encode_for_upload(upload.samples, encode));
    const auto audio = std::span(reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()),
                                 encoded.bytes.size());
    auto request = quorvane_stt::CloudRequest::build(audio, encoded.file_name, hints);
    request.file_content_type = encoded.content_type;
    const Multipart form = multipart(request, kBoundary);
    // The form is finished by now, so the encoded bytes are freed before the post; audio must not
    // be used after this.
    encoded.bytes.clear();
    encoded.bytes.shrink_to_fit();

    // The post points at form.body, so the form has to stay alive and unchanged through both
    // posts.
    PostRequest post{stt_url(upload.base), *upload.bearer,    upload.recording_id,
                     &form.body,           form.content_type, {}};
    if (upload.proof) post.proof = upload.proof(form.body);
    auto reply = transport.post(post);
    if (!reply) return fail(unsent(reply.error()));

    // Tried once only. If renew gives neither an error nor a new bearer, the 401 reply goes on to
    // the checks below.
    if (reply->status == 401 && upload.renew) {
        auto renewal = upload.renew(post.bearer);
        if (auto* error = std::get_if<BridgeError>(&renewal)) return fail(std::move(*error));
        if (auto* renewed = std::get_if<Renewed>(&renewal)) {
            post.bearer = renewed->bearer;
            // The proof is made anew over the same body rather than sent a second time.
            post.proof = upload.proof ? upload.proof(form.body) : std::nullopt;
            reply = transport.post(post);
            if (!reply) return fail(unsent(reply.error()));
        }
    }

    const std::uint16_t status = reply->status;
    // Comes first, so that a 413 whose body says bad_audio becomes a refusal and not a message
    // about length.
    if (status >= 400 && status <= 499 && says_bad_audio(reply->body))
        return fail(refused(status, true));
    if (auto error = actionable(status, reply->retry_after, reply->body, limit))
        return fail(std::move(*error));
    // A 200 or a 500 that gets this far goes to read_reply, which is given the status; a 404 falls
    // through to the refusal.
    if (status < 400 || status >= 500) {
        auto read = quorvane_stt::read_reply(status, reply->body, hints);
        if (!read) return fail(BridgeError::stt("cloud transcription: " + read.error().display()));
        speech::TranscriptDto dto;
        dto.text = std::move(read->text);
        // The language that was sent as a hint, not one found in the reply.
        dto.language = hints.language;
        dto.model = "cloud";
        return dto;
    }
    return fail(refused(status, false));
}

}  // namespace quorvane::stt_cloud
