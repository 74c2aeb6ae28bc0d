/*
 * Checks the two upload encodings byte by byte: the WAV header with its sample conversion, and the
 * Ogg Opus stream with its page layout, granule positions and end marker. Opus streams made from a
 * synthetic tone are taken apart again with libogg, so the assertions look at what a reader would
 * see. The encoder's look-ahead is read back from the stream header, since the expected packet
 * counts and final positions depend on it. The last test hands whole files to the command-line
 * Opus tools and is skipped where they are not installed.
 */
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "stt_cloud/opus.hpp"
#include "stt_cloud/wav.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::stt_cloud {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

// Reads a little-endian value, starting from its highest byte at `at + 3`. The cast to unsigned
// char keeps bytes of 0x80 and above from being sign-extended over the bits already gathered.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Speech-like test audio: a tone that comes and goes.
std::vector<float> tone(std::size_t n) {
    std::vector<float> out(n);
    // The level changes every 4000 samples, a quarter of a second at 16 kHz: the first block peaks
    // at 0.06, the next at 0.3, and so on.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.11f) * (((i / 4000) % 2) ? 1.0f : 0.2f);
    return out;
}

// What a reader of the stream sees, page by page.
struct Page {
    // Packets that end on this page; one that continues on the next page is counted there.
    int packets_completed = 0;
    std::int64_t granule = 0;
    bool bos = false, eos = false;
    long serial = 0;
};
struct Parsed {
    std::vector<Page> pages;
    std::vector<std::string> packets;
};

// Feeds the whole stream to libogg at once, then pulls out pages and, from each page, the packets
// it completes.
Parsed parse(const std::string& stream) {
    Parsed out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The buffer belongs to `sync`; the bytes copied in do not count until ogg_sync_wrote reports
    // them.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
    std::copy(stream.begin(), stream.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
    ogg_stream_state os;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            // The stream state takes the first page's serial number, because libogg refuses pages
            // that carry a different one.
            ogg_stream_init(&os, ogg_page_serialno(&page));
            started = true;
        }
        out.pages.push_back({ogg_page_packets(&page), ogg_page_granulepos(&page),
                             ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0,
                             static_cast<long>(ogg_page_serialno(&page))});
        ogg_stream_pagein(&os, &page);
        ogg_packet p;
        // The packet's bytes stay in libogg's memory, so they are copied into a string before the
        // next page is fed in.
        while (ogg_stream_packetout(&os, &p) == 1)
            out.packets.emplace_back(reinterpret_cast<const char*>(p.packet),
                                     static_cast<std::size_t>(p.bytes));
    }
    if (started) ogg_stream_clear(&os);
    ogg_sync_clear(&sync);
    return out;
}

// Bytes 10 and 11 of the head packet hold the pre-skip, little-endian and counted at 48 kHz.
// Dividing by 3 gives 16 kHz samples: a pre-skip of 312 would be a look-ahead of 104.
int lookahead_of(const Parsed& parsed) {
    const std::string& head = parsed.packets.at(0);
    return (static_cast<unsigned char>(head[10]) | (static_cast<unsigned char>(head[11]) << 8)) / 3;
}

