// One dictation take under a virtual X server into the text entry of a GTK
// window in another process: the take's audio read from the dictation
// spool, the rules, the delivery ladder over AT-SPI and the history's row.
// The transcript is the test's own (the command runner's test hears one
// from the scripted engine), and the text goes to the real desktop's
// focused application rather than the headless platform's recorded one.
#include <gtest/gtest.h>
#include <unistd.h>

#include "diag/log.hpp"
#include "dictation/deliver/ladder.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/finish.hpp"
#include "shell/gtk/atspi_desk.hpp"
#include "shell/gtk/x11_board.hpp"
#include "shell/tests/piped_child.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/private_bus.hpp"
#include "test_support/temp_folder.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace quorvane::dictation::pipeline {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PipedChild;

// The take's steps, delivering into the desktop's focused application.
class IntoTheDesktop final : public Steps {
public:
    // Everything but the id and the target is held by reference, so the sink, the state and the
    // desk must outlive these steps.
    IntoTheDesktop(dispatch::EventSink& events, DictationState& state, std::uint64_t take,
                   deliver::Desk& desk, deliver::FocusTarget target)
        : events_(events), state_(state), take_(take), desk_(desk), target_(std::move(target)) {}
    bool say(const Stage& stage) override { return state_.say(events_, take_, stage); }
    // Asks the desk afresh on each call, since the focused field may have changed since the target
    // was captured.
    bool toward_secure() override { return deliver::not_secure(target_, desk_).secure; }
    Transcription transcribe(std::vector<float> samples) override {
        // The test spools 32'000 bytes, which at two bytes a sample is 16'000 samples. Any other
        // count means the pipeline read back something other than the whole take, and the take
        // then ends in an error.
        if (samples.size() != 16'000)
            return quorvane_support::fail(error::BridgeError::audio("not the take"));
        return Transcribed{"um water the plants on friday", std::string("en"), "whisper-base"};
    }
    cleanup::Ran clean_named(const cleanup::CleanupChoice&, const std::string&,
                             const std::optional<std::string>&) override {
        // The take below names no cleanup. A call here would yield a failure rather than a text
        // that could hide the work of the rules.
        return cleanup::Ran{std::nullopt, quorvane_support::fail(cleanup::CleanupError{})};
    }
    deliver::Delivery deliver(const std::string& text) override {
        return deliver::deliver_with(text, target_, desk_);
    }

private:
    dispatch::EventSink& events_;
    DictationState& state_;
    std::uint64_t take_;
    deliver::Desk& desk_;
    deliver::FocusTarget target_;
};

TEST(TakeIntoAWindow, the_spoken_take_lands_in_the_focused_entry_and_in_the_history) {
    quorvane::testing::VirtualDisplay display;
    quorvane::testing::PrivateBus bus;
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(bus.ready());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_NE(x, nullptr);
    quorvane::testing::TempFolder temp;
    // Static because the installed log serves the whole process and goes on writing here after
    // this test has returned.
    static quorvane::testing::TempFolder logs;
    if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));

    PipedChild window({QUORVANE_FOCUS_TARGET}, {"GSETTINGS_BACKEND=memory"});
    const auto mapped = window.line();
    ASSERT_TRUE(mapped && mapped->rfind("window ", 0) == 0);
    // The child's first line is "window " and its id. The prefix is 7 characters, so "window
    // 4194305" leaves 4194305 for stoul.
    XSetInputFocus(x, static_cast<::Window>(std::stoul(mapped->substr(7))), RevertToParent,
                   CurrentTime);
    // Waits until the server has handled the focus request, so that the child is told to focus its
    // entry only after its window has the input focus.
    XSync(x, False);
    window.write("focus entry\n");
    ASSERT_EQ(window.line(), "focused");
    auto desk = shell::gtk::make_atspi_desk();
    auto board = shell::gtk::make_x11_board();
    EXPECT_EQ(desk->request_access(), shell::AccessStatus::Granted);
    // Focus reaches the accessibility side asynchronously, so it is polled for up to five seconds
    // instead of being read once.
    ASSERT_TRUE(
        quorvane::testing::PrivateBus::wait_for([&] { return desk->focused() != nullptr; }, 5s));
    deliver::PasteRestore record;
    deliver::SystemDesk system(*desk, *board, record);

    dispatch::RecordingEventSink events;
    auto state = std::make_shared<DictationState>(temp.path());
    auto history = std::make_shared<HistoryStore>(HistoryStore::beside(temp.path()));

    Started take;
    take.take = state->mint();
    take.spool_id = spool_id_of(take.take);
    // Has to follow the focus steps above: the target is whatever holds the focus at this moment.
    take.target = deliver::capture_with(system, ::getpid());
    // Read before finishing, because a history wiped in between would change the generation and
    // the row would not be kept.
    take.history_generation = history->generation();
    voice_spool::Row row;
    row.id = take.spool_id;
    auto file = state->spool().begin(row, false);
    ASSERT_TRUE(file);
    // One second of audio at 32'000 bytes a second. Both bytes of a sample are equal, so each
    // sample is 0x2020 in either byte order, and not silence.
    const std::string audio(32'000, '\x20');
    ASSERT_TRUE(file->append(audio));
    file->close();
    // The file is closed and the take ended with its full length before finish reads the audio
    // back.
    state->spool().end_take(row.id, audio.size(), true);

    IntoTheDesktop steps(events, *state, take.take, system, take.target);
    AudioGone gone(state->spool(), take.spool_id);
    // Called directly instead of through a finisher, so the events can be read as soon as it
    // returns.
    finish(steps, *state, history.get(), take, 1.0, false, gone);

    const auto done = events.named(kStateEvent).back().payload();
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["kept"], true);
    EXPECT_EQ(done["delivery"]["kind"], "inserted");
    window.write("text\n");
    const auto typed = window.line();
    ASSERT_TRUE(typed);
    // Read back from the other process, so this compares what the entry really holds with what the
    // event claims was delivered.
    EXPECT_EQ(*typed, "text " + done["text"].get<std::string>());
    // The rules dropped the filler word from the delivered text, while the row's raw text below
    // keeps it as decoded.
    EXPECT_EQ(done["text"].get<std::string>().find("um"), std::string::npos);
    auto rows = history->page(std::nullopt, std::nullopt, 5);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].raw_text, "um water the plants on friday");
    // Checked while `gone` is still in scope: the row has to disappear without waiting for that
    // object's destruction.
    EXPECT_FALSE(state->spool().row(take.spool_id));
    XCloseDisplay(x);
}

}  // namespace
}  // namespace quorvane::dictation::pipeline
