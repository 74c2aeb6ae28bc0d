/*
 * Runs the voice_transcribe command from its JSON arguments to its reply, with takes written to a
 * real spool folder, a scripted engine for device decodes and a fake service for cloud uploads. A
 * test puts a take in the spool, calls the command, then checks the reply and the row left behind,
 * since the row decides what a later call may do. The command finds its collaborators in the
 * registry that SetUp fills. The script and the telemetry recorder are shared with code that may
 * run on other threads, so both carry a mutex.
 */
#include "stt/voice_transcribe.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "auth/tests/session_fixture.hpp"
#include "dispatch/events.hpp"
#include "models/model_state.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "stt/stt_state.hpp"
#include "stt_routes.hpp"
#include "telemetry/cell.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::stt {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::write_file;
using voice_spool::Route;
using voice_spool::Row;

// The id put() gives to a row without one, so most tests act on this single take and a second
// put() overwrites the first.
constexpr const char* kId = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";

// What the engine hears and says; `during` runs inside the decode.
struct Script {
    std::mutex mutex;
    std::string text = "  hello [BLANK_AUDIO] there ";
    std::function<void()> during;
    int decodes = 0;
};

// Both engine calls end in say(), so these tests do not depend on which one the command picks.
class ScriptedEngine : public engine::Loaded {
public:
    explicit ScriptedEngine(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    Kind kind() const override { return Kind::Whisper; }
    engine::TranscriptResult transcribe(const engine::AudioBuffer&,
                                        std::string_view language) override {
        return say(language);
    }
    engine::TranscriptResult transcribe_variant(const engine::AudioBuffer&,
                                                std::string_view language,
                                                const std::optional<std::string>&, bool,
                                                bool) override {
        return say(language);
    }

private:
    // Copies what it needs under the lock and runs the hook after releasing it, so a hook may use
    // the script or take its time without a deadlock. An empty language is answered as "en", as if
    // it had been detected.
    engine::TranscriptResult say(std::string_view language) {
        std::function<void()> during;
        std::string text;
        {
            std::lock_guard lock(script_->mutex);
            ++script_->decodes;
            during = script_->during;
            text = script_->text;
        }
        if (during) during();
        return engine::Transcript{text, std::string(language.empty() ? "en" : language)};
    }
    std::shared_ptr<Script> script_;
};

// Keeps each cell as "metric=bucket" so a test can match it as plain text.
struct Counted : telemetry::TelemetryRecorder {
    std::mutex mutex;
    std::vector<std::string> cells;
    void record(const telemetry::Cell& cell) override {
        std::lock_guard lock(mutex);
        cells.push_back(cell.metric + "=" + cell.bucket);
    }
    void record_first_use(telemetry::Feature) override {}
};

class VoiceTranscribe : public auth::testing::SessionTest {
protected:
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<Counted> counted = std::make_shared<Counted>();
    std::shared_ptr<voice_spool::VoiceSpool> spool =
        std::make_shared<voice_spool::VoiceSpool>(dir.path() / "voice-spool");
    std::shared_ptr<SttState> speech;

