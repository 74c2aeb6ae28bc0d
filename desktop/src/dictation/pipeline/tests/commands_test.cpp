/*
 * Drives the dictation commands by name through a dispatcher, then checks three things: the reply,
 * the stage events it caused, and what is left in the spool, the history and the voice slot. The
 * fixture registers both the dictation and the voice commands over a scripted sound source and a
 * headless desktop with a focused text field. The speech engine and the voice state come
 * separately, through open_notebook, because some tests need the commands to run without them. A
 * stop hands the take to finishers, so a test that reads its last stages or its row calls
 * wait_finishers first.
 */
#include "dictation/pipeline/commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "app/test_speech.hpp"
#include "diag/log.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/dictation_state.hpp"
#include "dictation/pipeline/tests/pipeline_fixture.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"
#include "voice/commands.hpp"
#include "voice/tests/scripted_source.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::pipeline {
namespace {

using dispatch::testing::parsed;
using Strings = std::vector<std::string>;

class DictationCommands : public dispatch::testing::DispatchTest {
protected:
    // Declared before the references below, which bind to its members and would otherwise refer to
    // an object not yet built.
    testing::DictationHost host{states, events};
    quorvane::testing::TempFolder& temp = host.temp;
    shell::headless::HeadlessPlatform& platform = host.platform;
    std::shared_ptr<DictationState>& state = host.state;
    std::shared_ptr<voice::VoiceState>& voice = host.voice;
    std::shared_ptr<HistoryStore>& history = host.history;
    std::shared_ptr<models::ModelState> catalogue =
        std::make_shared<models::ModelState>(temp.path());
    std::shared_ptr<voice::testing::ScriptedSource> source;

