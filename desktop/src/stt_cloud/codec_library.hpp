// The Opus and Ogg functions the cloud transcription's encoder calls, found
// in the system's libraries the first time a take is encoded rather than
// when the program starts.
#pragma once

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <optional>
#include <string>

namespace quorvane::stt_cloud {

struct OpusLibrary {
    decltype(&::opus_encoder_create) encoder_create = nullptr;
    decltype(&::opus_encoder_destroy) encoder_destroy = nullptr;
    decltype(&::opus_encoder_ctl) encoder_ctl = nullptr;
    decltype(&::opus_encode_float) encode_float = nullptr;
};

struct OggLibrary {
    decltype(&::ogg_stream_init) stream_init = nullptr;
    decltype(&::ogg_stream_clear) stream_clear = nullptr;
    decltype(&::ogg_stream_packetin) stream_packetin = nullptr;
    decltype(&::ogg_stream_flush) stream_flush = nullptr;
    decltype(&::ogg_stream_check) stream_check = nullptr;
};

// The libraries by those names with every function above, or why not.
std::optional<OpusLibrary> open_opus_library(const char* name, std::string& why);
std::optional<OggLibrary> open_ogg_library(const char* name, std::string& why);

// The system's libraries, opened once per process; null when they cannot
// be, with the reason in `why` when given.
const OpusLibrary* opus_library(std::string* why = nullptr);
const OggLibrary* ogg_library(std::string* why = nullptr);

}  // namespace quorvane::stt_cloud
