/*
 * Tests the life of the speech worker that SttState owns: opening a model, decoding, giving way to
 * another model, unloading when idle, and staying loaded when kept. Decodes go straight to
 * transcribe_blocking with a named model, while preload and the commands choose a model to keep.
 * Fake engines record what was opened and heard, and an atomic counter of seconds serves as the
 * clock, so idle periods are exact and need no sleeping. Unload and failure reasons are read back
 * from the diagnostic log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "diag/log.hpp"
#include "dispatch/state_registry.hpp"
#include "models/digest.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "stt/commands.hpp"
#include "stt/model_files_changed.hpp"
#include "stt/preload.hpp"
#include "stt/stt_state.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::stt {
namespace {

namespace fs = std::filesystem;
using quorvane_stt::catalogue::model_for;
using std::chrono::seconds;

// What the fake engines saw, shared with the worker threads.
struct WorkerScript {
    std::mutex mutex;
    std::vector<std::string> opened;  // model file names, in open order
    std::vector<std::string> languages;
    bool fail_open = false;
    bool throw_in_decode = false;

    // Returns a copy made under the lock, so a test can compare it while a worker may still be
    // adding to the list.
    std::vector<std::string> opens() {
        std::lock_guard lock(mutex);
        return opened;
    }
};

class FakeEngine : public engine::Loaded {
public:
    FakeEngine(std::shared_ptr<WorkerScript> script, Kind kind)
        : script_(std::move(script)), kind_(kind) {}
    Kind kind() const override { return kind_; }
    engine::TranscriptResult transcribe(const engine::AudioBuffer& audio,
                                        std::string_view language) override {
        return heard(audio, language, "plain");
    }
    engine::TranscriptResult transcribe_variant(const engine::AudioBuffer& audio,
                                                std::string_view language,
                                                const std::optional<std::string>&, bool,
                                                bool) override {
        return heard(audio, language, "variant");
    }

private:
    // The answer names the call that was used and the number of samples, so "plain 320" proves
    // both. The outer spaces and the no-break space are there for the tidying to remove.
    engine::TranscriptResult heard(const engine::AudioBuffer& audio, std::string_view language,
                                   const char* call) {
        // Throws before anything is recorded, so a failed decode leaves no entry in `languages`.
        if (script_->throw_in_decode) throw std::runtime_error("engine fault");
        {
            std::lock_guard lock(script_->mutex);
            script_->languages.emplace_back(language);
        }
        return engine::Transcript{
            "  " + std::string(call) + "\u00a0" + std::to_string(audio.samples().size()) + " ",
            language.empty() ? std::optional<std::string>("en") : std::string(language)};
    }
    std::shared_ptr<WorkerScript> script_;
    Kind kind_;
};

// Reads the whole log, which one process shares across these tests, so it may hold lines from
// earlier ones. It needs the log that SetUp installs.
std::string log_text() {
    std::ifstream in(diag::installed()->folder() / "diagnostic.log");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class Worker : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder temp;
    std::shared_ptr<WorkerScript> script = std::make_shared<WorkerScript>();
    // Shared with the clock lambdas, which hold their own reference and may be called from other
    // threads; hence the atomic.
    std::shared_ptr<std::atomic<std::int64_t>> now_s =
        std::make_shared<std::atomic<std::int64_t>>(1000);
    std::uint64_t memory = 64ULL << 30;
    models::Pins pins = models::Pins::built_in();
    std::shared_ptr<models::ModelState> catalogue;
    std::shared_ptr<SttState> speech;
    std::vector<std::string> contents;

    void SetUp() override {
        // Static because the log is installed once and outlives a single test; a folder owned by
        // the fixture would vanish beneath it.
        static quorvane::testing::TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        for (std::size_t i = 0; i < pins.speech.size(); ++i) {
            // Each model gets its own length and letter, and the pins are changed to match before
            // ModelState receives them.
            contents.emplace_back(500 + i, static_cast<char>('k' + i));
            models::Sha256 sha;
            sha.update(contents.back().data(), contents.back().size());
            pins.speech[i].bytes = contents.back().size();
            pins.speech[i].sha256 = sha.hex_final();
        }
        catalogue = std::make_shared<models::ModelState>(temp.path(), pins);
        fs::create_directories(catalogue->dir);
        SttState::Options options;
        options.memory = [this] { return memory; };
        options.cpu = [] { return std::optional<std::vector<std::string>>(); };
        // Notes the file name before it decides to fail, so opens() counts attempts and not only
        // successes.
        options.opener = [script = script](const fs::path& path,
                                           bool parakeet) -> engine::OpenResult {
            std::lock_guard lock(script->mutex);
            script->opened.push_back(path.filename().string());
            if (script->fail_open)
                return quorvane_support::fail(
                    engine::SttError{engine::SttError::Kind::Open, "bad model file"});
            return std::unique_ptr<engine::Loaded>(std::make_unique<FakeEngine>(
                script, parakeet ? engine::Loaded::Kind::Parakeet : engine::Loaded::Kind::Whisper));
        };
        options.clock = [now = now_s] { return Instant(seconds(now->load())); };
        speech = std::make_shared<SttState>(catalogue->dir, options);
        states.manage(speech);
        states.manage(catalogue);
        ASSERT_TRUE(register_commands(dispatcher));
    }
    // Also runs after a test that has closed the state itself, so closing twice has to work.
    void TearDown() override {
        speech->close();
        EXPECT_TRUE(speech->wait_closed(std::chrono::steady_clock::now() + seconds(5)));
    }

    void install(std::string_view key) {
        for (std::size_t i = 0; i < pins.speech.size(); ++i)
            if (pins.speech[i].key == key)
                quorvane::testing::write_file(catalogue->dir / pins.speech[i].file, contents[i]);
    }
    // Skips model resolution and asks for the named model directly, whether or not its file
    // exists. The 320 samples are 20 ms at 16 kHz.
    DecodeResult decode(std::string_view key, std::optional<std::string> language = "en") {
        return transcribe_blocking(*speech, DecodeRequest{std::vector<float>(320, 0.1F), "",
                                                          std::move(language), model_for(key)});
    }
    void advance(std::int64_t s) { now_s->fetch_add(s); }
};

TEST_F(Worker, two_decodes_of_one_model_open_it_once_and_answer_tidied_text) {
    install("whisper-base");
    auto first = decode("whisper-base");
    ASSERT_TRUE(first) << first.error().error.display();
    EXPECT_EQ(first->text, "plain 320");
    EXPECT_EQ(first->language, "en");
    EXPECT_EQ(first->model, "");
    auto second = decode("whisper-base", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "variant 320");  // no language: the detecting call
    EXPECT_EQ(script->opens(), std::vector<std::string>{"ggml-base-q5_1.bin"});
    // A loaded model's size is added to the free memory reading. The size is the one in the
    // catalogue, far above the few hundred bytes written by install().
    EXPECT_EQ(speech->speech_memory(), memory + model_for("whisper-base")->bytes);
}

// There is one worker at a time: asking for a second model opens it and takes over the key.
TEST_F(Worker, another_model_replaces_the_worker) {
    install("whisper-base");
    install("parakeet-v2");
    ASSERT_TRUE(decode("whisper-base"));
    ASSERT_TRUE(decode("parakeet-v2", std::nullopt));
    EXPECT_EQ(speech->worker_key(), "parakeet-v2");
    EXPECT_EQ(script->opens().size(), 2U);
    // The worker thread also writes this list, so it is read under the lock.
    std::lock_guard lock(script->mutex);
    EXPECT_EQ(script->languages.back(), "");  // Parakeet hears an empty language as automatic
}

TEST_F(Worker, load_failures_answer_before_load_and_count_no_memory) {
    // The file is gone: reported as not installed, nothing opened.
    auto missing = decode("whisper-small");
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error(),
        (DecodeFailure{error::BridgeError::stt(
                           "the speech model is not installed — Settings ▸ Voice & AI ▸ Download"),
                       false}));
    EXPECT_NE(log_text().find(" key=whisper-small engine=whisper why=missing"), std::string::npos);
    // A model that failed to load holds no memory, so nothing is added to the reading.
    EXPECT_EQ(speech->speech_memory(), memory);

    install("whisper-small");
    script->fail_open = true;
    auto refused = decode("whisper-small");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.display(), "speech: bad model file");
    EXPECT_EQ(speech->speech_memory(), memory);

    script->fail_open = false;  // the next job tries again
    EXPECT_TRUE(decode("whisper-small"));
}

// A loaded model no longer needs its file, so the deletion goes unnoticed until
// model_files_changed drops the worker. The next decode then has to open the file and finds it
// missing.
TEST_F(Worker, a_deleted_file_decodes_while_loaded_and_fails_after_invalidation) {
    install("whisper-base");
    ASSERT_TRUE(decode("whisper-base"));
    fs::remove(catalogue->dir / "ggml-base-q5_1.bin");
    EXPECT_TRUE(decode("whisper-base"));
    model_files_changed(states);  // nothing wanted: no keep pass
    auto after = decode("whisper-base");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().error.display(),
              "speech: the speech model is not installed — Settings ▸ Voice & AI ▸ Download");
    EXPECT_NE(log_text().find("why=missing"), std::string::npos);
}

// The samples are checked only once the model is open, so after_load is true here and false when
// the load itself failed.
TEST_F(Worker, rejected_samples_fail_after_load) {
    install("whisper-base");
    auto empty =
        transcribe_blocking(*speech, DecodeRequest{{}, "", "en", model_for("whisper-base")});
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().after_load);
    EXPECT_EQ(empty.error().error.display(),
              "speech: the capture was not something the engine can hear: no samples");
}

// The engine's exception ends the worker thread but not the process: the waiting caller gets an
// error with after_load true.
TEST_F(Worker, a_worker_that_dies_mid_decode_and_a_closed_state) {
    install("whisper-base");
    script->throw_in_decode = true;
    auto died = decode("whisper-base");
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error(),
              (DecodeFailure{error::BridgeError::stt("the transcription thread stopped mid-decode"),
                             true}));

    speech->close();
    // After close() no new worker starts, so the model used before and one never loaded fail
    // alike, with after_load false.
    for (auto key : {"whisper-base", "parakeet-v3"}) {
        auto gone = decode(key);
        ASSERT_FALSE(gone);
        EXPECT_EQ(
            gone.error(),
            (DecodeFailure{error::BridgeError::stt("the transcription thread is gone"), false}));
    }
    EXPECT_TRUE(speech->wait_closed(std::chrono::steady_clock::now() + seconds(5)));
    EXPECT_TRUE(speech->freed());
}

// reap_now tells three cases apart: 0 for no worker, 1 for a worker left loaded, 2 for one just
// unloaded. The limit is inclusive: 59 idle seconds keep the model and exactly 60 unload it.
TEST_F(Worker, an_unkept_model_unloads_after_sixty_idle_seconds) {
    install("whisper-base");
    ASSERT_TRUE(decode("whisper-base"));
    advance(59);
    EXPECT_EQ(speech->reap_now(), 1);
    advance(1);
    EXPECT_EQ(speech->reap_now(), 2);
    EXPECT_FALSE(speech->worker_key());
    EXPECT_EQ(speech->reap_now(), 0);
    EXPECT_NE(log_text().find(" key=whisper-base reason=idle idle_ms=60000"), std::string::npos);
}

TEST_F(Worker, the_kept_model_stays_in_launch_mode_and_while_dictating) {
    install("whisper-base");
    auto kept = preload(states, "en", "whisper-base");
    ASSERT_TRUE(kept);
    // The keep pass runs in the background, so the keys are only settled once this wait returns.
    kept->wait();
    EXPECT_EQ(speech->kept_key(), "whisper-base");
    EXPECT_EQ(speech->worker_key(), "whisper-base");
    advance(10'000);
    EXPECT_EQ(speech->reap_now(), 1);  // Launch: never

    // In dictate mode a kept model gets 600 idle seconds. The 10,000 already passed do not count;
    // otherwise the first check after the switch would unload it.
    ASSERT_TRUE(send("stt_speech_load", R"({"when":"dictate"})").reply.ok);
    // The idle period starts at the switch.
    advance(599);
    EXPECT_EQ(speech->reap_now(), 1);
    {
        // While this guard lives the worker is never idle, so even 5,000 seconds do not unload it.
        auto take = speech->dictating();
        advance(5'000);
        EXPECT_EQ(speech->reap_now(), 1);
    }
    // The take's end restarts the idle period.
    advance(599);
    EXPECT_EQ(speech->reap_now(), 1);
    // 599 + 1 makes 600 seconds since the take ended, which is the 600,000 ms the log reports.
    advance(1);
    EXPECT_EQ(speech->reap_now(), 2);
    EXPECT_NE(log_text().find("idle_ms=600000"), std::string::npos);
}

TEST_F(Worker, the_newest_of_two_quick_preloads_is_the_one_loaded) {
    install("whisper-base");
    install("whisper-small");
    // The command replies without waiting for the load, so the second preload may overtake the
    // first.
    ASSERT_TRUE(send("stt_preload", R"({"model":"whisper-base"})").reply.ok);
    auto second = preload(states, std::nullopt, "whisper-small");
    ASSERT_TRUE(second);
    second->wait();
    // The first pass may have run before the second was asked for; either
    // way the second leaves its model.
    EXPECT_EQ(speech->kept_key(), "whisper-small");
    EXPECT_EQ(speech->worker_key(), "whisper-small");
}

// Each request to keep a model takes a number, and only the newest may act. A late pass therefore
// cannot bring back a model that a newer request has replaced.
TEST_F(Worker, a_keep_pass_of_an_older_generation_does_nothing) {
    install("whisper-base");
    const auto old = speech->next_generation();
    const auto newest = speech->next_generation();
    speech->keep(model_for("whisper-base"), old);
    EXPECT_FALSE(speech->kept_key());
    EXPECT_FALSE(speech->worker_key());
    speech->keep(model_for("whisper-base"), newest);
    EXPECT_EQ(speech->kept_key(), "whisper-base");
    EXPECT_EQ(speech->worker_key(), "whisper-base");
    EXPECT_EQ(script->opens().size(), 1U);  // loaded ahead of the first decode
}

// Uses its own state so that the reaper can wake every 10 ms of real time, while the idle period
// still follows the hand-moved clock.
TEST_F(Worker, the_reaper_thread_unloads_an_idle_worker_on_its_own) {
    SttState::Options options;
    options.cpu = [] { return std::optional<std::vector<std::string>>(); };
    options.opener = [](const fs::path&, bool) -> engine::OpenResult {
        return quorvane_support::fail(engine::SttError{engine::SttError::Kind::Open, "unused"});
    };
    options.clock = [now = now_s] { return Instant(seconds(now->load())); };
    options.reaper_period = std::chrono::milliseconds(10);
    SttState quick(catalogue->dir, options);
    (void)quick.worker_tx(*model_for("whisper-base"));
    // One second past the 60 that an unkept worker is allowed.
    advance(61);
    (void)quorvane::testing::eventually([&] { return !quick.worker_key(); });
    EXPECT_FALSE(quick.worker_key());
    // TearDown closes only the fixture's state, so this one is closed and waited for here.
    quick.close();
    EXPECT_TRUE(quick.wait_closed(std::chrono::steady_clock::now() + seconds(5)));
}

// whisper-turbo is not installed, so the second preload finds nothing to keep. Its pass still runs
// and clears the earlier choice, so the old model does not stay loaded in place of the one asked
// for.
TEST_F(Worker, a_preload_that_cannot_resolve_unloads_the_kept_model) {
    install("whisper-base");
    preload(states, std::nullopt, "whisper-base")->wait();
    ASSERT_EQ(speech->worker_key(), "whisper-base");
    preload(states, std::nullopt, "whisper-turbo")->wait();
    EXPECT_FALSE(speech->kept_key());
    EXPECT_FALSE(speech->worker_key());
}

// Each value is close to a valid one: "Launch" and "EN" fail on case alone, and "whisper" is only
// the start of several keys.
TEST_F(Worker, commands_refuse_bad_arguments_before_anything_runs) {
    struct Case {
        const char* command;
        const char* payload;
        const char* message;
    } cases[] = {
        {"stt_speech_load", R"({"when":"Launch"})",
         "invalid when: \"Launch\" is not one of launch, dictate"},
        {"stt_preload", R"({"language":"EN"})",
         "invalid language: \"EN\" is not one of auto, en, es, pt, fr, de, ru, ko, zh, ja"},
        {"stt_preload", R"({"model":"whisper"})",
         "invalid model: \"whisper\" is not one of the speech models"},
    };
    for (const auto& c : cases) {
        auto sent = send(c.command, c.payload);
        ASSERT_FALSE(sent.reply.ok) << c.command;
        EXPECT_EQ(dispatch::testing::parsed(sent.reply)["message"], c.message) << c.payload;
    }
    // Nothing was remembered from the refused calls: no model is wanted and the loading mode is
    // still the default.
    EXPECT_FALSE(speech->wanted());
    EXPECT_EQ(speech->mode(), Loading::Launch);
}

}  // namespace
}  // namespace quorvane::stt
