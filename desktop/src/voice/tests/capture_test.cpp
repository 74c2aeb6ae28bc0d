/*
 * Runs open_capture against a scripted microphone and spools in a temporary folder, and checks
 * what comes back, what is left in the spool and which events went out. A test begins a spool
 * file, hands it to open_capture, lets the script play, sends a command or lets the device fail,
 * then receives `Finished` and joins the capture's thread. Once a capture has opened, spool rows
 * and hook calls are read only after that join. Dictation and note takes use separate spools, ids
 * and event names.
 */
#include "voice/capture.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "test_support/eventually.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"
#include "voice/dictation_hooks.hpp"
#include "voice/tests/scripted_source.hpp"
#include "voice/tests/speech_files.hpp"

namespace quorvane::voice {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::load_wav;
using testing::Script;
using testing::ScriptedSource;
using testing::Sound;
using testing::speech_files;

constexpr const char* kNoteId = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";

Sound wav(const fs::path& path) {
    auto sound = load_wav(path);
    EXPECT_TRUE(sound) << path;
    return sound.value_or(Sound{});
}

// The same mono f32 sound in another of the seven formats.
template <class T>
Sound as(const Sound& f32, SampleFormat format, T (*encode)(float)) {
    // Four bytes per f32 sample. The copy goes through memcpy because the sound is held as raw
    // bytes, and the same is done on the way out; the rate and channel count stay as they were.
    std::vector<float> samples(f32.bytes.size() / 4);
    std::memcpy(samples.data(), f32.bytes.data(), samples.size() * 4);
    Sound out{f32.config, {}};
    out.config.format = format;
    out.bytes.resize(samples.size() * sizeof(T));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const T v = encode(samples[i]);
        std::memcpy(out.bytes.data() + i * sizeof(T), &v, sizeof(T));
    }
    return out;
}

// What record() saw: `refused` when open_capture failed, `opened` and `finished` when the capture
// ran to its end. Neither optional is set when the spool file could not be begun.
struct Recorded {
    std::optional<error::BridgeError> refused;
    std::optional<OpenedCapture> opened;
    Finished finished;
    std::chrono::steady_clock::duration opened_to_finished{};  // the running capture's wall time
};

// Plays the voice session and the pipeline, writing down the hook calls in order. They may come
// from the capture's thread, hence the mutex; the test reads `calls` without it, after the join.
struct HooksSeen : DictationHooks {
    std::mutex mutex;
    std::vector<std::string> calls;
    // True plays a take whose slot was still open, false one that another party has already
    // collected.
    bool failed_answer = true;
    bool dictation_failed(std::uint64_t take) override {
        std::lock_guard g(mutex);
        calls.push_back("failed " + std::to_string(take));
        return failed_answer;
    }
    HeardResult dictation_heard(const Finished& f) override {
        std::lock_guard g(mutex);
        calls.push_back("heard");
        return Heard{f.outcome == TakeOutcome::KeptAudio ? Heard::Kind::MicLost : Heard::Kind::MicLostEmpty, f.seconds};
    }
    void listening_ended(std::uint64_t take, const std::string& id, HeardResult result) override {
        std::lock_guard g(mutex);
        calls.push_back("ended " + std::to_string(take) + " " + id + " " +
                        (result ? (result->kind == Heard::Kind::MicLost ? "MicLost" : "MicLostEmpty")
                                : result.error().display()));
    }
};

