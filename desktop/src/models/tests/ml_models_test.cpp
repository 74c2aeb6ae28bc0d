/*
 * Drives the model download, cancel, remove and status commands through the dispatcher, against a
 * local service that serves small generated files. The fixture pins the size and digest of those
 * files under the real artifact names, so verification runs in full on little data. Tests then
 * compare the command's reply, the emitted events, the files on disk and the shared state, which
 * must agree on each outcome. Scripted answers from the service produce the failures. The last
 * test covers only how the download address is built.
 */
#include "models/ml_models.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "ask/embedding.hpp"
#include "models/commands.hpp"
#include "models/tests/model_test_support.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::models::testing {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::parsed;
using quorvane::testing::read_file;
using quorvane::testing::write_file;
using std::chrono::milliseconds;

// The store over three small generated files that carry the real names.
class MlModels : public dispatch::testing::DispatchTest {
protected:
    TempFolder temp;
    ServiceFake service;
    // Indexed in step with kMlArtifacts, digests and the status rows: entry 1 is tokenizer.json
    // with 70,000 bytes. An added artifact needs an entry here, because SetUp reads bytes[i] for
    // each one.
    std::vector<std::string> bytes{generated(300'000, 11), generated(70'000, 12),
                                   generated(200'000, 13)};
    std::vector<std::string> digests;
    std::shared_ptr<MlModelState> state;
    std::shared_ptr<ask::AskState> ask = std::make_shared<ask::AskState>();

    void SetUp() override {
        // Static, so the log folder outlives the single test that installs the log; later tests in
        // the process find it installed and skip this.
        static TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        std::vector<MlArtifact> pins;
        for (std::size_t i = 0; i < kMlArtifacts.size(); ++i) {
            digests.push_back(sha_hex(bytes[i]));
            pins.push_back({kMlArtifacts[i].name, bytes[i].size(), kMlArtifacts[i].required,
                            digests.back()});
            service.downloads().serve(std::string(kMlArtifacts[i].name), bytes[i]);
        }
        state = std::make_shared<MlModelState>(temp.path() / "models", pins);
        states.manage(state);
        states.manage(ask);
        app::connect_model_hooks(states);
        ASSERT_TRUE(register_commands(dispatcher));
        ::setenv("QUORVANE_ML_MODEL_BASE", (service.base() + "/multilingual/v1/").c_str(), 1);
    }
    // The variable belongs to the whole process, so it is cleared before another test can read
    // this fixture's service address.
    void TearDown() override { ::unsetenv("QUORVANE_ML_MODEL_BASE"); }

    const MlArtifact& tokenizer() const { return state->artifacts[1]; }
    // Returns only when the download has ended, so a test that has to act during one runs this on
    // another thread.
    dispatch::testing::Sent download(std::string_view key = "tokenizer.json") {
        return send("ask_model_download", nlohmann::json{{"key", key}}.dump());
    }
    std::vector<nlohmann::json> ml_events() const {
        std::vector<nlohmann::json> out;
        for (const auto& e : events.named(kMlDownloadEvent)) out.push_back(e.payload());
        return out;
    }
    std::string message_of(const dispatch::testing::Sent& sent) const {
        return parsed(sent.reply)["message"];
    }
};

TEST_F(MlModels, keys_outside_the_pack_are_refused_before_anything_happens) {
    state->busy->store(true);  // the English refusal comes first even while one runs
    for (const char* command : {"ask_model_download", "ask_model_remove"}) {
        auto english = send(command, R"({"key":"wordpiece-vocab.txt"})");
        ASSERT_FALSE(english.reply.ok);
        EXPECT_EQ(message_of(english),
                  "invalid key: \"wordpiece-vocab.txt\" ships inside the app — the English pack "
                  "is never downloaded or removed");
        // The name after "../" is a valid key, so this shows that the key is compared whole and
        // not reduced to its file name.
        auto other = send(command, R"({"key":"../tokenizer.json"})");
        ASSERT_FALSE(other.reply.ok);
        EXPECT_EQ(message_of(other), "invalid key: \"../tokenizer.json\" is not one of the Ask models");
    }
    EXPECT_TRUE(service.downloads().requests().empty());
    // The folder is not created by SetUp either, so its absence shows that the refusals left the
    // disk untouched.
    EXPECT_FALSE(fs::exists(state->dir));
}

TEST_F(MlModels, a_download_installs_the_verified_file_and_reports_each_phase) {
    auto sent = download();
    ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    EXPECT_EQ(parsed(sent.reply), true);
    EXPECT_EQ(read_file(state->final_path(tokenizer())), bytes[1]);
    EXPECT_FALSE(fs::exists(state->partial_path(tokenizer())));
    const auto all = ml_events();
    ASSERT_GE(all.size(), 2u);
    // Counted from the end, because the number of progress events before the last two is not
    // fixed.
    EXPECT_EQ(all[all.size() - 2]["phase"], "verifying");
    EXPECT_EQ(events.named(kMlDownloadEvent).back().payload_json,
              R"({"key":"tokenizer.json","phase":"done","received":70000,"total":70000,"message":null})");
    EXPECT_EQ(ask->models_invalidated(), 1u);
    EXPECT_FALSE(state->busy->load());
    EXPECT_EQ(state->in_flight->get(), std::nullopt);
    ASSERT_EQ(service.downloads().requests().size(), 1u);
    EXPECT_EQ(service.downloads().requests()[0].path, "/multilingual/v1/tokenizer.json");
}

TEST_F(MlModels, without_a_content_length_the_total_is_the_pinned_size) {
    service.downloads().script({DownloadAnswer::Kind::NoLength});
    ASSERT_TRUE(download().reply.ok);
    for (const auto& e : ml_events()) EXPECT_EQ(e["total"], tokenizer().bytes) << e.dump();
}

TEST_F(MlModels, a_body_that_misses_the_pin_is_discarded_and_the_next_attempt_starts_over) {
    // The three kinds miss the pin in different ways: one byte short, one byte over, and a changed
    // byte, which only the digest can reveal when the length is right.
    for (auto kind : {Kind::MissingByte, Kind::ExtraByte, Kind::CorruptByte}) {
        service.downloads().script({kind, 0, 500});
        auto sent = download();
        ASSERT_FALSE(sent.reply.ok);
        const std::string message = message_of(sent);
        EXPECT_NE(message.find("tokenizer.json does not match the pin — "), std::string::npos)
            << message;
        EXPECT_NE(message.find(", expected 70000 bytes / sha256 " + digests[1] +
                               ". The file was discarded rather than installed."),
                  std::string::npos)
            << message;
        EXPECT_EQ(ml_events().back()["phase"], "failed");
        EXPECT_EQ(ml_events().back()["message"], message);
        EXPECT_FALSE(fs::exists(state->partial_path(tokenizer())));
        EXPECT_FALSE(fs::exists(state->final_path(tokenizer())));
    }
    ASSERT_TRUE(download().reply.ok);
    // An empty range means that the whole file was asked for, so no attempt resumed from an
    // earlier one's bytes.
    for (const auto& request : service.downloads().requests()) EXPECT_EQ(request.range, "");
    // Three discarded downloads and one installed make 4.
    EXPECT_EQ(ask->models_invalidated(), 4u);  // whatever the outcome
}

TEST_F(MlModels, a_refused_request_names_the_address_and_leaves_no_partial) {
    // The status is worded as the page reads a refusal: "http status: 4xx".
    for (const int status : {404, 403, 500}) {
        service.downloads().script({Kind::Status, status});
        auto sent = download();
        ASSERT_FALSE(sent.reply.ok);
        const std::string expected = "network: " + service.base() +
                                     "/multilingual/v1/tokenizer.json: http status: " + std::to_string(status);
        EXPECT_EQ(message_of(sent), expected);
        EXPECT_EQ(ml_events().back()["phase"], "failed");
        EXPECT_EQ(ml_events().back()["message"], expected);
        EXPECT_FALSE(fs::exists(state->partial_path(tokenizer())));
    }
}

TEST_F(MlModels, cancel_ends_the_download_without_a_partial_and_busy_refuses_a_second) {
    // The delay keeps the download running long enough for the refusal, the status read and the
    // cancel below. The loop after the start waits for the first bytes, so that none of them comes
    // too early.
    service.downloads().script({Kind::Honest, 0, 0, milliseconds(0), milliseconds(40)});
    auto running = std::async(std::launch::async, [this] { return download(); });
    while (state->received->load() == 0) std::this_thread::sleep_for(milliseconds(5));
    // Another key than the running one, which shows that the busy flag covers the whole store and
    // not a single file.
    auto second = download("multilingual-e5-small.onnx");
    ASSERT_FALSE(second.reply.ok);
    EXPECT_EQ(message_of(second), "busy: a model download is already running");
    // A status read while it runs: the partial is not counted.
    auto rows = parsed(send("ask_model_status").reply);
    EXPECT_EQ(rows[1]["downloading"], true);
    EXPECT_GT(rows[1]["receivedBytes"], 0);
    EXPECT_EQ(rows[1]["bytes"], 0);
    EXPECT_TRUE(send("ask_model_cancel_download").reply.ok);
    auto sent = running.get();
    ASSERT_TRUE(sent.reply.ok);
    // Cancelling is not an error: the command succeeds and answers false, where a finished
    // download answers true.
    EXPECT_EQ(parsed(sent.reply), false);
    // The last event reports 0 received although bytes had arrived, in line with the partial being
    // deleted.
    EXPECT_EQ(events.named(kMlDownloadEvent).back().payload_json,
              R"({"key":"tokenizer.json","phase":"cancelled","received":0,"total":70000,"message":null})");
    EXPECT_FALSE(fs::exists(state->partial_path(tokenizer())));
    EXPECT_FALSE(state->busy->load());
}

TEST_F(MlModels, work_that_throws_still_gives_the_store_back) {
    // Throws from inside the event sink once the body has arrived and verification is announced,
    // so the busy flag and the in-flight entry are both set when the work is cut short.
    events.on_emit([](const dispatch::RecordingEventSink::Emitted& e) {
        if (e.payload_json.find("\"verifying\"") != std::string::npos)
            throw std::runtime_error("the window went away");
    });
    auto sent = download();
    ASSERT_FALSE(sent.reply.ok);
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(message_of(sent).rfind("network: the download task did not finish: ", 0), 0u)
        << message_of(sent);
    // The hook has to go before the retry, which would otherwise throw at the same phase.
    events.on_emit(nullptr);
    EXPECT_FALSE(state->busy->load());
    EXPECT_EQ(state->in_flight->get(), std::nullopt);
    EXPECT_TRUE(download().reply.ok);
}

TEST_F(MlModels, status_rows_read_size_and_digest_from_the_files_themselves) {
    fs::create_directories(state->dir);
    write_file(state->final_path(state->artifacts[0]), bytes[0]);
    std::string altered = bytes[1];
    // Flips one bit and keeps the length at 70,000, so the size still matches and only the digest
    // can mark the file as not installed.
    altered[7] ^= 1;
    write_file(state->final_path(tokenizer()), altered);
    write_file(state->partial_path(state->artifacts[2]), "left by a quit");

    auto reply = send("ask_model_status");
    // ordered_json keeps the keys as they were sent; plain json would sort them and hide a change
    // in their order.
    auto rows = nlohmann::ordered_json::parse(reply.reply.json);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "path", "required", "installed", "bytes",
                                              "expectedBytes", "expectedSha", "sha256", "verified",
                                              "downloading", "receivedBytes"}));
    EXPECT_EQ(rows[0]["installed"], true);
    EXPECT_EQ(rows[1]["sha256"], sha_hex(altered));
    EXPECT_EQ(rows[1]["verified"], false);
    EXPECT_EQ(rows[1]["installed"], false);
    // The 14 bytes of "left by a quit": with no download running, a leftover partial counts
    // towards the size, but it gets no digest.
    EXPECT_EQ(rows[2]["bytes"], 14);
    EXPECT_EQ(rows[2]["sha256"], nullptr);
    EXPECT_EQ(rows[2]["required"], false);
}

