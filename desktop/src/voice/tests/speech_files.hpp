// Speech made at test time: espeak-ng says a sentence and sox turns it into
// the rates, channel counts and formats microphones deliver. Made once per
// test program in a folder of its own.
#pragma once

#include <filesystem>
#include <string>

namespace quorvane::voice::testing {

struct SpeechFiles {
    std::filesystem::path folder;
    std::filesystem::path stereo_44k_s16;  // 44.1 kHz stereo s16, the whole sentence
    std::filesystem::path mono_48k_f32;    // 48 kHz mono f32
    std::filesystem::path mono_8k_u8;      // 8 kHz mono u8
    std::filesystem::path half_second;     // 0.5 s from the first sound, 48 kHz mono s16
    std::filesystem::path mono_48k_s24;    // a format the capture refuses
    std::filesystem::path quiet_noise;     // 10 s of noise below the voice threshold
    std::string error;                     // why they could not be made
};

// The files, made on first use; `error` is set when a tool failed.
const SpeechFiles& speech_files();

}  // namespace quorvane::voice::testing
