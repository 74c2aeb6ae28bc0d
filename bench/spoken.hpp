// Speech for the benchmarks: espeak-ng says a few errands, resampled to the
// 16 kHz mono the speech engines take, and fitted to a length: cut or padded
// with silence, or said again and again until it fills the take.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resample/sample_formats.hpp"
#include "resample/streaming_resampler.hpp"

namespace quorvane::bench {

enum class Fill { Silence, Speech };

// Empty when espeak-ng gave nothing.
inline std::vector<float> spoken_take(const std::filesystem::path& folder, double seconds,
                                      Fill fill) {
    const std::filesystem::path wav = folder / "take.wav";
    const std::string line = "espeak-ng -s 150 -w '" + wav.string() +
                             "' 'Remember to water the plants on the balcony before Friday, then "
                             "call the dentist about the "
                             "appointment next week, and buy stamps, bread and coffee on the way "
                             "home from the station.'";
    if (std::system(line.c_str()) != 0) return {};
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) return {};
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    const auto data = bytes.find("data");
    if (data == std::string::npos) return {};
    std::vector<std::int16_t> pcm((bytes.size() - data - 8) / 2);
    std::memcpy(pcm.data(), bytes.data() + data + 8, pcm.size() * 2);
    const auto floats = resample::from_i16(pcm);
    std::vector<float> said;
    resample::StreamingResampler resampler(rate);
    resampler.push(floats, said);
    resampler.finish(said);
    if (said.empty()) return {};
    const auto wanted = static_cast<std::size_t>(seconds * 16'000);
    std::vector<float> out;
    if (fill == Fill::Speech)
        while (out.size() < wanted) out.insert(out.end(), said.begin(), said.end());
    else
        out = said;
    out.resize(wanted, 0.0F);
    return out;
}

}  // namespace quorvane::bench
