/*
 * Sends the search pack commands through the dispatcher over temporary folders and checks the
 * status rows, the refusals and the marker file that records the choice. A test first lays down
 * the files it wants and only then calls launch(), because the active pack is settled there from
 * the marker and from what is on disk. The store made by launch() joins the model and ask state in
 * the shared registry, where the commands find it. Switches are observed through the store's
 * generation, the ask state's invalidation count and a count of started sweeps.
 */
#include "models/search_pack.hpp"

#include <gtest/gtest.h>

#include "ask/embedding.hpp"
#include "ask/reembed.hpp"
#include "models/commands.hpp"
#include "models/tests/model_test_support.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::models::testing {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::parsed;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

// A data folder with a resource folder beside it; the English files are
// small generated ones whose pins the fixture gives the store.
class SearchPacks : public dispatch::testing::DispatchTest {
protected:
    // Order matters in this block: members are initialised as declared, so temp must come before
    // the paths built on it, and the generated bytes before their digests.
    TempFolder temp;
    fs::path data = temp.path() / "data";
    fs::path resources = temp.path() / "app";
    std::string model_bytes = generated(5'000, 21);
    std::string vocab_bytes = generated(900, 22);
    std::string model_sha = sha_hex(model_bytes);
    std::string vocab_sha = sha_hex(vocab_bytes);
    std::shared_ptr<MlModelState> models = std::make_shared<MlModelState>(data / "models");
    std::shared_ptr<ask::AskState> ask = std::make_shared<ask::AskState>();

    // The pack store is deliberately not managed here: each test adds it through launch() once its
    // files are in place, so a command sent before that has no store to work on.
    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(resources / "resources" / "ml");
        states.manage(models);
        states.manage(ask);
        app::connect_model_hooks(states);
        ASSERT_TRUE(register_commands(dispatcher));
    }

    void ship_english() {
        write_file(resources / "resources" / "ml" / "all-MiniLM-L6-v2.onnx", model_bytes);
        write_file(resources / "resources" / "ml" / "wordpiece-vocab.txt", vocab_bytes);
    }
    // One byte of content is enough: launch and the switch accept such files as a whole pack, so
    // for the downloaded pack these paths go by presence and not by size or digest.
    void place(std::initializer_list<std::string_view> names) {
        fs::create_directories(data / "models");
        for (auto name : names) write_file(data / "models" / std::string(name), "x");
    }
    void place_all() {
        place({"multilingual-e5-small.onnx", "tokenizer.json", "mmarco-mMiniLMv2-L12.onnx"});
    }
    // The generated pins replace the store's own before it is handed to the registry. They must be
    // in place before the first status or path call, because the verdict on the English files is
    // then kept.
    std::shared_ptr<PackStore> launch() {
        EnglishPackLocation english{locate(resources, "all-MiniLM-L6-v2.onnx"),
                                    locate(resources, "wordpiece-vocab.txt")};
        auto store = PackStore::for_launch(data, english);
        store->english_files = {{{"all-MiniLM-L6-v2.onnx", model_bytes.size(), model_sha},
                                 {"wordpiece-vocab.txt", vocab_bytes.size(), vocab_sha}}};
        states.manage(store);
        return store;
    }
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After
    // a refusal the test goes on with the parsed error reply.
    nlohmann::json ok(const std::string& command, const std::string& payload = "{}") {
        auto sent = send(command, payload);
        EXPECT_TRUE(sent.reply.ok) << command << " " << sent.reply.json;
        return parsed(sent.reply);
    }
    fs::path marker() const { return data / "search-pack"; }
};

