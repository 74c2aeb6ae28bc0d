// A dictation state over a temporary data folder, with the voice state, the
// history and the headless platform, and takes driven by hand: claimed,
// listening with audio in the spool, stopped into the pipeline with steps
// that a test scripts and holds on latches.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "diag/log.hpp"
#include "dictation/history/history_store.hpp"
#include "dictation/pipeline/finish.hpp"
#include "dispatch/events.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/temp_folder.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::pipeline::testing {

// Opens once; every wait after that returns at once.
class Latch {
public:
    // The flag is set under the lock, so an opening cannot slip between a waiter's check and its
    // sleep and be missed.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // Testing the flag lets a wait that comes after the opening return at once, and sends a
        // spurious wakeup back to sleep.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What the scripted steps do for one take, and what they saw.
struct Script {
    // The steps read these fields without a lock while the take finishes, so a test sets them
    // after listen() and before stop().
    std::string transcript = "hello there";
    std::optional<error::BridgeError> transcribe_error;
    bool secure = false;
    deliver::Delivery delivery = deliver::Delivery::of(deliver::Delivery::Kind::Inserted);
    cleanup::RunResult cleaned = std::string("hello there");
    // The latches are borrowed and null means "don't pause". They are usually a test's locals, so
    // the test has to open them and wait for the finishers before it returns.
    Latch* hold_transcribe = nullptr;
    Latch* hold_deliver = nullptr;
    Latch* in_transcribe = nullptr;  // opened on entry
    Latch* in_deliver = nullptr;
    // Runs inside the cleanup step, before its result is returned, which lets a test cancel at
    // exactly that point.
    std::function<void()> during_clean;
};

// One record shared by the steps of all takes. all() hands out a copy, so a test can walk it
// without holding the lock.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> calls;  // "transcribe 1", "deliver 2: text", ...
    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class ScriptedSteps final : public Steps {
public:
    ScriptedSteps(dispatch::EventSink& events, DictationState& state, std::uint64_t take,
                  Script& script, Seen& seen)
        : events_(events), state_(state), take_(take), script_(script), seen_(seen) {}
    // Goes through the real state, so a cancelled take is silenced here by the same rule as
    // outside the tests.
    bool say(const Stage& stage) override { return state_.say(events_, take_, stage); }
    bool toward_secure() override { return script_.secure; }
    Transcription transcribe(std::vector<float>) override {
        // Noted before either latch is touched, so a test woken by in_transcribe already finds the
        // call in the record.
        seen_.note("transcribe " + std::to_string(take_));
        // Must come before the hold: a test waits for this latch first and opens the hold later,
        // so the reverse order would leave both sides waiting.
        if (script_.in_transcribe) script_.in_transcribe->open();
        if (script_.hold_transcribe) script_.hold_transcribe->wait();
        if (script_.transcribe_error) return quorvane_support::fail(*script_.transcribe_error);
        return Transcribed{script_.transcript, std::string("en"), "whisper-base"};
    }
    cleanup::Ran clean_named(const cleanup::CleanupChoice&, const std::string& text,
                             const std::optional<std::string>&) override {
        seen_.note("clean " + std::to_string(take_) + ": " + text);
        if (script_.during_clean) script_.during_clean();
        return cleanup::Ran{std::nullopt, script_.cleaned};
    }
    deliver::Delivery deliver(const std::string& text) override {
        seen_.note("deliver " + std::to_string(take_) + ": " + text);
        if (script_.in_deliver) script_.in_deliver->open();
        if (script_.hold_deliver) script_.hold_deliver->wait();
        // The scripted outcome is returned even if the take was cancelled during the hold, as with
        // text that has already reached an application.
        return script_.delivery;
    }

private:
    dispatch::EventSink& events_;
    DictationState& state_;
    std::uint64_t take_;
    Script& script_;
    Seen& seen_;
};

// The states every dictation test stands on, over a registry and events of
// the test's own: the headless platform, the dictation and voice states and
// the history, in a temporary data folder.
struct DictationHost {
    // Members are built in the order they are declared, so the platform exists before the handle
    // that refers to it. The registry and the sink are borrowed and must outlive this object.
    DictationHost(dispatch::StateRegistry& states, dispatch::RecordingEventSink& events)
        : app(std::make_shared<shell::AppHandle>(platform, states, events,
                                                 std::vector<std::string>{})) {
        // Static, because the log is installed once per process and outlives the host that
        // happened to install it.
        static quorvane::testing::TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        // The voice state is left out on purpose: PipelineTest registers it in SetUp, and the
        // command tests do so only when they open the notebook.
        states.manage(app);
        states.manage(state);
        states.manage(history);
    }
    // Comes first because the state and the history below take their paths from it. Being
    // destroyed last, it also keeps the folder until they are gone.
    quorvane::testing::TempFolder temp;
    shell::headless::HeadlessPlatform platform;
    std::shared_ptr<shell::AppHandle> app;
    std::shared_ptr<DictationState> state = std::make_shared<DictationState>(temp.path());
    std::shared_ptr<voice::VoiceState> voice = std::make_shared<voice::VoiceState>();
    std::shared_ptr<HistoryStore> history =
        std::make_shared<HistoryStore>(HistoryStore::beside(temp.path()));
};

// "take state" of every "dictation://state" event, in order.
inline std::vector<std::string> said(const dispatch::RecordingEventSink& events) {
    std::vector<std::string> out;
    for (const auto& e : events.named(kStateEvent)) {
        const auto payload = e.payload();
        out.push_back(std::to_string(payload["take"].get<std::uint64_t>()) + " " +
                      payload["state"].get<std::string>());
    }
    return out;
}

class PipelineTest : public ::testing::Test {
protected:
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    // Placed after the registry and the sink it refers to, and before the references bound to its
    // members.
    DictationHost host{states, events};
    quorvane::testing::TempFolder& temp = host.temp;
    std::shared_ptr<shell::AppHandle>& app = host.app;
    std::shared_ptr<DictationState>& state = host.state;
    std::shared_ptr<voice::VoiceState>& voice = host.voice;
    std::shared_ptr<HistoryStore>& history = host.history;
    // A std::map keeps references to its elements valid when others are inserted. A running take
    // can therefore hold its Script& while listen() adds the next one.
    std::map<std::uint64_t, Script> scripts;
    Seen seen;
    std::vector<std::pair<std::uint64_t, TakeNews::Kind>> news;
    // Notices may come from a finisher as well as from the test's own thread, so the list needs a
    // lock.
    std::mutex news_mutex;