    void SetUp() override {
        states.manage(catalogue);
        // A fixed answer keeps the resolved language from depending on the machine that runs the
        // test.
        states.manage_new<stt_models::DeviceLanguages>(
            stt_models::DeviceLanguages{[] { return std::vector<std::string>{"en"}; }});
        voice::testing::Script script;
        // Half a second of a loud tone, then the device stays quiet: a take
        // stays listening until the test stops it.
        script.sound = voice::testing::tone(8'000);
        source = std::make_shared<voice::testing::ScriptedSource>(std::move(script));
        // Registered under the interface's type, while `source` keeps the scripted type so that a
        // test can call wait_played.
        states.manage<voice::AudioSource>(source);
        states.manage(std::make_shared<voice_spool::VoiceSpool>(temp.path() / "voice-spool"));
        platform.recorded_desk().set_status(shell::AccessStatus::Granted);
        platform.recorded_desk().set_focus(shell::TargetApp{"gedit", "Text Editor", 42},
                                           std::string("text"));
        ASSERT_TRUE(register_commands(dispatcher));
        ASSERT_TRUE(voice::register_commands(dispatcher));
    }
    // The cancel comes first so that a take still listening ends before its voice state closes.
    // Finishers are waited for last, because they may still be using states that this fixture
    // owns.
    void TearDown() override {
        (void)send("dictation_cancel");
        (void)voice->close();
        state->wait_finishers();
    }

    // The notebook's states: the voice state and a scripted speech engine
    // whose every decode answers `transcript`.
    void open_notebook(const std::string& transcript = "hello from the scripted engine") {
        // The scripted engine takes its answer from this file, so it has to be written before the
        // engine is made.
        const auto lines = temp.path() / "speech.txt";
        std::ofstream(lines) << transcript << "\n";
        auto speech = app::scripted_speech(temp.path() / "models", lines);
        // A failed assertion here leaves only this helper: the voice state would stay unregistered
        // and the calling test would carry on.
        ASSERT_TRUE(speech);
        states.manage(*speech);
        states.manage(voice);
    }

    // Gives JSON null when the command unexpectedly succeeded, so the caller's comparison fails
    // too instead of reading a success reply as an error.
    nlohmann::json error_of(const dispatch::testing::Sent& sent) {
        EXPECT_FALSE(sent.reply.ok) << sent.reply.json;
        return sent.reply.ok ? nlohmann::json() : parsed(sent.reply);
    }
    // Returns the id of the new take, or 0 when the start was refused; the tests see ids counted
    // from 1.
    std::uint64_t started(const std::string& args = "{}") {
        const auto sent = send("dictation_start", args);
        EXPECT_TRUE(sent.reply.ok) << sent.reply.json;
        return sent.reply.ok ? parsed(sent.reply).get<std::uint64_t>() : 0;
    }
    Strings said() { return testing::said(events); }
};

TEST_F(DictationCommands, a_take_is_heard_transcribed_cleaned_delivered_and_kept) {
    open_notebook();
    EXPECT_EQ(started(), 1u);
    EXPECT_EQ(said(), (Strings{"1 listening"}));
    // Without this wait the stop could arrive before the tone had been captured, leaving little or
    // nothing to transcribe.
    ASSERT_TRUE(source->wait_played(std::chrono::seconds(10)));
    const auto stop = send("dictation_stop");
    EXPECT_TRUE(stop.reply.ok) << stop.reply.json;
    // The reply carries no text. The outcome arrives as events, which are complete only once the
    // finishers are done.
    EXPECT_EQ(stop.reply.json, "null");
    state->wait_finishers();
    // There is no "cleaning" stage because the start named no cleanup.
    EXPECT_EQ(said(), (Strings{"1 listening", "1 transcribing", "1 delivering", "1 done"}));
    const auto done = events.named(kStateEvent).back().payload();
    EXPECT_EQ(done["text"], "hello from the scripted engine");
    EXPECT_EQ(done["kept"], true);
    EXPECT_EQ(done["delivery"]["kind"], "inserted");
    EXPECT_EQ(platform.recorded_desk().field_text(), "hello from the scripted engine");
    auto rows = history->page(std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].app_name, "Text Editor");
    // The audio is dropped once the take is done; what stays is the history's row.
    EXPECT_FALSE(state->spool().row("take-1"));
}

TEST_F(DictationCommands,
       cancel_without_a_take_answers_null_and_a_cancelled_take_has_nothing_to_stop) {
    open_notebook();
    const auto idle = send("dictation_cancel");
    EXPECT_EQ(idle.reply.json, "null");
    // A cancel with nothing live is silent as well as successful, so listeners see no stage for a
    // take that did not exist.
    EXPECT_TRUE(events.named(kStateEvent).empty());
    EXPECT_EQ(started(), 1u);
    EXPECT_EQ(send("dictation_cancel").reply.json, "null");
    EXPECT_EQ(error_of(send("dictation_stop")),
              (nlohmann::json{{"kind", "audio"}, {"message", "audio: nothing is being dictated"}}));
    EXPECT_EQ(said(), (Strings{"1 listening", "1 cancelled"}));
}

TEST_F(DictationCommands, the_microphone_has_one_user_and_a_refused_id_is_never_reused) {
    open_notebook();
    EXPECT_EQ(started(), 1u);
    EXPECT_EQ(error_of(send("dictation_start")),
              (nlohmann::json{
                  {"kind", "micInUse"},
                  {"message", "Dictation is using the microphone. Finish it, then try again."}}));
    (void)send("dictation_cancel");
    const auto note = send("voice_start", R"({"id":"0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e"})");
    ASSERT_TRUE(note.reply.ok) << note.reply.json;
    EXPECT_EQ(
        error_of(send("dictation_start")),
        (nlohmann::json{{"kind", "micInUse"},
                        {"message", "A voice note is recording. Finish it, then try again."}}));
    (void)send("voice_cancel");
    // Refused starts use up ids too: 1 was the first take, 2 was refused by that take, 3 by the
    // voice note, so this one is 4. The voice note itself takes no id from this count.
    EXPECT_EQ(started(), 4u);
}

TEST_F(DictationCommands, a_second_take_starts_while_the_first_finishes_with_the_next_id) {
    open_notebook();
    EXPECT_EQ(started(), 1u);
    ASSERT_TRUE(source->wait_played(std::chrono::seconds(10)));
    EXPECT_TRUE(send("dictation_stop").reply.ok);
    // Nothing waits for the first take here: the stop alone has to free the microphone for the
    // next start.
    EXPECT_EQ(started(), 2u);
}

TEST_F(DictationCommands,
       a_stale_first_take_left_by_a_failed_sweep_does_not_block_the_first_start) {
    open_notebook();
    // Written after the state was built, under the very name the first minted take will use.
    // Beginning take 1 therefore has to replace these files rather than refuse because they exist.
    std::filesystem::create_directories(temp.path() / "dictation-spool");
    std::ofstream(temp.path() / "dictation-spool" / "take-1.json")
        << R"({"id":"take-1","startedAtMs":1})";
    std::ofstream(temp.path() / "dictation-spool" / "take-1.pcm") << "old audio";
    EXPECT_EQ(started(), 1u);
}

TEST_F(DictationCommands, bad_arguments_are_refused_before_an_id_is_minted) {
    open_notebook();
    for (const char* args :
         {R"({"cleanup":{"kind":"cloud"}})", R"({"cleanup":{"kind":"local","tone":"x"}})",
          R"({"cleanup":{"prompt":"x"}})", R"({"language":3})", R"({"language":"xx"})"}) {
        const auto sent = send("dictation_start", args);
        EXPECT_FALSE(sent.reply.ok) << args;
    }
    EXPECT_TRUE(events.named(kStateEvent).empty());
    // Getting id 1 after five refusals shows that none of them minted an id. It also shows that a
    // blank prompt is accepted, unlike an unknown key or a language that isn't recognised.
    EXPECT_EQ(started(R"({"cleanup":{"kind":"local","prompt":"  "},"vocabulary":"Quorvane"})"), 1u);
}

TEST_F(DictationCommands, without_the_notebook_dictation_is_unavailable) {
    const nlohmann::json closed{
        {"kind", "unsupported"},
        {"message", "unsupported: dictation isn't available until the notebook opens"}};
    EXPECT_EQ(error_of(send("dictation_start")), closed);
    EXPECT_EQ(error_of(send("dictation_stop")), closed);
    // Cancel keeps its null answer even here, so a caller can send it without first knowing
    // whether dictation is available.
    EXPECT_EQ(send("dictation_cancel").reply.json, "null");
}

TEST_F(DictationCommands, a_model_that_is_still_downloading_or_missing_is_named) {
    states.manage(std::make_shared<stt::SttState>(
        temp.path() / "models", [] { return 64ULL << 30; },
        [] { return std::optional<std::vector<std::string>>(); }));
    states.manage(voice);
    // The engine's state exists but its model folder holds nothing, which is a different refusal
    // from "unsupported" above.
    EXPECT_EQ(
        error_of(send("dictation_start")),
        (nlohmann::json{{"kind", "noLocalModel"}, {"message", "noLocalModel: notInstalled"}}));
    // The same missing model is now reported as on its way, because the catalogue is busy and
    // names a download in flight.
    catalogue->busy->store(true);
    catalogue->in_flight->set(std::string("whisper-base"));
    EXPECT_EQ(error_of(send("dictation_start")),
              (nlohmann::json{{"kind", "noLocalModel"}, {"message", "noLocalModel: downloading"}}));
    // A start refused for its model must leave no claim behind, or the microphone would stay taken
    // by a take that never listened.
    EXPECT_FALSE(voice->holds_dictation(1));
}

}  // namespace
}  // namespace quorvane::dictation::pipeline