TEST_F(MlModels, removal_deletes_leftovers_and_forgets_the_digest) {
    fs::create_directories(state->dir);
    write_file(state->partial_path(tokenizer()), "half");
    auto none = send("ask_model_remove", R"({"key":"tokenizer.json"})");
    ASSERT_TRUE(none.reply.ok);
    // False means that no installed file was removed. The leftover partial is deleted all the
    // same, and the models are not invalidated, since nothing usable has changed.
    EXPECT_EQ(parsed(none.reply), false);
    EXPECT_FALSE(fs::exists(state->partial_path(tokenizer())));
    EXPECT_EQ(ask->models_invalidated(), 0u);

    write_file(state->final_path(tokenizer()), bytes[1]);
    (void)send("ask_model_status");
    // Taken after a status read has hashed the installed file. The status read after the removal
    // finds no file to hash, so the count must stay the same.
    const auto hashed = state->memo->files_hashed();
    auto removed = send("ask_model_remove", R"({"key":"tokenizer.json"})");
    EXPECT_EQ(parsed(removed.reply), true);
    EXPECT_EQ(ask->models_invalidated(), 1u);
    (void)send("ask_model_status");
    EXPECT_EQ(state->memo->files_hashed(), hashed);
}

TEST(MlModelBase, the_base_comes_from_the_environment_when_it_is_usable) {
    ::setenv("QUORVANE_ML_MODEL_BASE", "http://127.0.0.1:9/m//", 1);
    // Both trailing slashes are dropped and one is put back, so "/m//" gives "/m/tokenizer.json".
    EXPECT_EQ(ml_url_for("tokenizer.json"), "http://127.0.0.1:9/m/tokenizer.json");
    ::setenv("QUORVANE_ML_MODEL_BASE", "", 1);
    const std::string built_in = ml_url_for("tokenizer.json");
    ::unsetenv("QUORVANE_ML_MODEL_BASE");
    // An empty value and an unset variable lead to the same built-in address.
    EXPECT_EQ(built_in, ml_url_for("tokenizer.json"));
    EXPECT_NE(built_in.find("/multilingual/v1/tokenizer.json"), std::string::npos);
    EXPECT_EQ(built_in.rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace quorvane::models::testing