    // No model file is needed: every model counts as installed and the opener ignores its path.
    // The empty cpu answer means no processor feature is missing. `state` comes from the base
    // fixture.
    void SetUp() override {
        SttState::Options options;
        options.memory = [] { return 64ULL << 30; };
        options.cpu = [] { return std::optional<std::vector<std::string>>(); };
        // Holds its own reference to the script, so an engine opened on another thread keeps it
        // alive.
        options.opener = [s = script](const fs::path&, bool) -> engine::OpenResult {
            return std::unique_ptr<engine::Loaded>(std::make_unique<ScriptedEngine>(s));
        };
        options.every_model_installed = true;
        speech = std::make_shared<SttState>(dir.path() / "models", options);
        states.manage(speech);
        states.manage(spool);
        states.manage_new<models::ModelState>(dir.path());
        states.manage_new<voice::VoiceState>(counted);
        states.manage<telemetry::TelemetryRecorder>(counted);
        states.manage(state);
    }
    // Waits for the speech threads to end before the members they may still use are destroyed.
    void TearDown() override {
        speech->close();
        EXPECT_TRUE(
            speech->wait_closed(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    }

    // A waiting take of `seconds` of quiet audio.
    Row put(Row row, double seconds = 2, bool question = false) {
        if (row.id.empty()) row.id = kId;
        // A question take differs from the others only by lying in the "ask" subfolder.
        const fs::path folder = question ? spool->dir() / "ask" : spool->dir();
        fs::create_directories(folder);
        write_file(folder / (row.id + ".json"), voice_spool::serialize_row(row));
        // One second is 32,000 bytes: 16,000 mono samples of two bytes each. The default two
        // seconds make 64,000 bytes, and the byte 1 throughout gives a faint signal instead of
        // pure silence.
        write_file(folder / (row.id + ".pcm"),
                   std::string(static_cast<std::size_t>(seconds * 32'000), '\1'));
        return row;
    }
    Row cloud_take() {
        Row r;
        r.route = Route::Cloud;
        r.started_at_ms = 5;
        return r;
    }
    void sign_in() { stored_session(now()); }

    dispatch::Reply call(const std::string& args) {
        dispatch::Invocation invocation("voice_transcribe", dispatch::Payload::json(args), "main",
                                        dispatch::Services{states, events});
        return voice_transcribe(invocation).reply();
    }
    // Successes and refusals both come back as a JSON object, so tests read "text" or "message"
    // from the same result.
    nlohmann::json answer(const std::string& args) {
        return nlohmann::json::parse(call(args).json);
    }
    // Consent is tied to an account through its digest, here that of the fixture's user.
    std::string cloud_args() const {
        return std::string(R"({"id":")") + kId +
               R"(","engine":"cloud","consent":"cloud","consentAccount":")" +
               settings_sync::store::account_digest(auth::testing::kUser) + R"("})";
    }
    // Naming no engine means the device.
    std::string device_args() const { return std::string(R"({"id":")") + kId + R"("})"; }
    // The reply for a take that stays in the spool without a transcript; the word says why.
    static nlohmann::json kept(const char* word) {
        return {{"kind", "voiceKept"}, {"message", word}};
    }
};

// The stored transcript is checked first, even though the arguments ask for the cloud. No session
// is stored here either, so the answer cannot depend on being signed in.
TEST_F(VoiceTranscribe, a_take_with_a_transcript_answers_it_without_engine_or_network) {
    Row done;
    done.route = Route::Cloud;
    done.transcript = "already";
    done.transcript_language = "fr";
    done.transcript_model = "whisper-base";
    put(done);
    const auto got = answer(cloud_args());
    EXPECT_EQ(got["text"], "already");
    EXPECT_EQ(got["language"], "fr");
    EXPECT_EQ(got["model"], "whisper-base");
    EXPECT_EQ(got["notebookReset"], false);
    EXPECT_EQ(script->decodes, 0);
    EXPECT_TRUE(service.stt().visits().empty());
}

// The bad id has the right characters with one dash moved, giving groups of 8-5-3-4-12 where a
// UUID has 8-4-4-4-12.
TEST_F(VoiceTranscribe, bad_arguments_are_refused_before_the_take_is_touched) {
    put(Row{});
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":")" + std::string(kId) + R"(","engine":"Cloud"})",
         "invalid engine: \"Cloud\" is not one of device, cloud"},
        {R"({"id":"0a5e6a0c-8d1f4-b7e-9c9e-1f2a3b4c5d6e"})",
         "invalid id: \"0a5e6a0c-8d1f4-b7e-9c9e-1f2a3b4c5d6e\" is not a UUID"},
    };
    for (const auto& [args, message] : cases) EXPECT_EQ(answer(args)["message"], message);
    // Claims the take as a running transcription would, so the command must answer busy until
    // end_send gives it back.
    ASSERT_TRUE(spool->begin_send(kId));
    EXPECT_EQ(answer(device_args()),
              (nlohmann::json{{"kind", "busy"},
                              {"message", "busy: that recording is already being transcribed"}}));
    spool->end_send(kId);
    Row untouched;
    untouched.id = kId;
    // Comparing the whole row shows that neither the refusals nor the busy answer counted a decode
    // start or an attempt.
    EXPECT_EQ(*spool->row(kId), untouched);
}

// An empty engine name also means the device. The source "phone" is what gets the take counted in
// telemetry.
TEST_F(VoiceTranscribe, a_device_decode_stores_the_text_and_counts_a_phone_take) {
    Row phone;
    phone.source = "phone";
    put(phone);
    const auto got = answer(R"({"id":")" + std::string(kId) + R"(","engine":""})");
    // The blank marker is cut out and the spaces on both sides of it stay, hence the double space.
    EXPECT_EQ(got["text"], "hello  there");
    EXPECT_FALSE(got["model"].get<std::string>().empty());
    EXPECT_EQ(spool->row(kId)->transcript, "hello  there");
    EXPECT_EQ(spool->row(kId)->decode_starts, 1u);
    ASSERT_EQ(counted->cells.size(), 1u);
    EXPECT_TRUE(counted->cells[0].starts_with("stt_latency_rtf=")) << counted->cells[0];
}

// Three starts without a transcript mean that three earlier decodes never finished. The take is
// then set aside before the engine is called, so a recording that brings the process down is not
// tried forever.
TEST_F(VoiceTranscribe, three_decode_starts_that_never_ended_set_the_take_aside_without_a_decode) {
    Row crashed;
    crashed.decode_starts = 3;
    put(crashed);
    EXPECT_EQ(answer(device_args()), kept("setAside"));
    EXPECT_EQ(script->decodes, 0);
    EXPECT_TRUE(spool->row(kId)->set_aside);
    EXPECT_TRUE(counted->cells.empty()) << "a take without a source is never counted";
}

// The two lengths, 61 and 59 seconds, lie just either side of the limit. The long take stays with
// its blank counted; the short one answers an empty text and leaves no row.
TEST_F(VoiceTranscribe, a_blank_take_waits_for_another_model_only_when_long) {
    script->text = " [BLANK_AUDIO] ";
    put(Row{}, 61);
    EXPECT_EQ(answer(device_args()), kept("blankKept"));
    EXPECT_TRUE(spool->row(kId)->blank_waits);
    EXPECT_EQ(spool->row(kId)->blanks, 1u);

    ASSERT_TRUE(spool->remove(kId));
    put(Row{}, 59);
    EXPECT_EQ(answer(device_args())["text"], "");
    EXPECT_FALSE(spool->row(kId)) << "a short blank take is removed";
}

TEST_F(VoiceTranscribe, a_question_take_is_removed_whatever_the_answer) {
    put(Row{}, 2, true);
    EXPECT_EQ(answer(device_args())["text"], "hello  there");
    EXPECT_FALSE(spool->row(kId));

    sign_in();
    // Outside the "ask" folder a 415 keeps the take and counts a refusal; a question is dropped
    // after the same reply.
    put(cloud_take(), 2, true);
    service.stt().script({415, "{}", {}});
    EXPECT_EQ(answer(cloud_args())["message"], "speech: cloud transcription was refused (415)");
    EXPECT_FALSE(spool->row(kId)) << "a failed question is removed too";
}

TEST_F(VoiceTranscribe, an_emptied_notebook_during_the_decode_answers_the_text_with_a_reset) {
    auto notebook = state::NotebookState::open(dir.path() / "notebook.db");
    ASSERT_TRUE(notebook);
    std::shared_ptr<state::NotebookState> open = std::move(*notebook);
    states.manage(open);
    put(Row{});
    // Runs in the middle of the decode, while answer() is still waiting, so the references it
    // captures stay valid. It raises the generation and clears the spool, leaving no row to store
    // the text in; the reply must still carry the text and flag the reset.
    script->during = [&] {
        open->generation().fetch_add(1);
        (void)spool->clear();
    };
    const auto got = answer(device_args());
    EXPECT_EQ(got["text"], "hello  there");
    EXPECT_EQ(got["notebookReset"], true);
}

TEST_F(VoiceTranscribe, refused_uploads_back_off_and_bad_audio_sets_the_take_aside) {
    sign_in();
    struct Case {
        std::uint32_t refusals;
        std::int64_t wait;
    } back_off[] = {{2, 3'600'000}, {9, 86'400'000}};
    for (const auto& c : back_off) {
        Row r = cloud_take();
        r.refusals = c.refusals;
        put(r);
        service.stt().script({415, "{}", {}});
        // The moment of the refusal is not known exactly, so the stored time is held between a
        // clock reading taken before the call and one taken after it.
        const auto before = voice_spool::now_ms();
        EXPECT_EQ(answer(cloud_args())["message"], "speech: cloud transcription was refused (415)");
        const Row after = *spool->row(kId);
        EXPECT_EQ(after.refusals, c.refusals + 1);
        ASSERT_TRUE(after.not_before_ms);
        EXPECT_GE(*after.not_before_ms, before + c.wait);
        EXPECT_LE(*after.not_before_ms, voice_spool::now_ms() + c.wait);
    }

    put(cloud_take());
    // Bad audio has its own count: the first two replies are plain errors and leave the take open
    // to another try, and the third sets it aside with `attempt` at 3.
    for (int i = 0; i < 3; ++i) service.stt().script({422, R"({"code":"bad_audio"})", {}});
    EXPECT_EQ(answer(cloud_args())["kind"], "stt");
    EXPECT_EQ(answer(cloud_args())["kind"], "stt");
    EXPECT_EQ(answer(cloud_args()), kept("setAside"));
    EXPECT_EQ(spool->row(kId)->attempt, 3u);
    EXPECT_TRUE(spool->row(kId)->set_aside);
    for (const auto& v : service.stt().visits()) EXPECT_EQ(v.problem, "");
}

// The fake stops reading, which keeps the first upload open while the test acts on the same take
// from this thread.
TEST_F(VoiceTranscribe, a_take_moved_to_the_device_during_its_upload_is_kept_and_held_only_once) {
    sign_in();
    put(cloud_take());
    quorvane::testing::SttReply held;
    held.stop_reading = true;
    service.stt().script(held);
    auto first = std::async(std::launch::async, [&] { return answer(cloud_args()); });
    // Once the fake has seen the request, the first call surely owns the take; calling again
    // earlier could let the second call win it.
    while (service.stt().visits().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_EQ(answer(cloud_args())["message"], "busy: that recording is already being transcribed");
    // Changes the route under the running upload. The first call must notice and answer
    // movedToDevice without storing a transcript, leaving the take for a device decode.
    spool->remark_on_device();
    EXPECT_EQ(first.get(), kept("movedToDevice"));
    EXPECT_EQ(spool->row(kId)->route, Route::Device);
    EXPECT_FALSE(spool->row(kId)->transcript);
}

TEST_F(VoiceTranscribe, a_cloud_take_is_renewed_once_and_every_post_carries_the_device_proof) {
    auth::Keyring keys = auth::Keyring::for_api_base(platform, service.base());
    auto bound = auth::DeviceBinding::load_or_create(keys);
    ASSERT_TRUE(bound);
    // Gives the fake the public half of the device key so that it can check the proofs. The key
    // has to come from the keyring for this same service address, the one the command is expected
    // to use.
    service.stt().trust(bound->public_key());
    sign_in();
    Row r = cloud_take();
    r.language = "de";
    put(r);
    // Only the first post is scripted to fail, so the second gets the fake's usual text.
    service.stt().script({401, "{}", {}});
    const auto got = answer(cloud_args());
    EXPECT_EQ(got["text"], "hello from the fake");
    EXPECT_EQ(got["model"], "cloud");
    EXPECT_EQ(got["language"], "de");
    EXPECT_EQ(spool->row(kId)->transcript_model, "cloud");
    const auto visits = service.stt().visits();
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].problem, "");
    EXPECT_EQ(visits[1].problem, "");
    // Different authorization headers show that the session was renewed between the posts and the
    // old token was not simply sent again.
    EXPECT_NE(visits[0].request.header("authorization"), visits[1].request.header("authorization"));
}

}  // namespace
}  // namespace quorvane::stt
