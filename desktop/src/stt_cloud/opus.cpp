/*
 * Encodes 16 kHz mono samples into an Ogg Opus stream held in a string. The encoder is created and
 * configured first, because the first header needs its look-ahead; then come the two header pages
 * and the audio, one 320-sample frame at a time, each packet passed to OggPages with its granule
 * position. A step that fails returns its error text and the partial output is dropped.
 */
#include "stt_cloud/opus.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "stt_cloud/codec_library.hpp"
#include "stt_cloud/ogg_pages.hpp"

namespace quorvane::stt_cloud::opus {

namespace {

using quorvane_support::fail;

constexpr int kRate = 16000;
constexpr std::size_t kFrame = 320;  // 20 ms
constexpr std::int64_t kPacketsPerPage = 50;
constexpr std::string_view kVendor = "Quorvane";

// Appends the low `bytes` bytes of `v`, least significant first: 16000 in four bytes becomes 80 3e
// 00 00.
void put_le(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

// After the magic come the version and the channel count, both 1. The look-ahead counts 16 kHz
// samples, so it is tripled: 104 is written as 312.
std::vector<unsigned char> identification(int lookahead) {
    std::vector<unsigned char> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
    put_le(head, static_cast<std::uint64_t>(3 * lookahead), 2);  // pre-skip at 48 kHz
    put_le(head, kRate, 4);
    put_le(head, 0, 2);  // output gain
    head.push_back(0);   // mapping family: mono
    return head;
}

std::vector<unsigned char> comments() {
    std::vector<unsigned char> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    put_le(tags, kVendor.size(), 4);
    tags.insert(tags.end(), kVendor.begin(), kVendor.end());
    put_le(tags, 0, 4);
    return tags;
}

// Frees the encoder on every early return; `raw` stays null until creation succeeds.
struct Encoder {
    const OpusLibrary& opus;
    OpusEncoder* raw = nullptr;
    ~Encoder() {
        if (raw) opus.encoder_destroy(raw);
    }
};

}  // namespace

quorvane_support::Result<std::string, std::string> ogg_opus_16k_mono(
    std::span<const float> samples) {
    if (samples.empty()) return fail(std::string("there is nothing to encode"));
    std::string why;
    const OpusLibrary* opus = opus_library(&why);
    if (!opus) return fail("the Opus encoder could not be opened: " + why);
    Encoder encoder{*opus};
    int error = 0;
    encoder.raw = opus->encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!encoder.raw || error != 0)
        return fail("opus_encoder_create said " + std::to_string(error));

    const std::array<std::pair<int, int>, 3> settings{{
        {OPUS_SET_BITRATE_REQUEST, 32000},
        {OPUS_SET_VBR_CONSTRAINT_REQUEST, 1},
        {OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE},
    }};
    for (const auto& [request, value] : settings)
        if (const int said = opus->encoder_ctl(encoder.raw, request, value); said != 0)
            return fail("opus_encoder_ctl(" + std::to_string(request) + ") said " +
                        std::to_string(said));
    opus_int32 lookahead = 0;
    if (const int said = opus->encoder_ctl(encoder.raw, OPUS_GET_LOOKAHEAD(&lookahead)); said != 0)
        return fail("the lookahead request said " + std::to_string(said));
    // A negative value would turn into a huge one in the cast to size_t below.
    if (lookahead < 0) return fail("a lookahead of " + std::to_string(lookahead));

    std::string out;
    // 32 kbit/s is 4000 bytes a second, and a third of 16,000 samples is 5333, which leaves room
    // for the page headers.
    out.reserve(samples.size() / 3);
    OggPages pages(1, out);
    QV_TRY_VOID(pages.packet(identification(lookahead), 0, true));
    QV_TRY_VOID(pages.packet(comments(), 0, true));

    // The look-ahead is encoded as trailing silence, so the last packet
    // carries the end of the audio.
    const std::size_t total = samples.size() + static_cast<std::size_t>(lookahead);
    // Rounded up: 16,000 samples and a look-ahead of 104 make 16,104, which takes 51 packets.
    const auto packets = static_cast<std::int64_t>((total + kFrame - 1) / kFrame);
    std::array<float, kFrame> frame{};
    std::array<unsigned char, 4000> packet{};
    for (std::int64_t m = 1; m <= packets; ++m) {
        // Clearing first pads a short frame with silence and leaves a frame that starts past the
        // samples wholly silent.
        frame.fill(0.0f);
        const std::size_t from = static_cast<std::size_t>(m - 1) * kFrame;
        if (from < samples.size()) {
            const std::size_t count = std::min(kFrame, samples.size() - from);
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(from), count, frame.begin());
        }
        const opus_int32 bytes =
            opus->encode_float(encoder.raw, frame.data(), static_cast<int>(kFrame), packet.data(),
                              static_cast<opus_int32>(packet.size()));
        if (bytes < 0) return fail("opus_encode_float said " + std::to_string(bytes));
        const bool last = m == packets;
        // Granule positions count 48 kHz samples, so a full frame adds 960. The last uses the true
        // total instead: 16,104 samples end at 48,312, not at 51 × 960 = 48,960, so a decoder can
        // drop the padding.
        const std::int64_t granule = last ? 3 * static_cast<std::int64_t>(total) : 960 * m;
        QV_TRY_VOID(pages.packet(std::span(packet.data(), static_cast<std::size_t>(bytes)), granule,
                                 m % kPacketsPerPage == 0, last));
    }
    return out;
}

}  // namespace quorvane::stt_cloud::opus
