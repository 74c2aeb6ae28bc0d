/*
 * Pins the band edges and the empty cases of the voice cells through plain calls with no shared
 * state. Values on an edge and just below it show which band owns the edge, and whole vectors are
 * compared, so the order of the cells counts too.
 */
#include "telemetry/voice_cells.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane::telemetry;
using quorvane::error::BridgeError;
using namespace std::chrono_literals;

TEST(VoiceCells, capture_cells_band_the_duration_and_name_the_source) {
    EXPECT_TRUE(capture_cells(SttSource::Phone, false, 5).empty());
    EXPECT_TRUE(capture_cells(std::nullopt, true, 5).empty());
    struct Case {
        double seconds;
        const char* bucket;
    };
    // 10 and 120 open the band above them, while 9.99 and 119.9 stay below.
    for (const Case c : {Case{9.99, "lt10s"}, Case{10, "10_30s"}, Case{119.9, "30_120s"},
                         Case{120, "gt120s"}, Case{std::nan(""), "gt120s"}}) {
        EXPECT_EQ(capture_cells(SttSource::Shortcut, true, c.seconds),
                  (std::vector<Cell>{Cell::of("stt_duration", c.bucket),
                                     Cell::of("stt_source", "shortcut")}))
            << c.seconds;
    }
    EXPECT_EQ(parse_stt_source("phone"), SttSource::Phone);
    EXPECT_EQ(parse_stt_source("Phone"), std::nullopt);
    EXPECT_EQ(parse_stt_source(std::nullopt), std::nullopt);
}

TEST(VoiceCells, transcription_cells_band_the_ratio_or_count_the_failure) {
    EXPECT_TRUE(transcription_cells(1s, nullptr, 0).empty());
    struct Case {
        std::chrono::milliseconds elapsed;
        const char* bucket;
    };
    // Over 10 s of audio, 5000 ms is a ratio of exactly 0.5 and opens the next band; 19999 ms is
    // 1.9999 and stays under 2.
    for (const Case c : {Case{4999ms, "lt0_5"}, Case{5000ms, "0_5_1"}, Case{19999ms, "1_2"},
                         Case{20000ms, "gt2"}}) {
        EXPECT_EQ(transcription_cells(c.elapsed, nullptr, 10),
                  std::vector<Cell>{Cell::of("stt_latency_rtf", c.bucket)});
    }
    const BridgeError network = BridgeError::network("down");
    const BridgeError storage = BridgeError::storage("disk");
    // Without the failure, 1 s over 10 s would have counted as "lt0_5"; the failure takes its
    // place.
    EXPECT_EQ(transcription_cells(1s, &network, 10),
              std::vector<Cell>{Cell::of("stt_failure", "transcribe_error")});
    EXPECT_TRUE(transcription_cells(1s, &storage, 10).empty());
}