TEST_F(SearchPacks, a_fresh_install_runs_english_and_cannot_switch_to_a_pack_not_here) {
    ship_english();
    launch();
    // Parsed as ordered_json to keep the keys as sent; the plain json type sorts them, and the key
    // order checks below would prove nothing.
    const auto status = nlohmann::ordered_json::parse(send("ask_pack_status").reply.json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"active", "chosen", "packs", "reembed"}));
    EXPECT_EQ(status["active"], "english");
    EXPECT_EQ(status["chosen"], nullptr);
    EXPECT_EQ(status["packs"][0]["installed"], true);
    EXPECT_EQ(status["packs"][0]["problem"], nullptr);
    // Row 0 is English and row 1 is multilingual throughout these tests.
    const auto& multi = status["packs"][1];
    keys.clear();
    for (const auto& [key, value] : multi.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pack", "bundled", "installed", "active", "reranks",
                                              "embedderVersion", "downloads", "packBytes",
                                              "downloadBytes", "problem"}));
    EXPECT_EQ(multi["downloads"].size(), 3u);
    // With none of the three files here, what is left to download equals the size of the whole
    // pack.
    EXPECT_EQ(multi["downloadBytes"], 957'947'785u);
    EXPECT_EQ(multi["packBytes"], 957'947'785u);
    EXPECT_EQ(multi["problem"],
              "Download it before switching — Ask cannot run a pack that is not here.");
    EXPECT_EQ(status["reembed"].dump(), R"({"running":false,"done":0,"total":0})");

    auto refused = send("ask_set_pack", R"({"pack":"multilingual"})");
    ASSERT_FALSE(refused.reply.ok);
    // The refusal is the row's own problem text behind "invalid pack: ", so the two wordings must
    // change together.
    EXPECT_EQ(parsed(refused.reply)["message"],
              "invalid pack: Download it before switching — Ask cannot run a pack that is not "
              "here.");
    auto unknown = send("ask_set_pack", R"({"pack":"French"})");
    EXPECT_FALSE(unknown.reply.ok);
    // Neither the pack that is not here nor the unknown name left a marker, so a refused choice
    // cannot affect the next launch.
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(SearchPacks, a_copy_without_the_english_files_has_the_pack_not_installed_and_nothing_to_reinstall) {
    auto store = launch();  // nothing shipped
    EXPECT_TRUE(store->english_absent());
    auto status = ok("ask_pack_status");
    EXPECT_EQ(status["packs"][0]["installed"], false);
    // With both files absent the row gives no reason, although the pack is not installed; one file
    // present is enough to get a reason, as the next test shows.
    EXPECT_EQ(status["packs"][0]["problem"], nullptr);
    EXPECT_EQ(status["packs"][0]["bundled"], true);
    auto refused = send("ask_set_pack", R"({"pack":"english"})");
    ASSERT_FALSE(refused.reply.ok);
    EXPECT_EQ(parsed(refused.reply)["message"],
              "invalid pack: the English search pack is not installed in this copy");
}

TEST_F(SearchPacks, the_english_row_says_why_a_pack_short_of_one_file_cannot_run) {
    // Only the vocabulary is shipped, which makes the pack broken rather than absent.
    write_file(resources / "resources" / "ml" / "wordpiece-vocab.txt", vocab_bytes);
    auto store = launch();
    EXPECT_FALSE(store->english_absent());
    auto status = ok("ask_pack_status");
    EXPECT_EQ(status["packs"][0]["installed"], false);
    EXPECT_EQ(status["packs"][0]["problem"],
              "The built-in English search pack is not usable in this build — "
              "all-MiniLM-L6-v2.onnx is not in it. Reinstall Quorvane, or switch to All languages "
              "in Settings ▸ Voice & AI.");
    EXPECT_FALSE(send("ask_set_pack", R"({"pack":"english"})").reply.ok);
}

TEST_F(SearchPacks, a_damaged_vocabulary_is_named_and_remembered_for_the_process) {
    ship_english();
    std::string damaged = vocab_bytes;
    // Flipping one bit keeps the length at 900 bytes, so the size check passes and only the digest
    // can tell.
    damaged[3] ^= 1;
    write_file(resources / "resources" / "ml" / "wordpiece-vocab.txt", damaged);
    auto store = launch();
    const std::string expected =
        "The built-in English search pack is not usable in this build — wordpiece-vocab.txt "
        "does not match the checksum this build ships. Reinstall Quorvane, or switch to All "
        "languages in Settings ▸ Voice & AI.";
    EXPECT_EQ(ok("ask_pack_status")["packs"][0]["problem"], expected);
    // The good bytes are back on disk, yet the store still answers with the error from its first
    // check. Only a new store would look again.
    write_file(resources / "resources" / "ml" / "wordpiece-vocab.txt", vocab_bytes);
    EXPECT_EQ(store->english_paths().error(), expected);

    // verify_file keeps no verdict: it reads the restored file, and the length is reported even
    // though the digest given is the right one.
    EXPECT_EQ(verify_file(resources / "resources" / "ml" / "wordpiece-vocab.txt", 901, vocab_sha),
              "wordpiece-vocab.txt is 900 bytes and this build expects 901");
}

