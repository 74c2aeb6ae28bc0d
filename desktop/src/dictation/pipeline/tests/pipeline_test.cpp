/*
 * Checks the order, cancellation and cleanup rules of the finishing pipeline with scripted steps.
 * A typical test calls listen(), adjusts that take's script, calls stop() and waits for the
 * finishers before reading stages, stored rows and spooled audio. Where timing matters, one latch
 * tells the test that a step has been entered and another holds the step there, so overlaps
 * between takes are arranged rather than hoped for. Take ids start at 1 in each test, which is why
 * the expected stages can be written out literally.
 */
#include "dictation/pipeline/tests/pipeline_fixture.hpp"

namespace quorvane::dictation::pipeline::testing {
namespace {

using deliver::Delivery;
using Strings = std::vector<std::string>;

// Gives -1 for an item that is absent, so a plain comparison also serves as a "did not happen"
// check.
std::ptrdiff_t position(const Strings& list, const std::string& item) {
    const auto found = std::find(list.begin(), list.end(), item);
    return found == list.end() ? -1 : found - list.begin();
}

TEST_F(PipelineTest,
       a_later_take_transcribes_only_after_the_earlier_one_is_done_and_keeps_its_audio_till_then) {
    Latch hold, entered;
    const auto a = listen();
    scripts[a].hold_transcribe = &hold;
    scripts[a].in_transcribe = &entered;
    stop(a);
    // Take 1 is now inside its transcription and stays there until the hold opens, so take 2 is
    // certain to be stopped while take 1 is unfinished.
    entered.wait();
    const auto b = listen();
    stop(b);
    // The waiting take still needs its audio, because it is transcribed only after its turn comes.
    EXPECT_TRUE(audio_kept(b));
    hold.open();
    state->wait_finishers();
    const auto order = said();
    ASSERT_GE(position(order, "2 transcribing"), 0) << ::testing::PrintToString(order);
    EXPECT_GT(position(order, "2 transcribing"), position(order, "1 done"));
    EXPECT_FALSE(audio_kept(b));
    EXPECT_EQ(stored(), 2u);
}

TEST_F(
    PipelineTest,
    cancel_all_while_one_delivers_and_one_waits_cancels_both_in_order_and_keeps_the_delivered_row) {
    Latch hold, entered;
    const auto a = listen();
    scripts[a].hold_deliver = &hold;
    scripts[a].in_deliver = &entered;
    stop(a);
    entered.wait();
    const auto b = listen();
    stop(b);
    // Take 1 is in the middle of its delivery and take 2 has not begun transcribing. The hold
    // opens only after this call, so cancel_all must return without waiting for either take.
    state->cancel_all(states, events);
    hold.open();
    state->wait_finishers();
    // "2 listening" comes before both cancellations because take 2 was started during the held
    // delivery. Take 1 ends with "cancelled" instead of "done", and take 2 has no stage between
    // listening and its end.
    EXPECT_EQ(said(), (Strings{"1 listening", "1 transcribing", "1 delivering", "2 listening",
                               "1 cancelled", "2 cancelled"}));
    EXPECT_EQ(stored(), 1u);  // A's text reached the application: its row is written
    // Cancelled while waiting, take 2 was never decoded, and its audio goes without having been
    // read by the steps.
    EXPECT_EQ(position(seen.all(), "transcribe 2"), -1);
    EXPECT_FALSE(audio_kept(b));
    EXPECT_FALSE(state->is_finishing(a));
    EXPECT_FALSE(state->is_finishing(b));
}

TEST_F(PipelineTest, a_cancel_during_the_clean_up_types_nothing_and_says_only_cancelled) {
    const auto a = listen(cleanup::CleanupChoice{});
    // The cancel comes from inside the take's own cleanup step, so cancel_all would block for good
    // if it waited for that take to finish.
    scripts[a].during_clean = [this] { state->cancel_all(states, events); };
    stop(a);
    state->wait_finishers();
    EXPECT_EQ(said(), (Strings{"1 listening", "1 transcribing", "1 cleaning", "1 cancelled"}));
    // rfind with position 0 tests only the start of the string, so a result of 0 means the call
    // begins with "deliver".
    for (const auto& call : seen.all()) EXPECT_NE(call.rfind("deliver", 0), 0u) << call;
    // Unlike a cancel during delivery, this one came before any text reached an application, so no
    // row is written.
    EXPECT_EQ(stored(), 0u);
}

TEST_F(PipelineTest, a_cancelled_listening_take_is_said_once_and_then_has_nothing_to_stop) {
    const auto a = listen();
    // Frees the slot and names the cancelled take but says nothing itself; the stage comes from
    // say_cancelled below.
    const auto cancelled = voice->cancel_dictation(state->spool());
    ASSERT_EQ(cancelled, a);
    state->say_cancelled(events, a);
    EXPECT_EQ(said(), (Strings{"1 listening", "1 cancelled"}));
    // Neither the state nor the voice slot still knows the take, so a late stop finds nothing to
    // hand over.
    EXPECT_FALSE(state->to_finish(a));
    EXPECT_FALSE(voice->stop_dictation(state->spool()));
}

struct StageCase {
    const char* name;
    std::string transcript;
    bool choice;
    bool secure;
    voice::Heard::Kind heard;
    Delivery delivery;
    Strings stages;  // after "listening"
    // The expected last payload without its "take" key, which the test erases before comparing.
    nlohmann::json done;
    std::size_t rows;
};

// Makes a failure print the case's name instead of its raw bytes. It has to stay in StageCase's
// namespace, where the test library finds it by argument lookup.
void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

class Stages : public PipelineTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(Stages, each_take_ends_with_the_done_its_case_calls_for) {
    const auto& c = GetParam();
    const auto a = listen(c.choice ? std::optional<cleanup::CleanupChoice>(cleanup::CleanupChoice{})
                                   : std::nullopt);
    scripts[a].transcript = c.transcript;
    scripts[a].secure = c.secure;
    scripts[a].delivery = c.delivery;
    stop(a, c.heard);
    state->wait_finishers();
    // The cases list stage names only. For instance {"transcribing", "done"} becomes "1
    // listening", "1 transcribing", "1 done".
    Strings expected{"1 listening"};
    for (const auto& stage : c.stages) expected.push_back("1 " + stage);
    EXPECT_EQ(said(), expected);
    auto done = last_payload();
    done.erase("take");
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(stored(), c.rows);
}

// The ending for a transcript with no words in it, whether empty or only spaces: a failed delivery
// with its own reason, and nothing kept.
const nlohmann::json kNothing = {
    {"state", "done"},
    {"delivery", {{"kind", "failed"}, {"reason", "nothing_to_deliver"}}},
    {"text", ""},
    {"kept", false}};

// The blank and lost-microphone cases script an "inserted" delivery yet expect "failed", so the
// payload itself shows that the scripted delivery was not used. A lost microphone still keeps the
// text in the history, because the user would otherwise lose what was heard. A secure target goes
// to delivery without the chosen cleanup, and its event carries an empty text and leaves no row,
// so the words appear in neither place.
INSTANTIATE_TEST_SUITE_P(
    Takes, Stages,
    ::testing::Values(StageCase{"markers_only",
                                "",
                                false,
                                false,
                                voice::Heard::Kind::Clean,
                                Delivery::of(Delivery::Kind::Inserted),
                                {"transcribing", "done"},
                                kNothing,
                                0},
                      StageCase{"markers_only_with_a_choice",
                                "  ",
                                true,
                                false,
                                voice::Heard::Kind::Clean,
                                Delivery::of(Delivery::Kind::Inserted),
                                {"transcribing", "done"},
                                kNothing,
                                0},
                      StageCase{"mic_lost_types_nothing_but_keeps_the_take",
                                "hello there",
                                false,
                                false,
                                voice::Heard::Kind::MicLost,
                                Delivery::of(Delivery::Kind::Inserted),
                                {"transcribing", "done"},
                                {{"state", "done"},
                                 {"delivery", {{"kind", "failed"}, {"reason", "mic_disconnected"}}},
                                 {"text", "hello there"},
                                 {"kept", true}},
                                1},
                      StageCase{"secure_target_skips_the_clean_up",
                                "hello there",
                                true,
                                true,
                                voice::Heard::Kind::Clean,
                                Delivery::of(Delivery::Kind::RefusedSecure),
                                {"transcribing", "delivering", "done"},
                                {{"state", "done"},
                                 {"delivery", {{"kind", "refused_secure"}}},
                                 {"text", ""},
                                 {"kept", false}},
                                0},
                      StageCase{"a_chosen_clean_up_is_said_and_its_accepted_text_delivered",
                                "hello there",
                                true,
                                false,
                                voice::Heard::Kind::Clean,
                                Delivery::of(Delivery::Kind::Pasted),
                                {"transcribing", "cleaning", "delivering", "done"},
                                {{"state", "done"},
                                 {"delivery", {{"kind", "pasted"}}},
                                 {"text", "hello there"},
                                 {"kept", true}},
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, a_transcript_of_any_size_or_script_is_delivered_as_text) {
    std::string transcript;
    // One round is 51 bytes of UTF-8 in four scripts and an emoji, so the whole transcript is
    // 153'000 bytes.
    for (int i = 0; i < 3000; ++i) transcript += "привет мир 你好 नमस्ते 👋 ";
    const auto a = listen();
    scripts[a].transcript = transcript;
    stop(a);
    state->wait_finishers();
    const auto done = last_payload();
    ASSERT_EQ(done["state"], "done");
    const std::string text = done["text"];
    // The rules may alter the text, so it isn't compared with the transcript. More than 76'500
    // bytes must survive, and the delivered text must equal the reported one exactly.
    EXPECT_GT(text.size(), transcript.size() / 2);
    EXPECT_NE(position(seen.all(), "deliver 1: " + text), -1);
    EXPECT_EQ(done["kept"], true);
}

TEST_F(PipelineTest, a_history_wiped_since_the_start_keeps_nothing) {
    const auto a = listen();
    // The take recorded the history's generation when it began listening, so its row belongs to
    // the history that is wiped here. Delivery is unaffected; only the keeping is refused.
    ASSERT_TRUE(history->wipe());
    stop(a);
    state->wait_finishers();
    EXPECT_EQ(last_payload()["kept"], false);
    EXPECT_EQ(last_payload()["delivery"]["kind"], "inserted");
    EXPECT_EQ(stored(), 0u);
}

TEST_F(PipelineTest, a_failed_transcription_is_an_error_stage_and_removes_the_audio) {
    const auto a = listen();
    scripts[a].transcribe_error = error::BridgeError::no_local_model("notInstalled");
    stop(a);
    state->wait_finishers();
    // Comparing the whole payload also shows that an error stage carries no text, delivery or
    // "kept" key.
    EXPECT_EQ(last_payload(), (nlohmann::json{{"take", 1},
                                              {"state", "error"},
                                              {"kind", "noLocalModel"},
                                              {"message", "noLocalModel: notInstalled"}}));
    EXPECT_FALSE(audio_kept(a));
}

TEST_F(PipelineTest, a_stop_error_or_an_empty_mic_loss_is_the_takes_last_word) {
    const auto a = listen();
    EXPECT_TRUE(voice->release_dictation(a));
    // The stop's error is said as the take's last stage and is also returned, so the caller can
    // answer with it.
    auto failed =
        listening_ended(*app, a, spool_id_of(a),
                        quorvane_support::fail(error::BridgeError::audio("x")), scripted());
    EXPECT_FALSE(failed);
    const auto b = listen();
    EXPECT_TRUE(voice->release_dictation(b));
    // A microphone lost before anything was heard counts as handled, and the take ends as "done"
    // with the reason "mic_lost". A loss that left some audio gives "mic_disconnected" instead.
    EXPECT_TRUE(listening_ended(*app, b, spool_id_of(b),
                                voice::Heard{voice::Heard::Kind::MicLostEmpty, 0.2}, scripted()));
    EXPECT_EQ(said(), (Strings{"1 listening", "1 error", "2 listening", "2 done"}));
    EXPECT_EQ(last_payload()["delivery"]["reason"], "mic_lost");
    // Both takes ended before the pipeline proper: nothing was transcribed, cleaned or delivered.
    EXPECT_TRUE(seen.all().empty());
}

TEST_F(PipelineTest, a_quit_cancels_every_live_take_and_empties_the_spool) {
    Latch hold, entered;
    const auto a = listen();
    scripts[a].hold_transcribe = &hold;
    scripts[a].in_transcribe = &entered;
    stop(a);
    entered.wait();
    const auto b = listen();
    // Take 1 is held in its transcription and take 2 is still listening. The hold opens only
    // afterwards, so quitting must not wait for a decode under way.
    at_quit(states, events);
    hold.open();
    state->wait_finishers();
    EXPECT_EQ(said(), (Strings{"1 listening", "1 transcribing", "2 listening", "1 cancelled",
                               "2 cancelled"}));
    // The spool's folder itself is gone, not just the rows of the two takes.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "dictation-spool"));
    EXPECT_FALSE(voice->holds_dictation(b));
}

TEST_F(PipelineTest, the_launch_sweep_removes_what_a_crash_left_and_minds_no_folder) {
    const auto a = listen();
    EXPECT_TRUE(audio_kept(a));
    // Works from the data folder's path alone, so the audio of a take that was never stopped
    // serves as what a crash leaves behind.
    sweep_at_launch(temp.path());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "dictation-spool"));
    // The second sweep finds no folder, as on a first launch, and has to pass over that quietly.
    sweep_at_launch(temp.path());
    // The sweep removes files only; the voice slot is still claimed and is given back by hand.
    EXPECT_TRUE(voice->release_dictation(a));
}

TEST_F(PipelineTest, the_observer_hears_opening_said_finishing_and_abandoned) {
    const auto a = listen();
    stop(a);
    state->wait_finishers();
    const auto b = state->mint();
    ASSERT_TRUE(voice->claim_dictation(b));
    { auto guard = state->opening(events, *voice, b); }
    // Taken after both takes have ended, since the observer needs the same lock to record its
    // notices.
    std::lock_guard lock(news_mutex);
    using K = TakeNews::Kind;
    // The four "Said" notices of take 1 are listening, transcribing, delivering and done, with
    // "Finishing" falling after the first. Take 2 is abandoned because its guard leaves the inner
    // scope without ever reaching listening().
    const std::vector<std::pair<std::uint64_t, K>> expected{
        {1, K::Opening}, {1, K::Said}, {1, K::Finishing}, {1, K::Said},
        {1, K::Said},    {1, K::Said}, {2, K::Opening},   {2, K::Abandoned}};
    EXPECT_EQ(news, expected);
    // A second observer is turned down; the first one keeps its place.
    EXPECT_FALSE(state->observe([](std::uint64_t, const TakeNews&) {}));
}

TEST_F(PipelineTest,
       a_take_cancelled_before_its_capture_opened_gives_the_slot_back_and_says_cancelled) {
    const auto a = state->mint();
    // The id is already minted though nothing is live, and the cancel has to cover it. Otherwise a
    // take caught between its minting and its opening would begin to listen after the user had
    // cancelled.
    state->cancel_all(states, events);  // nothing live yet: nothing said
    ASSERT_TRUE(voice->claim_dictation(a));
    // Opening notices the earlier cancel: it returns a guard that is not live, releases the slot
    // claimed just above and says the take's only stage.
    auto guard = state->opening(events, *voice, a);
    EXPECT_FALSE(guard.live());
    EXPECT_FALSE(voice->holds_dictation(a));
    EXPECT_EQ(said(), (Strings{"1 cancelled"}));
}

}  // namespace
}  // namespace quorvane::dictation::pipeline::testing
