/*
 * Sends the model commands through the dispatcher and checks their replies, the events and the
 * files left in the folder. Each test of the fixture has its own folder, a local download service
 * and a ModelState whose pins describe small generated bodies, so a real download and its digest
 * check finish quickly. The speech state reads memory and processor features from the fixture at
 * each call, so a test changes a member and sends again. The last test needs no dispatcher and
 * calls assemble_with directly to reach an exact memory limit.
 */
#include "models/commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/model_hooks.hpp"
#include "models/download.hpp"
#include "models/stt_models.hpp"
#include "models/tests/model_test_support.hpp"
#include "stt/stt_state.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::models::testing {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::parsed;
using quorvane::testing::write_file;
using std::chrono::milliseconds;

// The speech state holds lambdas that capture this fixture, so they may be called only while the
// test's fixture lives.
class ModelCommands : public dispatch::testing::DispatchTest {
protected:
    TempFolder temp;
    ServiceFake service;
    // The two bodies differ in length and content, so neither can pass for the other under the
    // pins made from them in SetUp.
    std::string base_bytes = generated(200'000, 3);
    std::string cleanup_bytes = generated(400'000, 4);
    std::shared_ptr<ModelState> state;
    // 64 GiB, which is enough for each of the five catalogue models to fit; tests about memory
    // lower it.
    std::uint64_t memory = 64ULL << 30;
    std::optional<std::vector<std::string>> missing_cpu;
    std::shared_ptr<stt::SttState> stt;

    void SetUp() override {
        // Static because the log is installed once per process and goes on writing to this folder
        // in later tests; a folder per test would vanish under it.
        static TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        Pins pins = Pins::built_in();
        // Only the first speech pin, whisper-base, is replaced. The other speech models keep their
        // built-in pins, so these bytes cannot install them.
        pins.speech[0].bytes = base_bytes.size();
        pins.speech[0].sha256 = sha_hex(base_bytes);
        pins.cleanup.bytes = cleanup_bytes.size();
        pins.cleanup.sha256 = sha_hex(cleanup_bytes);
        state = std::make_shared<ModelState>(temp.path(), pins);
        stt = std::make_shared<stt::SttState>(
            state->dir, [this] { return memory; }, [this] { return missing_cpu; });
        states.manage(state);
        states.manage(stt);
        app::connect_model_hooks(states);
        // The device reports a full tag, "fr-FR", while the answers are expected to carry the bare
        // code "fr".
        states.manage_new<stt_models::DeviceLanguages>(
            stt_models::DeviceLanguages{[] { return std::vector<std::string>{"fr-FR"}; }});
        ASSERT_TRUE(register_commands(dispatcher));
        // Served under the names in the pins, as the download asks for a file by its pinned name.
        service.downloads().serve(pins.cleanup.file, cleanup_bytes);
        service.downloads().serve(pins.speech[0].file, base_bytes);
        ::setenv("QUORVANE_STT_MODEL_BASE", (service.base() + "/ggml/v1").c_str(), 1);
        // Made here so that tests can write model files straight into it, without a download
        // first.
        fs::create_directories(state->dir);
    }
    // The environment belongs to the whole process, so the address must not reach the tests that
    // run next.
    void TearDown() override { ::unsetenv("QUORVANE_STT_MODEL_BASE"); }

    fs::path base_file() const { return state->dir / "ggml-base-q5_1.bin"; }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // refusal it answers null JSON, and the caller's own comparison then fails as well.
    nlohmann::json ok(const std::string& command, const std::string& payload = "{}") {
        auto sent = send(command, payload);
        EXPECT_TRUE(sent.reply.ok) << command << " " << sent.reply.json;
        return sent.reply.ok ? parsed(sent.reply) : nlohmann::json();
    }
    static std::vector<std::string> keys(const nlohmann::ordered_json& object) {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items()) out.push_back(key);
        return out;
    }
    // Parsed as ordered JSON because the plain type sorts its keys, and the key order could then
    // not be compared.
    nlohmann::ordered_json ordered(const std::string& command, const std::string& payload = "{}") {
        auto sent = send(command, payload);
        EXPECT_TRUE(sent.reply.ok) << sent.reply.json;
        return nlohmann::ordered_json::parse(sent.reply.json);
    }
};

TEST_F(ModelCommands, a_key_is_checked_against_the_catalogue_byte_for_byte) {
    EXPECT_EQ(ok("stt_model_status")["key"], "whisper-base");
    // An explicit null is the same as leaving the key out: both mean the default model.
    EXPECT_EQ(ok("stt_model_status", R"({"key":null})")["key"], "whisper-base");
    EXPECT_EQ(ok("stt_model_status", R"({"key":"parakeet-v3"})")["engine"], "parakeet");
    for (const char* command : {"stt_model_status", "stt_model_remove", "stt_model_download"}) {
        // Capitals, a leading blank and a path: none is trimmed, folded or used as a file name.
        for (const char* key : {"WHISPER-BASE", " whisper-base", "../../etc/passwd"}) {
            const auto sent = send(command, nlohmann::json{{"key", key}}.dump());
            ASSERT_FALSE(sent.reply.ok) << command;
            const auto error = parsed(sent.reply);
            EXPECT_EQ(error["kind"], "invalidArgument");
            // dump() puts the key in quotes, so the text reads: invalid key: "WHISPER-BASE" is not
            // one of the speech models.
            EXPECT_EQ(error["message"], "invalid key: " + nlohmann::json(key).dump() +
                                            " is not one of the speech models");
        }
    }
    // The refusal comes before any effect: nothing was asked of the server and the engine was not
    // told to let go of its model.
    EXPECT_TRUE(service.downloads().requests().empty());
    EXPECT_EQ(stt->invalidations(), 0u);
}

TEST_F(ModelCommands, status_reports_size_digest_and_installation_from_the_file_itself) {
    auto status = ordered("stt_model_status");
    EXPECT_EQ(keys(status),
              (std::vector<std::string>{"key", "displayName", "engine", "languages", "rank",
                                        "isDefault", "installed", "path", "bytes", "expectedBytes",
                                        "expectedSha", "sha256", "verified", "downloading",
                                        "receivedBytes", "partialBytes"}));
    EXPECT_EQ(status["bytes"], 0);
    EXPECT_EQ(status["sha256"], nullptr);
    EXPECT_EQ(status["path"], base_file().string());

    std::string altered = base_bytes;
    // Flipping one bit keeps the length, so only the digest can tell the file apart. It is then
    // reported in sha256 although the model is not installed.
    altered[100] ^= 1;
    write_file(base_file(), altered);
    status = ordered("stt_model_status");
    EXPECT_EQ(status["installed"], false);
    EXPECT_EQ(status["verified"], false);
    EXPECT_EQ(status["sha256"], sha_hex(altered));
    EXPECT_EQ(status["bytes"], status["expectedBytes"]);

    // One byte too long fails on size alone, so no digest is reported.
    write_file(base_file(), base_bytes + "x");
    status = ordered("stt_model_status");
    EXPECT_EQ(status["sha256"], nullptr);
    EXPECT_EQ(status["installed"], false);

    write_file(base_file(), base_bytes);
    // A partial beside a complete file is counted on its own and does not make the model less
    // installed.
    write_file(base_file().string() + ".partial", "abc");
    status = ordered("stt_model_status");
    EXPECT_EQ(status["installed"], true);
    EXPECT_EQ(status["verified"], true);
    EXPECT_EQ(status["partialBytes"], 3);

    const auto cleanup = ordered("cleanup_model_status");
    EXPECT_EQ(keys(cleanup),
              (std::vector<std::string>{"key", "displayName", "installed", "bytes", "expectedBytes",
                                        "downloading", "receivedBytes", "partialBytes",
                                        "otherDownload", "defaultInstructions"}));
    EXPECT_EQ(cleanup["installed"], false);
    // size() counts bytes, so an edit that changes the length of the default instructions has to
    // be matched here.
    EXPECT_EQ(cleanup["defaultInstructions"].get<std::string>().size(), 422u);
}

TEST_F(ModelCommands, removing_releases_the_engine_first_and_answers_whether_a_file_went) {
    // Without a file the answer is false, which is a success and not an error.
    EXPECT_EQ(ok("stt_model_remove"), false);
    EXPECT_EQ(stt->invalidations(), 0u);  // nothing to let go of
    write_file(base_file(), base_bytes);
    write_file(base_file().string() + ".partial", "abc");
    EXPECT_EQ(ok("stt_model_status")["installed"], true);
    EXPECT_EQ(ok("stt_model_remove", R"({"key":"whisper-base"})"), true);
    EXPECT_FALSE(fs::exists(base_file()));
    // Removal takes the model file only; the partial stays, so a later download can resume from
    // it.
    EXPECT_TRUE(fs::exists(base_file().string() + ".partial"));
    EXPECT_GE(stt->invalidations(), 1u);
    EXPECT_EQ(ok("stt_model_status")["installed"], false);

    EXPECT_EQ(ok("cleanup_model_remove"), false);
    // The name comes from the pin, since the status looks for the file under that name.
    write_file(state->dir / state->pins.cleanup.file, cleanup_bytes);
    EXPECT_EQ(ok("cleanup_model_status")["installed"], true);
    EXPECT_EQ(ok("cleanup_model_remove"), true);
    EXPECT_EQ(ok("cleanup_model_status")["installed"], false);
}

TEST_F(ModelCommands,
       cancel_also_ends_a_clean_up_download_and_a_speech_download_meanwhile_is_busy) {
    // The last value slows the body down, which leaves time for the commands below while the
    // transfer is still running.
    service.downloads().script({Kind::Honest, 0, 0, milliseconds(0), milliseconds(200)});
    auto download = std::async(std::launch::async, [&] { return send("cleanup_model_download"); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the first bytes so that the status below sees a transfer under way. The ten-second
    // bound keeps a download that does not start from hanging the test.
    while (state->received->load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(5));

    const auto cleanup = ok("cleanup_model_status");
    EXPECT_EQ(cleanup["downloading"], true);
    // False because this flag speaks of a speech download only; the clean-up model's own download
    // does not count as another.
    EXPECT_EQ(cleanup["otherDownload"], false);
    EXPECT_GT(cleanup["receivedBytes"], 0);
    const auto speech = ok("stt_model_status");
    EXPECT_EQ(speech["downloading"], false);
    // Bytes are arriving, but they belong to the clean-up model, so the speech status must not
    // claim them.
    EXPECT_EQ(speech["receivedBytes"], 0);
    // Asks for a model other than the one being loaded: one download at a time holds for the whole
    // store, not per model.
    const auto refused = send("stt_model_download", R"({"key":"whisper-small"})");
    ASSERT_FALSE(refused.reply.ok);
    EXPECT_EQ(parsed(refused.reply),
              (nlohmann::json{{"kind", "busy"},
                              {"message", "busy: a model download is already running"}}));

    // The speech command also ends a clean-up download. The cancelled command still answers null
    // with success; only the event's phase tells that it was cancelled.
    EXPECT_EQ(ok("stt_model_cancel_download"), nullptr);
    const auto answered = download.get();
    EXPECT_TRUE(answered.reply.ok);
    EXPECT_EQ(answered.reply.json, "null");
    const auto last = events.named(kCleanupEvent).back().payload();
    EXPECT_EQ(last["phase"], "cancelled");
    // Zero shows that a cancel removes the partial, unlike a removal, which leaves it.
    EXPECT_EQ(ok("cleanup_model_status")["partialBytes"], 0);
    EXPECT_TRUE(events.named(kSpeechEvent).empty());
}

TEST_F(ModelCommands, a_download_through_the_command_installs_and_answers_null) {
    const auto sent = send("stt_model_download");
    ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    EXPECT_EQ(sent.reply.json, "null");
    EXPECT_EQ(ok("stt_model_status")["installed"], true);
    // An installed file must make the speech state drop what it holds, or the engine would go on
    // without the new file.
    EXPECT_GE(stt->invalidations(), 1u);
    EXPECT_EQ(events.named(kSpeechEvent).back().payload()["phase"], "done");
}

TEST_F(ModelCommands, the_speech_model_rows_with_nothing_installed) {
    const auto answer = ordered("stt_models");
    EXPECT_EQ(keys(answer),
              (std::vector<std::string>{"models", "preferred", "choice", "heardIn",
                                        "deviceLanguage", "availableMemoryBytes", "installedBytes",
                                        "defaultModel", "missingCpuFeatures"}));
    // Compared as text, so the order of the keys counts too; neededFor is null because no language
    // was asked for.
    EXPECT_EQ(answer["choice"].dump(), R"({"kind":"nothingInstalled","neededFor":null})");
    EXPECT_EQ(answer["heardIn"], nullptr);
    EXPECT_EQ(answer["preferred"], "automatic");
    EXPECT_EQ(answer["deviceLanguage"], "fr");
    EXPECT_EQ(answer["defaultModel"], "whisper-base");
    ASSERT_EQ(answer["models"].size(), 5u);
    EXPECT_EQ(
        keys(answer["models"][0]),
        (std::vector<std::string>{"key", "displayName", "engine", "languages", "automaticLanguages",
                                  "autoDetectsLanguage", "rank", "isDefault", "installed", "bytes",
                                  "expectedBytes", "downloading", "receivedBytes", "partialBytes",
                                  "peakBytes", "fit", "offered", "selectable", "listensFor"}));
    const char* order[] = {"whisper-base", "whisper-small", "whisper-turbo", "parakeet-v3",
                           "parakeet-v2"};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& row = answer["models"][i];
        EXPECT_EQ(row["key"], order[i]);
        // Each model fits the 64 GiB, but none is installed, so none can be selected.
        EXPECT_EQ(row["selectable"], false);
        EXPECT_EQ(row["fit"].dump(), R"({"kind":"fits"})");
    }
    // No language was asked for. parakeet-v3 takes the device's French, parakeet-v2 falls back to
    // English, and whisper-base gets null because it detects the language itself.
    EXPECT_EQ(answer["models"][3]["listensFor"], "fr");
    EXPECT_EQ(answer["models"][4]["listensFor"], "en");
    EXPECT_EQ(answer["models"][0]["listensFor"], nullptr);
}

TEST_F(ModelCommands, with_memory_unreadable_no_model_fits) {
    // The lambda in SetUp reads this member at the call, so the change reaches the speech state
    // that is already registered.
    memory = 0;
    const auto answer = ordered("stt_models");
    EXPECT_EQ(answer["availableMemoryBytes"], 0);
    for (const auto& row : answer["models"]) {
        EXPECT_EQ(row["fit"]["kind"], "tooMuchMemory");
        EXPECT_EQ(row["fit"]["allowedBytes"], 0);
        EXPECT_EQ(row["fit"]["peakBytes"], row["peakBytes"]);
        EXPECT_EQ(row["offered"], false);
    }
    EXPECT_EQ(stt_models::available_memory_in((temp.path() / "none").string()), 0u);
    // The MemTotal line comes first to show that other lines are skipped; 2048 kB is 2048 * 1024 =
    // 2,097,152 bytes.
    write_file(temp.path() / "meminfo", "MemTotal:  100 kB\nMemAvailable:    2048 kB\n");
    EXPECT_EQ(stt_models::available_memory_in((temp.path() / "meminfo").string()),
              2u * 1024 * 1024);
    write_file(temp.path() / "meminfo", "MemAvailable: lots\n");
    EXPECT_EQ(stt_models::available_memory_in((temp.path() / "meminfo").string()), 0u);
    // Reads the real /proc/meminfo, so this line needs a machine that provides it.
    EXPECT_GT(stt_models::available_memory(), 0u);
}

TEST_F(ModelCommands, an_installed_model_is_chosen_and_selectable_for_what_it_hears) {
    write_file(base_file(), base_bytes);
    // A preference of blanks is trimmed to nothing and counts as none, hence "automatic" below.
    auto answer = ordered("stt_models", R"({"language":"fr","preferred":"  "})");
    EXPECT_EQ(answer["choice"].dump(), R"({"kind":"use","key":"whisper-base"})");
    EXPECT_EQ(answer["heardIn"], "fr");
    EXPECT_EQ(answer["preferred"], "automatic");
    EXPECT_EQ(answer["installedBytes"], base_bytes.size());
    EXPECT_EQ(answer["models"][0]["selectable"], true);
    EXPECT_EQ(answer["models"][0]["installed"], true);

    // The words are compared as written. "AUTO" is therefore taken as a language no model hears
    // and as a key no model has, which gives an unavailable choice and no selectable row.
    answer = ordered("stt_models", R"({"language":"AUTO","preferred":"AUTO"})");
    EXPECT_EQ(answer["choice"].dump(),
              R"({"kind":"unavailable","preferred":"AUTO","notInstalled":true})");
    for (const auto& row : answer["models"]) {
        EXPECT_EQ(row["selectable"], false);
        // Null because a language was given, even though no model knows it.
        EXPECT_EQ(row["listensFor"], nullptr);
    }

    // whisper-base is still installed and still fits, so only the missing feature can turn
    // selectable off.
    missing_cpu = std::vector<std::string>{"avx2"};
    answer = ordered("stt_models");
    EXPECT_EQ(answer["missingCpuFeatures"].dump(), R"(["avx2"])");
    EXPECT_EQ(answer["models"][0]["selectable"], false);
}

TEST(SttModelRows, a_peak_of_exactly_half_the_memory_fits_and_one_byte_more_does_not) {
    stt_models::OnDisk states;
    // Each row gets its full catalogue size, but only parakeet-v2 is marked installed, so the
    // choice depends on that one model.
    for (const auto& model : quorvane_stt::catalogue::kCatalogue)
        states.emplace_back(
            &model, stt_models::RowState{model.bytes, 0, 0, model.key == "parakeet-v2", false});
    const std::uint64_t peak = quorvane_stt::catalogue::model_for("parakeet-v2")->peak_bytes();
    const std::vector<std::string> device = {"de-DE"};
    auto answer = stt_models::assemble_with(states, std::nullopt, std::nullopt, 2 * peak, device);
    EXPECT_EQ(answer["models"][4]["fit"].dump(), R"({"kind":"fits"})");
    EXPECT_EQ(answer["choice"].dump(), R"({"kind":"use","key":"parakeet-v2"})");
    // The device is German, yet the only installed model hears English, so the language follows
    // the model.
    EXPECT_EQ(answer["heardIn"], "en");
    // One byte less makes half the memory fall below the peak. The model is still on disk, but the
    // policy passes over a model that does not fit and answers as if nothing were installed.
    answer = stt_models::assemble_with(states, std::nullopt, std::nullopt, 2 * peak - 1, device);
    EXPECT_EQ(answer["models"][4]["fit"]["kind"], "tooMuchMemory");
    EXPECT_EQ(answer["choice"].dump(), R"({"kind":"nothingInstalled","neededFor":null})");
}

}  // namespace
}  // namespace quorvane::models::testing
