#include "voice/pulse_source.hpp"

#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"
#include "voice/capture.hpp"
#include "voice/tests/private_pulse.hpp"
#include "voice/tests/speech_files.hpp"
#include "voice_spool/voice_measure.hpp"

namespace quorvane::voice {
namespace {

using namespace std::chrono_literals;
using testing::PrivatePulse;
using testing::speech_files;

constexpr const char* kId = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";

class RealSource : public ::testing::Test {
protected:
    quorvane_support::Result<OpenedCapture, error::BridgeError> open(const std::string& server) {
        voice_spool::Row row;
        row.id = kId;
        auto file = spool.begin(row, false);
        EXPECT_TRUE(file);
        return open_capture(app, pulse_audio_source(server), std::move(*file), Take{kId, spool, nullptr}, false, 0);
    }

    // Whether the level events report `seconds` of audio written within `limit`.
    bool written_reaches(double seconds, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const auto levels = events.named("voice:level");
            if (!levels.empty() && levels.back().payload()["seconds"].get<double>() >= seconds) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    ::quorvane::testing::TempFolder temp;
    voice_spool::VoiceSpool spool{temp.path() / "voice-spool"};
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::AppHandle app{platform, states, events, {}};
};

TEST_F(RealSource, speech_played_into_a_null_sink_is_recorded_from_its_monitor) {
    ASSERT_EQ(speech_files().error, "");
    PrivatePulse pulse({"module-null-sink sink_name=qv", "module-sine-source"});
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    ASSERT_TRUE(pulse.run({"pactl", "set-default-source", "qv.monitor"})) << pulse.log();

    auto opened = open(pulse.server());
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(opened->device_name, "Monitor of Null Output");
    EXPECT_GT(opened->rate, 0u);
    // The monitor starts delivering some time after the stream opens; the
    // speech starts once audio flows and the take runs for 3 s of it.
    ASSERT_TRUE(written_reaches(0.02, 10s)) << pulse.log();
    // A short latency: the null sink renders in blocks of its client's
    // latency, and paplay's default would hand the monitor bursts of ~2 s.
    const pid_t player =
        pulse.spawn({"paplay", "--latency-msec=20", "--device=qv", speech_files().stereo_44k_s16.string()});
    ASSERT_GT(player, 0);
    ASSERT_TRUE(written_reaches(3.0, 15s)) << pulse.log();
    opened->session.commands.send(Cmd::Stop);
    const auto finished = opened->session.finished.recv();
    opened->session.thread.join();
    int status = 0;
    ::waitpid(player, &status, 0);

    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->failed) << pulse.log();
    EXPECT_EQ(finished->outcome, TakeOutcome::KeptAudio);
    // The stop comes within a cycle of 3 s written; the server may hand over
    // a little more in its last block.
    EXPECT_GE(finished->seconds, 3.0);
    EXPECT_LT(finished->seconds, 3.6);
    const auto samples = spool.read_samples(kId);
    ASSERT_TRUE(samples);
    voice_spool::VoiceMeasure voiced;
    voiced.add(*samples);
    EXPECT_GE(voiced.voiced_ms(), 1000u);
    EXPECT_FALSE(events.named("voice:level").empty());
}

TEST_F(RealSource, a_server_that_dies_or_a_source_that_vanishes_mid_take_is_a_lost_device) {
    struct Case {
        const char* what;
        std::function<void(PrivatePulse&)> lose;
    };
    const Case cases[] = {
        {"the server is killed", [](PrivatePulse& p) { p.kill_server(); }},
        {"the source is unloaded",
         [](PrivatePulse& p) { ASSERT_TRUE(p.run({"pactl", "unload-module", "module-sine-source"})) << p.log(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        PrivatePulse pulse({"module-sine-source"});
        ASSERT_TRUE(pulse.ready()) << pulse.log();
        auto opened = open(pulse.server());
        ASSERT_TRUE(opened) << opened.error().display();
        EXPECT_EQ(opened->device_name, "Sine source at 440 Hz");
        // A loud tone for over a second: the take is kept though the device goes.
        ASSERT_TRUE(written_reaches(1.2, 10s)) << pulse.log();
        c.lose(pulse);
        // The take must notice by itself: no stop is ever sent. The wait is
        // only a bound on a hang, so a loaded machine cannot fail it.
        std::optional<Finished> finished;
        const auto got =
            opened->session.finished.recv_until(std::chrono::steady_clock::now() + 60s, finished);
        ASSERT_EQ(got, offload::Channel<Finished>::Status::Received) << "the take never noticed its device went";
        opened->session.thread.join();
        EXPECT_TRUE(finished->failed);
        EXPECT_TRUE(finished->device_lost);
        EXPECT_EQ(events.named("voice:error").size(), 1u);
        EXPECT_EQ(finished->outcome, TakeOutcome::KeptAudio);
        EXPECT_TRUE(spool.row(kId));
        ASSERT_TRUE(spool.remove(kId));
    }
}

TEST_F(RealSource, no_source_or_no_server_is_no_input_device) {
    PrivatePulse pulse({});
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    for (const std::string& server : {pulse.server(), "unix:" + (temp.path() / "none.sock").string()}) {
        SCOPED_TRACE(server);
        auto opened = open(server);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().display(), "audio: no input device — the system has no microphone selected");
        EXPECT_FALSE(spool.row(kId));
        EXPECT_FALSE(std::filesystem::exists(spool.dir() / (std::string(kId) + ".pcm")));
    }
}

}  // namespace
}  // namespace quorvane::voice