    void SetUp() override {
        states.manage(voice);
        state->observe([this](std::uint64_t take, const TakeNews& notice) {
            std::lock_guard lock(news_mutex);
            news.emplace_back(take, notice.kind);
        });
    }
    // Finishers use the scripts, the record and the observer's list, all of which die with the
    // fixture.
    void TearDown() override { state->wait_finishers(); }

    StepsFor scripted() {
        return [this](shell::AppHandle& handle, DictationState& s,
                      const Started& record) -> std::unique_ptr<Steps> {
            return std::make_unique<ScriptedSteps>(handle.events(), s, record.take,
                                                   scripts[record.take], seen);
        };
    }

    // Claims the slot, spools `seconds` of audio and says "listening".
    std::uint64_t listen(std::optional<cleanup::CleanupChoice> choice = std::nullopt,
                         double seconds = 0.5) {
        const std::uint64_t take = state->mint();
        // Creates the take's default script now, so the factory's later lookup finds it instead of
        // changing the map during the pipeline's work.
        scripts[take];
        EXPECT_TRUE(voice->claim_dictation(take));
        // The guard covers the time between claiming the slot and listening. If it is dropped
        // before listening() takes it, the take counts as abandoned.
        auto guard = state->opening(events, *voice, take);
        voice_spool::Row row;
        row.id = spool_id_of(take);
        auto file = state->spool().begin(row, false);
        EXPECT_TRUE(file) << (file ? "" : file.error().text());
        // The default 0.5 seconds gives 16'000 bytes, or 8'000 two-byte samples.
        const std::string audio(static_cast<std::size_t>(seconds * 32'000), '\x10');
        if (file) {
            EXPECT_TRUE(file->append(audio));
        }
        state->spool().end_take(row.id, audio.size(), true);
        Started record;
        record.take = take;
        record.spool_id = row.id;
        record.cleanup = choice;
        // Remembers the history as it was at the start, so that a later wipe also covers this
        // take.
        record.history_generation = history->generation();
        EXPECT_TRUE(state->listening(events, *voice, guard, std::move(record)));
        return take;
    }

    // Ends the capture and hands the take to the pipeline.
    void stop(std::uint64_t take, voice::Heard::Kind kind = voice::Heard::Kind::Clean,
              double seconds = 0.5) {
        // The slot is released before the handover, which is why a test can call listen() again
        // while this take is still finishing. Nothing here waits for the result.
        EXPECT_TRUE(voice->release_dictation(take));
        auto handed =
            listening_ended(*app, take, spool_id_of(take), voice::Heard{kind, seconds}, scripted());
        EXPECT_TRUE(handed);
    }

    bool audio_kept(std::uint64_t take) {
        return state->spool().row(spool_id_of(take)).has_value();
    }

    std::vector<std::string> said() { return testing::said(events); }
    // Needs at least one stage to have been said, since back() on an empty list is undefined.
    nlohmann::json last_payload() { return events.named(kStateEvent).back().payload(); }
    // Counts at most 50 rows, and gives 0 when the page cannot be read.
    std::size_t stored() {
        auto page = history->page(std::nullopt, std::nullopt, 50);
        return page ? page->size() : 0;
    }
};

}  // namespace quorvane::dictation::pipeline::testing