TEST(Wav, header_and_sample_conversion) {
    const std::string empty = wav_16k_mono({});
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so a header without samples says 44 - 8 =
    // 36.
    EXPECT_EQ(u32_at(empty, 4), 36u);
    EXPECT_EQ(empty.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(empty, 24), 16000u);
    EXPECT_EQ(u32_at(empty, 28), 32000u);
    EXPECT_EQ(u32_at(empty, 40), 0u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples{0.5f, -0.5f, 1.5f, -1.5f, nan, 0.0f};
    // 0.5 scales to 16383.5 and rounds away from zero to 16384. Values beyond full scale clamp to
    // 32767 on either side, so -32768 does not appear, and not-a-number becomes silence.
    const std::vector<std::int16_t> expected{16384, -16384, 32767, -32767, 0, 0};
    const std::string wav = wav_16k_mono(samples);
    ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
    EXPECT_EQ(u32_at(wav, 4), 36u + 12u);
    EXPECT_EQ(u32_at(wav, 40), 12u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto lo = static_cast<unsigned char>(wav[44 + 2 * i]);
        const auto hi = static_cast<unsigned char>(wav[45 + 2 * i]);
        EXPECT_EQ(static_cast<std::int16_t>(lo | (hi << 8)), expected[i]) << i;
    }
}

// A 20 ms frame is 320 samples, so 16,000 samples fill exactly 50 frames; the look-ahead still has
// to be flushed out, which takes a 51st.
TEST(OggOpus, one_second_has_51_packets_and_closes_pages_after_50_and_51) {
    auto stream = opus::ogg_opus_16k_mono(tone(16'000));
    ASSERT_TRUE(stream) << stream.error();
    const Parsed parsed = parse(*stream);
    const int lookahead = lookahead_of(parsed);
    // A look-ahead between 1 and 320 samples needs exactly one more frame; outside that range the
    // counts below would not hold.
    ASSERT_GE(lookahead, 1);
    ASSERT_LE(lookahead, 320);

    ASSERT_EQ(parsed.packets.size(), 2u + 51u);
    const std::string& head = parsed.packets[0];
    ASSERT_EQ(head.size(), 19u);
    EXPECT_EQ(head.substr(0, 8), "OpusHead");
    EXPECT_EQ(head[8], 1);
    EXPECT_EQ(head[9], 1);
    EXPECT_EQ(u32_at(head, 12), 16000u);
    EXPECT_EQ(head.substr(16), std::string(3, '\0'));
    // The length is given because the text contains zero bytes: 8 for the magic, 4 for the vendor
    // length, 8 for the vendor and 4 for a comment count of zero.
    EXPECT_EQ(parsed.packets[1], std::string("OpusTags\x08\0\0\0Quorvane\0\0\0\0", 24));

    ASSERT_EQ(parsed.pages.size(), 4u);
    EXPECT_TRUE(parsed.pages[0].bos);
    for (const Page& p : parsed.pages) EXPECT_EQ(p.serial, 1);
    EXPECT_EQ(parsed.pages[0].packets_completed, 1);
    EXPECT_EQ(parsed.pages[1].packets_completed, 1);
    EXPECT_EQ(parsed.pages[1].granule, 0);
    EXPECT_EQ(parsed.pages[2].packets_completed, 50);
    // Granule positions count 48 kHz samples, so each 320-sample frame adds 960.
    EXPECT_EQ(parsed.pages[2].granule, 960 * 50);
    EXPECT_FALSE(parsed.pages[2].eos);
    EXPECT_EQ(parsed.pages[3].packets_completed, 1);
    EXPECT_TRUE(parsed.pages[3].eos);
    // The last position stops where the real audio ends, not at the frame boundary of 51 * 960 =
    // 48,960, which tells a decoder to drop the padding.
    EXPECT_EQ(parsed.pages[3].granule, 3 * (16'000 + lookahead));
}

TEST(OggOpus, when_the_audio_and_look_ahead_fill_50_frames_the_50th_packet_ends_the_stream) {
    // A short throwaway recording yields the look-ahead, which is then taken off one second so
    // that audio and look-ahead together make exactly 16,000 samples, or 50 full frames.
    const int lookahead = lookahead_of(parse(*opus::ogg_opus_16k_mono(tone(320))));
    auto stream = opus::ogg_opus_16k_mono(tone(static_cast<std::size_t>(16'000 - lookahead)));
    ASSERT_TRUE(stream);
    const Parsed parsed = parse(*stream);
    ASSERT_EQ(parsed.packets.size(), 2u + 50u);
    ASSERT_EQ(parsed.pages.size(), 3u);
    EXPECT_TRUE(parsed.pages[2].eos);
    EXPECT_EQ(parsed.pages[2].granule, 48'000);
}

TEST(OggOpus, an_empty_recording_is_refused) {
    auto stream = opus::ogg_opus_16k_mono({});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), "there is nothing to encode");
}

// The reference tools of the codec read every stream we send.
TEST(OggOpus, streams_decode_with_the_reference_tools) {
    if (std::system("command -v opusdec >/dev/null && command -v opusinfo >/dev/null") != 0)
        GTEST_SKIP() << "opus-tools is not installed";
    TempFolder tmp;
    // The lengths cover a single sample, whole frames, and several pages ending in a partly filled
    // frame.
    for (std::size_t n : {1u, 16'000u, 16'000u * 7 + 123u}) {
        auto stream = opus::ogg_opus_16k_mono(tone(n));
        ASSERT_TRUE(stream);
        const fs::path file = tmp.path() / ("take-" + std::to_string(n) + ".opus");
        write_file(file, *stream);
        const std::string quoted = "'" + file.string() + "'";
        EXPECT_EQ(std::system(("opusinfo " + quoted + " >/dev/null 2>&1").c_str()), 0) << n;
        EXPECT_EQ(std::system(
                      ("opusdec --quiet " + quoted + " '" + (tmp.path() / "out.wav").string() + "'")
                          .c_str()),
                  0)
            << n;
    }
}

}  // namespace
}  // namespace quorvane::stt_cloud