class Capture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(speech_files().error, ""); }

    // Copies share the spool's bookkeeping.
    voice_spool::VoiceSpool spool_for(bool dictation) { return dictation ? dictation_spool : notes_spool; }

    // Records the script into a new take; a stop is sent once it has played
    // unless the capture is expected to end on its own.
    Recorded record(Script script, bool dictation, bool stop = true, std::uint64_t cap = 0) {
        // `cap` is in bytes, and 0 leaves the take uncapped. The id follows the spool: dictation
        // uses "take-7", matching the number 7 given to open_capture, and notes use kNoteId.
        Recorded r;
        host = std::make_shared<ScriptedSource>(std::move(script));
        auto spool = spool_for(dictation);
        const std::string id = dictation ? "take-7" : kNoteId;
        voice_spool::Row row;
        row.id = id;
        auto file = spool.begin(row, false);
        EXPECT_TRUE(file);
        if (!file) return r;
        auto opened = open_capture(app, host, std::move(*file),
                                   Take{id, spool, std::make_shared<std::atomic<std::uint64_t>>(cap)}, dictation, 7);
        if (!opened) {
            r.refused = opened.error();
            return r;
        }
        const auto began = std::chrono::steady_clock::now();
        // Waiting until the script has played out keeps a stop from cutting the sound short, so
        // the tests can expect its full length. With `stop` false, the recv below returns only
        // when the capture ends by itself.
        EXPECT_TRUE(host->wait_played(20s));
        if (stop) opened->session.commands.send(Cmd::Stop);
        auto finished = opened->session.finished.recv();
        r.opened_to_finished = std::chrono::steady_clock::now() - began;
        EXPECT_TRUE(finished);
        if (finished) r.finished = *finished;
        // The join comes before the move, so the capture handed back in the result no longer has a
        // running thread.
        opened->session.thread.join();
        r.opened = std::move(*opened);
        return r;
    }

    Script speech(const fs::path& path, double speed = 4.0) {
        Script s;
        s.sound = wav(path);
        s.speed = speed;
        return s;
    }

    bool spool_empty(bool dictation) {
        std::error_code ec;
        const fs::path dir = spool_for(dictation).dir();
        // With an error code passed in, a folder that cannot be listed gives an end iterator, so a
        // missing folder counts as empty. Files with other extensions are ignored.
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".pcm" || e.path().extension() == ".json") return false;
        return true;
    }

    ::quorvane::testing::TempFolder temp;
    // Members are destroyed in reverse order, so the spools go before the temporary folder they
    // live in, and `app` before the platform, states and events it is built from.
    voice_spool::VoiceSpool notes_spool{temp.path() / "voice-spool"};
    voice_spool::VoiceSpool dictation_spool = voice_spool::VoiceSpool::for_dictation(temp.path());
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::AppHandle app{platform, states, events, {}};
    std::shared_ptr<ScriptedSource> host;
};