TEST_F(SearchPacks, only_the_reranker_missing_still_refuses_the_switch) {
    ship_english();
    place({"multilingual-e5-small.onnx", "tokenizer.json"});
    launch();
    auto multi = ok("ask_pack_status")["packs"][1];
    EXPECT_EQ(multi["downloads"], nlohmann::json::array({"mmarco-mMiniLMv2-L12.onnx"}));
    // The reranker alone. The two files already placed account for the other 487,237,788 of the
    // pack's 957,947,785 bytes.
    EXPECT_EQ(multi["downloadBytes"], 470'709'997u);
    EXPECT_EQ(multi["reranks"], false);
    // A pack that could embed but not rerank counts as not installed, so the switch below is
    // refused.
    EXPECT_EQ(multi["installed"], false);
    EXPECT_FALSE(send("ask_set_pack", R"({"pack":"multilingual"})").reply.ok);
}

TEST_F(SearchPacks, launch_follows_the_marker_only_when_the_pack_is_whole) {
    struct Case {
        std::optional<std::string> marker;
        bool whole;
        std::string active;
        nlohmann::json chosen;
    };
    // Without a marker a whole pack is used, but nothing counts as chosen. A trailing newline is
    // tolerated, while the capital in "Multilingual" makes the word read as English. In the last
    // row the choice stands although English runs in its place. The English files are never
    // shipped here, so English is the fallback even when it is not installed.
    const Case cases[] = {
        {std::nullopt, true, "multilingual", nullptr},
        {"english", true, "english", "english"},
        {"multilingual\n", true, "multilingual", "multilingual"},
        {"Multilingual", true, "english", "english"},
        {"multilingual", false, "english", "multilingual"},
    };
    for (const Case& c : cases) {
        // The downloaded files and the marker both live under data, so this keeps one case from
        // leaking into the next.
        fs::remove_all(data);
        fs::create_directories(data);
        if (c.whole) place_all();
        if (c.marker) write_file(marker(), *c.marker);
        auto store = launch();
        // Asks about this round's store directly instead of sending a command, which would go
        // through the registry.
        const auto status = models::status(*store, *models);
        EXPECT_EQ(status["active"], c.active) << c.marker.value_or("(none)") << " " << c.whole;
        EXPECT_EQ(status["chosen"], c.chosen) << c.marker.value_or("(none)");
        if (c.marker) EXPECT_EQ(read_file(marker()), *c.marker);  // launch never writes it
        else EXPECT_FALSE(fs::exists(marker()));
    }
}

TEST_F(SearchPacks, a_switch_records_the_choice_drops_the_models_and_starts_one_sweep) {
    ship_english();
    place_all();
    // Without this marker launch would already run the whole multilingual pack, and the switch
    // below would change nothing.
    write_file(marker(), "english");
    auto store = launch();
    // Taken as a baseline, so the checks count only the sweeps this test starts.
    const auto sweeps = ask::reembeds_started();

    auto status = ok("ask_set_pack", R"({"pack":"multilingual"})");
    EXPECT_EQ(status["active"], "multilingual");
    EXPECT_EQ(status["chosen"], "multilingual");
    EXPECT_EQ(read_file(marker()), "multilingual");
    // The generation and the invalidation count each rise by one per real switch; choosing the
    // active pack again must leave both alone.
    EXPECT_EQ(store->generation.load(), 1u);
    EXPECT_EQ(ask->models_invalidated(), 1u);
    EXPECT_EQ(ask::reembeds_started(), sweeps + 1);

    // The active pack again starts nothing, but a lost marker is written back.
    fs::remove(marker());
    ok("ask_set_pack", R"({"pack":"multilingual"})");
    EXPECT_EQ(read_file(marker()), "multilingual");
    EXPECT_EQ(store->generation.load(), 1u);
    EXPECT_EQ(ask::reembeds_started(), sweeps + 1);

    // Switching back works because ship_english() put both files in place, and it counts as a
    // second real switch.
    EXPECT_EQ(ok("ask_set_pack", R"({"pack":"english"})")["active"], "english");
    EXPECT_EQ(store->generation.load(), 2u);
    EXPECT_EQ(ask->models_invalidated(), 2u);
}

}  // namespace
}  // namespace quorvane::models::testing
