/*
 * Drives voice takes through the dispatcher's commands and through VoiceState directly, then
 * checks replies, events and spool rows. The fixture registers its states and a forwarding audio
 * source before the commands; a start then opens whatever source the fixture holds at that moment.
 * Scripted takes are one second of tone at eight times real time, and wait_played() tells a test
 * that all of it was delivered. A few tests set a real PulseAudio source instead, on a private
 * server.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "diag/log.hpp"
#include "dispatch/events.hpp"
#include "models/digest.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "quorvane_support/faults.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "stt/stt_state.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"
#include "voice/commands.hpp"
#include "voice/pulse_source.hpp"
#include "voice/tests/private_pulse.hpp"
#include "voice/tests/scripted_source.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::voice {
namespace {

using dispatch::testing::parsed;
using testing::Script;
using testing::ScriptedSource;
using namespace std::chrono_literals;

constexpr const char* kFirst = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
// Upper case on purpose: with kFirst it covers both cases of hex digit, and the event test below
// expects it back unchanged.
constexpr const char* kSecond = "1B5E6A0C-8D1F-4B7E-9C9E-1F2A3B4C5D6F";

// A second of a loud tone.
testing::Sound tone() { return testing::tone(16'000); }

// Holds everything a take needs in a temporary folder of its own, so takes and their numbers start
// afresh in each test.
class VoiceSession : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder temp;
    shell::headless::HeadlessPlatform platform;
    std::shared_ptr<shell::AppHandle> app =
        std::make_shared<shell::AppHandle>(platform, states, events, std::vector<std::string>{});
    std::shared_ptr<voice_spool::VoiceSpool> spool =
        std::make_shared<voice_spool::VoiceSpool>(temp.path() / "voice-spool");
    voice_spool::VoiceSpool dictation_spool = voice_spool::VoiceSpool::for_dictation(temp.path());
    std::shared_ptr<VoiceState> voice = std::make_shared<VoiceState>();
    std::shared_ptr<ScriptedSource> source;
    std::shared_ptr<AudioSource> real;  // when set, in place of the script

    void SetUp() override {
        // The log is installed once per process, so its folder is static and outlives the single
        // test that happens to create it.
        static quorvane::testing::TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        states.manage(app);
        states.manage(spool);
        states.manage(voice);
        // A whisper-base file that matches its pin, so the device route has a model.
        auto pins = models::Pins::built_in();
        const std::string bytes(700, 'w');
        models::Sha256 sha;
        sha.update(bytes.data(), bytes.size());
        // The pin is changed to describe these 700 bytes, and this has to happen before the
        // catalogue is built from it.
        pins.speech[0].bytes = bytes.size();
        pins.speech[0].sha256 = sha.hex_final();
        auto catalogue = std::make_shared<models::ModelState>(temp.path(), pins);
        std::filesystem::create_directories(catalogue->dir);
        quorvane::testing::write_file(catalogue->dir / pins.speech[0].file, bytes);
        states.manage(catalogue);
        states.manage(std::make_shared<stt::SttState>(
            catalogue->dir, [] { return 64ULL << 30; },
            [] { return std::optional<std::vector<std::string>>(); }));
        // A fixed answer in place of the machine's own languages; host_languages is expected to
        // return exactly this list.
        states.manage_new<stt_models::DeviceLanguages>(stt_models::DeviceLanguages{[] {
            return std::vector<std::string>{"fr-CA", "en"};
        }});
        // The source is in place before the commands are registered; a test that needs another
        // script calls use() again.
        use(Script{});
        ASSERT_TRUE(register_commands(dispatcher));
    }
    // Some tests end with a take still running. Closing here happens while the spool, the source
    // and the platform still exist.
    void TearDown() override { (void)voice->close(); }

    // Replaces the sound and speed of the script given, so only its other fields matter to the
    // caller. One second of tone is played in about 125 ms. No take may still be running on the
    // previous script, because its stream refers to the source that is replaced here.
    void use(Script script) {
        script.sound = tone();
        script.speed = 8.0;
        source = std::make_shared<ScriptedSource>(std::move(script));
        // The registry keeps its first source: the fixture's forwards to the newest.
        states.manage<AudioSource>(std::make_shared<Forward>(this));
    }
    // Looks up the owner's source at each call, so setting `real` or calling use() takes effect at
    // the next open without touching the registry. It keeps a plain pointer and is valid only as
    // long as the fixture.
    struct Forward : AudioSource {
        explicit Forward(VoiceSession* owner) : owner(owner) {}
        std::unique_ptr<InputDevice> default_input() override {
            return owner->real ? owner->real->default_input() : owner->source->default_input();
        }
        VoiceSession* owner;
    };

    // `more` is pasted in as raw JSON and must begin with a comma: ,"language":"fr" gives
    // {"id":"...","language":"fr"}. The id is not escaped.
    dispatch::testing::Sent start(const std::string& id, const std::string& more = "") {
        return send("voice_start", R"({"id":")" + id + "\"" + more + "}");
    }
    // An unexpected success is recorded as a failure and answers a null JSON value, so comparisons
    // with its fields fail as well.
    nlohmann::json error_of(const dispatch::testing::Sent& sent) {
        EXPECT_FALSE(sent.reply.ok) << sent.reply.json;
        return sent.reply.ok ? nlohmann::json() : parsed(sent.reply);
    }
};

// The refused ids break one rule at a time: a final g that is not hex, a first dash one place late
// though the length is still 36, and one character too few. The last is nothing like an id.
TEST(Uuid, thirty_six_characters_with_dashes_in_place_and_hex_of_either_case) {
    struct Case {
        const char* id;
        bool ok;
    } cases[] = {
        {kFirst, true},
        {kSecond, true},
        {"0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6g", false},
        {"0a5e6a0c8-d1f-4b7e-9c9e-1f2a3b4c5d6e", false},
        {"0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6", false},
        {"xyz", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid(c.id), c.ok) << c.id;
}

TEST_F(VoiceSession, start_answers_the_device_and_route_and_stop_answers_the_take) {
    auto started = start(kFirst, R"(,"language":"fr")");
    ASSERT_TRUE(started.reply.ok) << started.reply.json;
    const auto answer = parsed(started.reply);
    EXPECT_EQ(answer["device"], "Scripted microphone");
    EXPECT_EQ(answer["sampleRate"], 16000);
    EXPECT_EQ(answer["route"], "device");
    EXPECT_EQ(answer["take"], 1);
    // Stopping earlier would cut the take short; after this all 16,000 samples have been
    // delivered, which at 16,000 a second is the 1.0 s expected below.
    ASSERT_TRUE(source->wait_played(10s));
    auto stopped = send("voice_stop");
    ASSERT_TRUE(stopped.reply.ok) << stopped.reply.json;
    const auto take = parsed(stopped.reply);
    EXPECT_EQ(take["id"], kFirst);
    EXPECT_NEAR(take["seconds"].get<double>(), 1.0, 0.05);
    EXPECT_EQ(take["capped"], false);
    EXPECT_EQ(spool->row(kFirst)->language, "fr");

    // The first stop ended the take, so a second has nothing to answer with and must fail instead
    // of repeating the result.
    auto again = error_of(send("voice_stop"));
    EXPECT_EQ(again["kind"], "audio");
    EXPECT_EQ(again["message"], "audio: nothing is recording");
}

TEST_F(VoiceSession, the_microphone_is_held_by_one_kind_of_capture_at_a_time) {
    // The number identifies the claim: later checks and the release have to give the same 7.
    ASSERT_TRUE(voice->claim_dictation(7));
    auto refused = error_of(start(kFirst));
    EXPECT_EQ(refused["kind"], "micInUse");
    EXPECT_EQ(refused["message"], "Dictation is using the microphone. Finish it, then try again.");
    // Still claimed: there is nothing to stop, and the claim stays.
    EXPECT_FALSE(voice->stop_dictation(dictation_spool));
    EXPECT_TRUE(voice->holds_dictation(7));
    EXPECT_TRUE(voice->release_dictation(7));

    // Now the other way round: with the claim released a voice note may start, and it then refuses
    // a dictation.
    ASSERT_TRUE(start(kFirst).reply.ok);
    auto claim = voice->claim_dictation(8);
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().display(), "A voice note is recording. Finish it, then try again.");
}

TEST_F(VoiceSession, a_second_start_closes_the_first_and_says_so_even_when_refused) {
    ASSERT_TRUE(start(kFirst).reply.ok);
    ASSERT_TRUE(source->wait_played(10s));
    // An id that is not one is refused before anything: the take goes on and
    // no event carries the text.
    const std::string long_id(1 << 20, 'x');
    // The id has 1,048,576 characters, so a message under 300 shows that the text is cut before it
    // is quoted.
    auto refused = error_of(start(long_id));
    // rfind with position 0 matches only at the very start, which makes this a prefix check.
    EXPECT_EQ(refused["message"].get<std::string>().rfind("invalid id: \"xxx", 0), 0u);
    EXPECT_LT(refused["message"].get<std::string>().size(), 300u);
    EXPECT_TRUE(events.named("voice:taken").empty());
    // Here the id is valid and only the language is wrong. That is enough to close the running
    // take, although this start is itself refused.
    refused = error_of(start(kSecond, R"(,"language":"EN")"));
    EXPECT_EQ(refused["kind"], "invalidArgument");
    auto taken = events.named("voice:taken");
    ASSERT_EQ(taken.size(), 1U);
    // The event carries the id and number of the start that took over, while `kept` speaks of the
    // take it closed. The number is 2, so the start with the malformed id did not use one up.
    EXPECT_EQ(taken[0].payload(), nlohmann::json::parse(std::string(R"({"id":")") + kSecond + R"(","take":2,"kept":true})"));
    EXPECT_TRUE(spool->row(kFirst));  // released to the spool, not removed

    // The refused start left no row behind, so the same id can be used again.
    ASSERT_TRUE(start(kSecond).reply.ok);
    EXPECT_EQ(events.named("voice:taken").size(), 1U);  // nothing was running
}

// A disk with no room for the take file (its writes failing at their fault
// point as a full disk fails them): the stop names the disk, as the capture's
// own event did, rather than calling the take too short.
TEST_F(VoiceSession, a_take_the_disk_cannot_hold_is_answered_as_no_storage) {
    namespace faults = quorvane_support::faults;
    // Which point the first write of a take file is: counted on a take of its own.
    const auto log = temp.path() / "points";
    // This plan only writes down the points passed, and makes none of them fail.
    faults::Plan listing;
    listing.log = log.string();
    faults::arm(listing);
    ASSERT_TRUE(start(kSecond).reply.ok);
    ASSERT_TRUE(source->wait_played(10s));
    send("voice_close");
    faults::disarm();
    // Counts the lines ahead of the first append. With four lines before it, the append is the
    // fifth point, and fail_at below becomes 5. This holds only while both takes pass the same
    // points up to their first write.
    std::uint64_t before_write = 0;
    {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line) && line.find(" take_file.append") == std::string::npos) ++before_write;
    }
    use(Script{});
    faults::Plan full;
    full.fail_at = before_write + 1;
    full.fail_errno = ENOSPC;
    faults::arm(full);
    ASSERT_TRUE(start(kFirst).reply.ok);
    // The write fails while the take is running, after start has already answered, so the event
    // has to be waited for.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return !events.named("voice:error").empty(); }));
    // Disarmed before the stop, so the disk error in its answer must come from the take and not
    // from a new failure.
    faults::disarm();
    EXPECT_NE(events.named("voice:error")[0].payload()["message"].get<std::string>().find("No space left on device"),
              std::string::npos);
    const auto stopped = error_of(send("voice_stop"));
    EXPECT_EQ(stopped["kind"], "voiceNoStorage") << stopped;
    EXPECT_NE(stopped["message"].get<std::string>().find("No space left on device"), std::string::npos) << stopped;
}

TEST_F(VoiceSession, the_source_decides_the_row_and_the_question_take) {
    // An unknown source does not refuse the start: the take is recorded, but its row names no
    // source and it is not a question.
    ASSERT_TRUE(start(kFirst, R"(,"source":"watch")").reply.ok);
    EXPECT_FALSE(spool->row(kFirst)->source);
    EXPECT_FALSE(spool->is_question(kFirst));
    // This start also closes the first take, which is still running.
    ASSERT_TRUE(start(kSecond, R"(,"source":"shortcut")").reply.ok);
    EXPECT_EQ(spool->row(kSecond)->source, "shortcut");
    // Cancelling a healthy take removes its row, unlike the failed capture in a later test.
    send("voice_cancel");
    EXPECT_FALSE(spool->row(kSecond));

    const std::string third = "2c5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
    // With no source given at all, the take counts as a question.
    ASSERT_TRUE(start(third).reply.ok);
    EXPECT_TRUE(spool->is_question(third));
}

TEST_F(VoiceSession, bad_arguments_are_refused_before_anything_opens) {
    struct Case {
        std::string more, message;
    } cases[] = {
        {R"(,"language":"EN")",
         "invalid language: \"EN\" is not one of auto, en, es, pt, fr, de, ru, ko, zh, ja"},
        {R"(,"model":"whisper")", "invalid model: \"whisper\" is not one of the speech models"},
    };
    // Both cases use kFirst, and neither may leave a row; otherwise the valid start below would be
    // refused as a duplicate.
    for (const auto& c : cases) EXPECT_EQ(error_of(start(kFirst, c.more))["message"], c.message);
    EXPECT_FALSE(spool->row(kFirst));
    ASSERT_TRUE(start(kFirst).reply.ok);
    ASSERT_TRUE(source->wait_played(10s));
    // Closing keeps the recording in the spool, which is why the same id is refused afterwards.
    send("voice_close");
    EXPECT_EQ(error_of(start(kFirst))["message"], "invalid id: that recording already exists");
}

TEST_F(VoiceSession, cancel_keeps_the_take_of_a_failed_capture) {
    Script failing;
    failing.then = Script::Then::StreamError;
    use(failing);
    ASSERT_TRUE(start(kFirst, R"(,"source":"phone")").reply.ok);
    // Returns only after the stream error has been handed to the capture, since the source marks
    // itself played last.
    ASSERT_TRUE(source->wait_played(10s));
    // The capture ends on its own within a cycle of the failure.
    (void)quorvane::testing::eventually([&] { return !events.named("voice:error").empty(); });
    // Exactly one event: the wait above would also be satisfied by several.
    ASSERT_EQ(events.named("voice:error").size(), 1U);
    // The capture has already failed, so this cancel must not throw away what was recorded before
    // the failure.
    send("voice_cancel");
    EXPECT_TRUE(spool->row(kFirst));
}

// Follows claim, open and end in both ways of ending. The second round claims number 5 again,
// which works only if the first round gave the microphone back.
TEST_F(VoiceSession, a_dictation_take_opens_on_its_claim_and_stops_or_cancels) {
    struct Case {
        bool cancel;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel ? "cancel" : "stop");
        use(Script{});
        // Dictation ids need not be UUIDs here, as the row is begun directly in the spool and not
        // through voice_start.
        const std::string id = c.cancel ? "take-2" : "take-1";
        ASSERT_TRUE(voice->claim_dictation(5));
        voice_spool::Row row;
        row.id = id;
        auto file = dictation_spool.begin(row, false);
        ASSERT_TRUE(file);
        // The claim number must be the one taken above, and the open file is handed over with the
        // call.
        auto opened = voice->open_dictation(*app, states.get<AudioSource>(), dictation_spool,
                                            std::move(*file), id, 5);
        ASSERT_TRUE(opened) << opened.error().display();
        EXPECT_TRUE(*opened);
        EXPECT_TRUE(voice->holds_dictation(5));
        EXPECT_FALSE(voice->release_dictation(5));  // open, not just claimed
        ASSERT_TRUE(source->wait_played(10s));
        if (c.cancel) {
            // Cancel answers the number of the claim it ended and drops the row, whereas stop
            // below keeps the row and reports what was heard.
            EXPECT_EQ(voice->cancel_dictation(dictation_spool), 5U);
            EXPECT_FALSE(dictation_spool.row(id));
        } else {
            auto stopped = voice->stop_dictation(dictation_spool);
            ASSERT_TRUE(stopped);
            EXPECT_EQ(stopped->take, 5U);
            EXPECT_EQ(stopped->spool_id, id);
            ASSERT_TRUE(stopped->heard) << stopped->heard.error().display();
            EXPECT_EQ(stopped->heard->kind, Heard::Kind::Clean);
            EXPECT_NEAR(stopped->heard->seconds, 1.0, 0.05);
            EXPECT_TRUE(dictation_spool.row(id));
        }
        // Either ending gives up the claim as well as the take, so there is nothing left to stop.
        EXPECT_FALSE(voice->holds_dictation(5));
        EXPECT_FALSE(voice->stop_dictation(dictation_spool));
    }
}

TEST_F(VoiceSession, permission_words_and_languages) {
    // The default script has a device, so both words are already \"allowed\", and the request
    // raises no event.
    EXPECT_EQ(parsed(send("voice_mic_access").reply), "allowed");
    EXPECT_EQ(parsed(send("voice_mic_request").reply), "allowed");
    EXPECT_TRUE(events.named("voice:mic").empty());
    EXPECT_EQ(parsed(send("host_languages").reply), nlohmann::json::parse(R"(["fr-CA","en"])"));
}

// The set-up ticks the microphone only when a take would have a device to
// record from: never with no sound server, nor with a server without a source.
TEST_F(VoiceSession, the_microphone_word_waits_for_an_input_device) {
    testing::PrivatePulse sine({"module-sine-source"});
    testing::PrivatePulse empty({});
    ASSERT_TRUE(sine.ready()) << sine.log();
    ASSERT_TRUE(empty.ready()) << empty.log();
    // The folder no-server is never created, so no socket can exist at this path.
    const auto nobody = "unix:" + (temp.path() / "no-server" / "pa.sock").string();
    struct Case {
        const char* what;
        std::shared_ptr<AudioSource> source;
        const char* word;
    } cases[] = {
        {"a server with a source", pulse_audio_source(sine.server()), "allowed"},
        {"a server without one", pulse_audio_source(empty.server()), "not_asked"},
        {"no sound server", pulse_audio_source(nobody), "not_asked"},
    };
    for (const auto& c : cases) {
        // Setting `real` is enough, as the registered source forwards to it from the next call on.
        real = c.source;
        EXPECT_EQ(parsed(send("voice_mic_access").reply), c.word) << c.what;
        EXPECT_EQ(parsed(send("voice_mic_request").reply), c.word) << c.what;
    }
    // A device that appears is found by asking again.
    real = pulse_audio_source(empty.server());
    // The module is loaded after the source object was made, so the same object must look at the
    // server again and not keep an earlier answer.
    ASSERT_TRUE(empty.run({"pactl", "load-module", "module-sine-source"})) << empty.log();
    EXPECT_EQ(parsed(send("voice_mic_request").reply), "allowed");
    EXPECT_TRUE(events.named("voice:mic").empty());
}

TEST_F(VoiceSession, a_take_from_a_real_sound_server_lasts_as_long_as_it_recorded) {
    testing::PrivatePulse pulse({"module-sine-source"});
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    real = pulse_audio_source(pulse.server());
    // Read before the start and again after the stop, so that `whole` surely covers the entire
    // recording.
    const auto began = std::chrono::steady_clock::now();
    auto started = start(kFirst);
    ASSERT_TRUE(started.reply.ok) << started.reply.json;
    EXPECT_EQ(parsed(started.reply)["device"], "Sine source at 440 Hz");
    // The real server runs in real time and has no script to wait for, so the length is set by
    // sleeping.
    std::this_thread::sleep_for(3s);
    auto stopped = send("voice_stop");
    const std::chrono::duration<double> whole = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(stopped.reply.ok) << stopped.reply.json;
    const auto take = parsed(stopped.reply);
    // At least the three seconds slept, at most what the wall clock allowed
    // (with a fragment the server held back).
    EXPECT_GT(take["seconds"].get<double>(), 2.5);
    // For example, if start to stop took 3.2 s, a take of up to 3.5 s passes.
    EXPECT_LE(take["seconds"].get<double>(), whole.count() + 0.3);
    EXPECT_EQ(take["capped"], false);
}

}  // namespace
}  // namespace quorvane::voice
