// The steps of one voice-note transcription that read and change the take's
// row: the decode-start count that survives a crash mid-decode, the refusal
// back-off, the bad-audio attempts, the transcript, and a long blank take
// waiting for another model. Every change goes through `VoiceSpool::update`,
// so a change another command made in between is never overwritten.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "speech/transcript_dto.hpp"
#include "stt/worker_parts.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::stt {

using NoteResult = quorvane_support::Result<speech::TranscriptDto, error::BridgeError>;

// The wait before the next upload after `refusals` earlier refusals.
std::int64_t refusal_back_off_ms(std::uint32_t refusals);

struct DecodeStart {
    bool go = false;           // false: the take was set aside instead
    std::uint32_t before = 0;  // "decodeStarts" before this decode
};
// Counts a decode start, or sets the take aside after three that never ended.
DecodeStart decode_row(voice_spool::VoiceSpool& spool, const voice_spool::Row& row);

// After a decode: a failure before the engine was ready does not count; one
// after it sets the take aside on its third start.
NoteResult after_decode(voice_spool::VoiceSpool& spool, const std::string& id, std::uint32_t before,
                        DecodeResult decoded);

struct UploadTask {
    std::shared_ptr<auth::AuthState> account;
    std::string base;
    std::string id;
    std::vector<float> samples;
    std::string vocabulary;
    std::optional<std::string> language;
    std::string bearer;
    std::uint64_t epoch = 0;
    voice_spool::StopFlag stop;
};
// Blocking: the upload with its device proof and one renewal.
NoteResult upload_row(const UploadTask& task);

// After an upload: a take moved to the device meanwhile drops the result;
// refusals back off, bad audio counts towards setting the take aside.
NoteResult after_upload(voice_spool::VoiceSpool& spool, const voice_spool::Row& before,
                        NoteResult result, std::int64_t started_ms);

// Stores a transcript on its take, or keeps a long blank take for another
// model, or removes a short blank one.
NoteResult heard(voice_spool::VoiceSpool& spool, const std::string& id,
                 speech::TranscriptDto transcript, bool question, bool notebook_reset,
                 double seconds);

}  // namespace quorvane::stt