TEST_F(Capture, speech_in_every_format_rate_and_layout_is_kept_at_16_kilohertz) {
    const Sound f32 = wav(speech_files().mono_48k_f32);
    struct Case {
        const char* what;
        Sound sound;
    };
    // The sounds from files are used as they are; the others re-encode the f32 one. A sample of
    // 0.5 becomes 64 in i8 (63.5 rounded) and 49152 in u16 (16384 above the midpoint 32768), while
    // silence is 0 in i8 and 32768 in u16.
    const Case cases[] = {
        {"44.1 kHz stereo s16", wav(speech_files().stereo_44k_s16)},
        {"48 kHz mono f32", f32},
        {"8 kHz mono u8", wav(speech_files().mono_8k_u8)},
        {"i8", as<std::int8_t>(f32, SampleFormat::I8, [](float x) { return static_cast<std::int8_t>(std::lround(std::clamp(x, -1.0f, 0.99f) * 127)); })},
        {"i32", as<std::int32_t>(f32, SampleFormat::I32, [](float x) { return static_cast<std::int32_t>(std::clamp(x, -1.0f, 0.99f) * 2147483647.0); })},
        {"u16", as<std::uint16_t>(f32, SampleFormat::U16, [](float x) { return static_cast<std::uint16_t>(std::lround(std::clamp(x, -1.0f, 0.99f) * 32767) + 32768); })},
        {"f64", as<double>(f32, SampleFormat::F64, [](float x) { return static_cast<double>(x); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script s;
        s.sound = c.sound;
        s.speed = 8.0;
        // The length comes from the bytes alone: 176400 bytes of s16 stereo are 88200 samples,
        // 44100 frames, and 1.0 second at 44.1 kHz. The integer divisions come first; only the
        // last one, by the rate, is in floating point.
        const double expected = static_cast<double>(c.sound.bytes.size() / bytes_per_sample(c.sound.config.format) /
                                                    c.sound.config.channels) / c.sound.config.rate;
        const auto r = record(s, true);
        ASSERT_FALSE(r.refused) << r.refused->display();
        EXPECT_EQ(r.opened->device_name, "Scripted microphone");
        EXPECT_EQ(r.opened->rate, c.sound.config.rate);
        EXPECT_EQ(r.finished.outcome, TakeOutcome::KeptAudio);
        EXPECT_NEAR(r.finished.seconds, expected, 0.01);
        EXPECT_EQ(r.finished.samples, static_cast<std::uint64_t>(r.finished.seconds * 16000));
        EXPECT_FALSE(r.finished.failed);
        auto dictation = spool_for(true);
        ASSERT_TRUE(dictation.row("take-7"));
        EXPECT_FALSE(dictation.row("take-7")->recording);
        EXPECT_DOUBLE_EQ(dictation.seconds("take-7"), r.finished.seconds);
        EXPECT_TRUE(dictation.is_held("take-7")) << "a stopped take stays with its holder";
        ASSERT_TRUE(dictation.remove("take-7"));
    }
}

TEST_F(Capture, opening_refusals_name_the_device_and_leave_no_spool_file) {
    struct Case {
        const char* what;
        std::function<void(Script&)> script;
        std::string message;
    };
    // A refusal reads as the device, then the cause. A device with no name is called "the default
    // input", and with no device at all there is only the cause.
    const Case cases[] = {
        {"no device", [](Script& s) { s.has_device = false; },
         "audio: no input device — the system has no microphone selected"},
        {"i24", [](Script& s) { s.sound = wav(speech_files().mono_48k_s24); },
         "audio: Scripted microphone: the device speaks i24, which this build cannot convert"},
        {"a nameless device that cannot start",
         [](Script& s) {
             s.name.reset();
             s.start_error = "busy";
         },
         "audio: the default input: busy"},
        {"no configuration", [](Script& s) { s.config_error = "no format"; },
         "audio: Scripted microphone: no format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dictation : {false, true}) {
            Script s = speech(speech_files().mono_48k_f32);
            c.script(s);
            const auto r = record(s, dictation);
            ASSERT_TRUE(r.refused);
            EXPECT_EQ(r.refused->display(), c.message);
            EXPECT_TRUE(spool_empty(dictation));
            // Removing the files is not enough: a refusal must also end the spool's taking state.
            EXPECT_FALSE(spool_for(dictation).taking());
        }
    }
}

TEST_F(Capture, the_minimum_length_depends_on_the_spool) {
    // The same half second goes to both spools: dictation keeps it, the note spool calls it too
    // short. So a note's minimum lies above 0.5 seconds and dictation's does not.
    const auto in_dictation = record(speech(speech_files().half_second, 2.0), true);
    EXPECT_EQ(in_dictation.finished.outcome, TakeOutcome::KeptAudio);
    EXPECT_NEAR(in_dictation.finished.seconds, 0.5, 0.01);

    const auto in_note = record(speech(speech_files().half_second, 2.0), false);
    EXPECT_EQ(in_note.finished.outcome, TakeOutcome::TooShort);
    EXPECT_TRUE(spool_empty(false)) << "a take not kept loses its files";
}

TEST_F(Capture, no_audio_or_quiet_noise_is_silent) {
    Script nothing;
    nothing.sound.config = {48000, 1, SampleFormat::F32};
    // Two seconds with nothing delivered: the wall time passes the minimum.
    {
        // Built by hand because record() sends its stop as soon as the script has played, with no
        // pause for the two seconds.
        host = std::make_shared<ScriptedSource>(nothing);
        auto spool = spool_for(false);
        voice_spool::Row row;
        row.id = kNoteId;
        auto file = spool.begin(row, false);
        ASSERT_TRUE(file);
        auto opened = open_capture(app, host, std::move(*file), Take{kNoteId, spool, nullptr}, false, 0);
        ASSERT_TRUE(opened);
        std::this_thread::sleep_for(2s);
        opened->session.commands.send(Cmd::Stop);
        const auto finished = opened->session.finished.recv();
        opened->session.thread.join();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->outcome, TakeOutcome::Silent);
        EXPECT_EQ(finished->seconds, 0.0);
        EXPECT_TRUE(spool_empty(false));
    }
    // Ten seconds played at ten times the speed take about one second. The length is ample, so it
    // is the low level that makes this take silent.
    const auto noise = record(speech(speech_files().quiet_noise, 10.0), false);
    EXPECT_EQ(noise.finished.outcome, TakeOutcome::Silent);
    EXPECT_NEAR(noise.finished.seconds, 10.0, 0.01);
    EXPECT_TRUE(spool_empty(false));
}

// No stop is sent: the take ends by itself once its device goes.
TEST_F(Capture, a_lost_device_ends_the_take_within_a_cycle_with_the_spool_settled) {
    Script s = speech(speech_files().mono_48k_f32, 4.0);
    s.then = Script::Then::DeviceLoss;
    const auto r = record(s, false, /*stop=*/false);
    EXPECT_TRUE(r.finished.failed);
    EXPECT_TRUE(r.finished.device_lost);
    EXPECT_EQ(r.finished.outcome, TakeOutcome::KeptAudio);
    auto spool = spool_for(false);
    ASSERT_TRUE(spool.row(kNoteId)) << "settled before the hand-back";
    EXPECT_FALSE(spool.row(kNoteId)->recording);
    EXPECT_FALSE(spool.is_held(kNoteId)) << "a failed capture releases its take";
    const auto errors = events.named("voice:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload_json, R"({"message":"the device is no longer available","kept":true})");
}

TEST_F(Capture, a_failed_dictation_goes_to_the_pipeline_once) {
    struct Case {
        Script::Then then;
        bool slot_open;
        std::vector<std::string> calls;
        bool audio_stays;
    };
    // In the first case the slot is open and the device is lost, so failed, heard and ended follow
    // in that order and the audio stays. A broken stream skips dictation_heard: the error itself
    // goes to listening_ended and the row is gone afterwards. In the third case the hook answers
    // that the slot was already given up, so the capture calls nothing more and leaves the audio
    // to the other party.
    const Case cases[] = {
        {Script::Then::DeviceLoss, true, {"failed 7", "heard", "ended 7 take-7 MicLost"}, true},
        {Script::Then::StreamError, true, {"failed 7", "ended 7 take-7 audio: the stream broke"}, false},
        {Script::Then::DeviceLoss, false, {"failed 7"}, true},
    };
    for (const auto& c : cases) {
        auto hooks = std::make_shared<HooksSeen>();
        hooks->failed_answer = c.slot_open;
        dispatch::StateRegistry fresh;
        shell::AppHandle with_hooks{platform, fresh, events, {}};
        ASSERT_TRUE(fresh.manage<DictationHooks>(hooks));
        Script s = speech(speech_files().mono_48k_f32, 4.0);
        s.then = c.then;
        host = std::make_shared<ScriptedSource>(s);
        auto spool = spool_for(true);
        voice_spool::Row row;
        row.id = "take-7";
        auto file = spool.begin(row, false);
        ASSERT_TRUE(file);
        auto opened = open_capture(with_hooks, host, std::move(*file), Take{"take-7", spool, nullptr}, true, 7);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->session.finished.recv());
        opened->session.thread.join();
        EXPECT_EQ(hooks->calls, c.calls);
        EXPECT_EQ(spool.row("take-7").has_value(), c.audio_stays);
        (void)spool.remove("take-7");
    }
    EXPECT_TRUE(events.named("voice:error").empty()) << "dictation reports through the pipeline";
}

TEST_F(Capture, level_events_come_every_cycle_and_carry_the_take_only_for_dictation) {
    for (const bool dictation : {false, true}) {
        events.clear();
        Script s = speech(speech_files().mono_48k_f32, 4.0);
        const auto r = record(s, dictation);
        const auto levels = events.named(dictation ? "dictation://level" : "voice:level");
        ASSERT_GE(levels.size(), 10u);
        const auto first = levels.front().payload();
        EXPECT_EQ(first.contains("take"), dictation);
        if (dictation) {
            EXPECT_EQ(first["take"], 7);
        }
        bool loud = false;
        for (const auto& e : levels) {
            const auto p = e.payload();
            // The fields are rms, peak, seconds and capped, with `take` as the fifth for
            // dictation.
            EXPECT_EQ(p.size(), dictation ? 5u : 4u);
            loud = loud || p["peak"].get<double>() > 0.1;
            // A root mean square cannot exceed the peak of the same samples; the small allowance
            // is for rounding.
            EXPECT_LE(p["rms"].get<double>(), p["peak"].get<double>() + 1e-6);
        }
        EXPECT_TRUE(loud);
        // One event per cycle of at least 66 ms: never more than the wall
        // time allows, and not far fewer (a loaded machine stretches cycles).
        const double cycles = std::chrono::duration<double>(r.opened_to_finished).count() / 0.066;
        // A capture measured at 0.66 seconds has room for about 10 cycles, so 3 to 11 events are
        // accepted. The extra one is allowed because the clock starts only after open_capture has
        // returned.
        EXPECT_LE(static_cast<double>(levels.size()), cycles + 1);
        EXPECT_GE(static_cast<double>(levels.size()), cycles * 0.25);
        (void)spool_for(dictation).clear();
    }
}

TEST_F(Capture, without_audio_the_level_is_zero) {
    Script nothing;
    nothing.sound.config = {16000, 1, SampleFormat::I16};
    host = std::make_shared<ScriptedSource>(nothing);
    auto spool = spool_for(false);
    voice_spool::Row row;
    row.id = kNoteId;
    auto file = spool.begin(row, false);
    ASSERT_TRUE(file);
    auto opened = open_capture(app, host, std::move(*file), Take{kNoteId, spool, nullptr}, false, 0);
    ASSERT_TRUE(opened);
    (void)quorvane::testing::eventually([&] { return events.named("voice:level").size() >= 3; });
    opened->session.commands.send(Cmd::Close);
    ASSERT_TRUE(opened->session.finished.recv());
    opened->session.thread.join();
    const auto levels = events.named("voice:level");
    // The loop below would pass on an empty list, so this check makes sure there was something to
    // compare.
    ASSERT_FALSE(levels.empty());
    for (const auto& e : levels)
        EXPECT_EQ(e.payload_json, R"({"rms":0.0,"peak":0.0,"seconds":0.0,"capped":false})");
}

TEST_F(Capture, a_capped_take_keeps_running_and_says_so) {
    // The cap counts stored bytes: 32000 bytes are 16000 samples of two bytes at 16 kHz.
    const std::uint64_t cap = 32000;  // one second
    const auto r = record(speech(speech_files().mono_48k_f32, 2.0), false, true, cap);
    EXPECT_TRUE(r.finished.capped);
    // The length is exactly 1.0 because the cap falls on a whole number of samples, although the
    // script goes on playing.
    EXPECT_EQ(r.finished.seconds, 1.0);
    EXPECT_EQ(r.finished.outcome, TakeOutcome::KeptAudio);
    const auto levels = events.named("voice:level");
    std::size_t capped = 0;
    for (const auto& e : levels) {
        const auto p = e.payload();
        if (p["capped"].get<bool>()) {
            ++capped;
            EXPECT_EQ(p["seconds"].get<double>(), 1.0);
        }
    }
    EXPECT_GE(capped, 5u) << "events go on once the cap is reached";
}

TEST_F(Capture, a_disconnected_command_channel_closes_the_capture) {
    Script s = speech(speech_files().half_second, 1.0);
    host = std::make_shared<ScriptedSource>(s);
    auto spool = spool_for(false);
    voice_spool::Row row;
    row.id = kNoteId;
    auto file = spool.begin(row, false);
    ASSERT_TRUE(file);
    auto opened = open_capture(app, host, std::move(*file), Take{kNoteId, spool, nullptr}, false, 0);
    ASSERT_TRUE(opened);
    // Drops the sending end without a command. The capture must take this as an orderly close, not
    // as a failure, and end the spool's taking state as a sent command would.
    opened->session.commands.reset();
    const auto finished = opened->session.finished.recv();
    opened->session.thread.join();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->failed);
    EXPECT_FALSE(spool.taking());
}

}  // namespace
}  // namespace quorvane::voice
