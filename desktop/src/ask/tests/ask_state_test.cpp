/*
 * Tests the ask state with real model files on disk, with a scripted embedder, and through JSON
 * commands sent to the dispatcher. The state holds two things that the tests change and watch: a
 * cache of loaded models, and an engine snapshot with categories, their vectors and the
 * vocabulary. loaded() opens the active pack and keeps it until the pack is switched or the cache
 * is invalidated. set_categories and set_vocabulary publish changes that a later engine() call
 * sees, while a snapshot taken earlier stays as it was. The keyword-only embedder and the reader
 * of vocabulary terms are checked on their own.
 */
#include "ask/ask_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ask/commands.hpp"
#include "ask/tests/ask_fixture.hpp"
#include "models/stt_models.hpp"
#include "models/tests/model_test_support.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::ask::testing {
namespace {

namespace fs = std::filesystem;
using models::SearchPack;
using quorvane::testing::write_file;

// The test models of the text-model library, generated into the test's
// folder, and tokenizer files small enough to write by hand.
class PackFiles : public ::testing::Test {
protected:
    // Must stay the first member, because the paths below are built from it.
    quorvane::testing::TempFolder temp;
    fs::path data = temp.path();
    fs::path models_dir = temp.path() / "models";
    fs::path generated = temp.path() / "generated";

    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test here needs its own
        // check for the runtime.
        if (!has_model_runtime()) GTEST_SKIP() << "built without the native inference libraries";
        fs::create_directories(models_dir);
        // Runs a script through the shell, so these tests need /usr/bin/python3. The single quotes
        // keep paths with spaces in one piece.
        const std::string command = "/usr/bin/python3 '" QUORVANE_SOURCE_DIR
                                    "/core/quorvane-ml/tests/fixtures/make_onnx_fixtures.py' '" +
                                    generated.string() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The same model bytes serve both packs, so tests tell the packs apart by version and flags,
    // not by what the model computes.
    std::string model_bytes() { return quorvane::testing::read_file(generated / "pooled.onnx"); }
    // Empty reranker_bytes stands for the generated working reranker; other text is written as the
    // file's content. With reranker false no file is written and the bytes are ignored.
    void place_multilingual(bool reranker, const std::string& reranker_bytes = "") {
        write_file(models_dir / kE5Model, model_bytes());
        write_file(models_dir / kE5Tokenizer,
                   R"({"normalizer":null,"pre_tokenizer":{"type":"Metaspace",
            "replacement":"\u2581","prepend_scheme":"always","split":true},
            "added_tokens":[{"id":0,"content":"<s>","special":true},{"id":1,"content":"<pad>","special":true},
                            {"id":2,"content":"</s>","special":true},{"id":3,"content":"<unk>","special":true}],
            "model":{"type":"Unigram","unk_id":3,"byte_fallback":false,
                     "vocab":[["<s>",0],["<pad>",0],["</s>",0],["<unk>",0],["\u2581milk",-1],["\u2581",-2]]}})");
        if (reranker)
            write_file(models_dir / kRerankerModel,
                       reranker_bytes.empty()
                           ? quorvane::testing::read_file(generated / "rerank_one.onnx")
                           : reranker_bytes);
    }
    // Gives no location for the English pack, so it suits tests that open the all-languages pack.
    std::shared_ptr<models::PackStore> store(bool multilingual) {
        auto packs =
            std::make_shared<models::PackStore>(data, models::EnglishPackLocation{}, multilingual);
        return packs;
    }
};

// The reranker is optional but not ignorable: without the file the pack opens and has none, while
// a file that cannot be read fails the whole pack instead of being passed over.
TEST_F(PackFiles, the_all_languages_pack_opens_with_or_without_its_reranker) {
    struct Case {
        const char* what;
        bool reranker;
        const char* reranker_bytes;
        bool loads;
        const char* message;
    };
    const Case cases[] = {
        {"reranker present", true, "", true, ""},
        {"reranker missing", false, "", true, ""},
        {"reranker unreadable", true, "not a model", false, "could not load the reranker: "},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder. Otherwise the reranker written by the first case
        // would still be there for the one that needs it missing.
        fs::remove_all(models_dir);
        fs::create_directories(models_dir);
        place_multilingual(c.reranker, c.reranker_bytes);
        AskState ask(models_dir, store(true));
        auto models = ask.loaded();
        ASSERT_EQ(bool(models), c.loads)
            << c.what << ": " << (models ? "" : models.error().display());
        if (!c.loads) {
            EXPECT_NE(models.error().display().find(c.message), std::string::npos)
                << models.error().display();
            EXPECT_FALSE(ask.loaded()) << c.what << ": a failure is not cached, and fails again";
            continue;
        }
        EXPECT_EQ(bool((*models)->reranker), c.reranker) << c.what;
        EXPECT_TRUE((*models)->multilingual);
        EXPECT_EQ((*models)->embedder->model_version(), kMultilingualVersion);
        // Compares addresses, not contents: a second call has to hand back the very same object.
        EXPECT_EQ(ask.loaded()->get(), models->get()) << c.what << ": cached";
    }
}

// Places the model alone. A half-present pack must give the message that tells the user to
// download it, not a lower-level error about a file that cannot be opened.
TEST_F(PackFiles, a_missing_tokenizer_reads_as_the_pack_not_installed) {
    write_file(models_dir / kE5Model, model_bytes());
    AskState ask(models_dir, store(true));
    auto models = ask.loaded();
    ASSERT_FALSE(models);
    EXPECT_NE(models.error().display().find(
                  "the all-languages search pack is not installed — open Settings ▸ "
                  "Voice & AI and download it, or switch back to English"),
              std::string::npos)
        << models.error().display();
}

TEST_F(PackFiles, the_english_pack_opens_its_verified_files_and_a_switch_is_noticed) {
    const fs::path model = temp.path() / "resources" / "all-MiniLM-L6-v2.onnx";
    const fs::path vocab = temp.path() / "resources" / "wordpiece-vocab.txt";
    fs::create_directories(model.parent_path());
    const std::string model_text = model_bytes();
    const std::string vocab_text = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\nmilk\n";
    write_file(model, model_text);
    write_file(vocab, vocab_text);
    auto packs =
        std::make_shared<models::PackStore>(data, models::EnglishPackLocation{model, vocab}, false);
    const std::string model_sha = models::testing::sha_hex(model_text);
    const std::string vocab_sha = models::testing::sha_hex(vocab_text);
    // The expected sizes and hashes are replaced by those of the files just written, since the
    // small test files could not match the real pack's. This has to happen before the first
    // loaded().
    packs->english_files = {{{"all-MiniLM-L6-v2.onnx", model_text.size(), model_sha},
                             {"wordpiece-vocab.txt", vocab_text.size(), vocab_sha}}};
    // Gives the later switch a pack to open; the English pack is the active one until then.
    place_multilingual(false);
    AskState ask(models_dir, packs);
    auto english = ask.loaded();
    ASSERT_TRUE(english) << english.error().display();
    EXPECT_FALSE((*english)->multilingual);
    EXPECT_FALSE((*english)->reranker);
    EXPECT_EQ((*english)->embedder->model_version(), kEnglishVersion);

    // Changes only the pack store and tells the ask state nothing, so loaded() has to notice by
    // itself that its cached models belong to the other pack.
    packs->set_active(SearchPack::Multilingual);
    auto other = ask.loaded();
    ASSERT_TRUE(other) << other.error().display();
    EXPECT_TRUE((*other)->multilingual)
        << "switching without invalidating still opens the other pack";
    ask.invalidate_models();
    // The test still holds the old models, so their address cannot be reused and a different
    // pointer really means a new object.
    EXPECT_NE(ask.loaded()->get(), other->get()) << "an emptied cache opens the files again";
}

// Stands in where no model runs: it reports the version, dimension and calibration of the pack,
// yet embedding gives an empty vector, not one of 384 numbers.
TEST(KeywordOnlyEmbedder, keeps_the_packs_version_and_calibration) {
    const KeywordOnly english(false);
    EXPECT_EQ(english.model_version(), "minilm-l6-v2-1");
    EXPECT_EQ(english.dimension(), 384u);
    EXPECT_EQ(english.calibration(),
              (std::array<float, 7>{0.0f, 0.0f, 0.45f, 0.30f, 0.30f, 0.45f, 0.08f}));
    EXPECT_TRUE(english.reads_cjk());
    EXPECT_TRUE(english.embed("anything", true)->empty());
    const KeywordOnly all(true);
    EXPECT_EQ(all.model_version(), "e5-small-multi-1");
    EXPECT_TRUE(all.reads_cjk());
}

class Snapshot : public AskFixture {
protected:
    // Only the id, name and definition are filled in. The definition is what decides whether a
    // category gets a vector, so an empty one means none.
    dto::CategoryDto category(int n, std::string about) {
        dto::CategoryDto c;
        c.id = id(n).text();
        c.name = "c" + std::to_string(n);
        c.about = std::move(about);
        return c;
    }
};

TEST_F(Snapshot, categories_get_vectors_for_their_definitions_only) {
    // "zeta" is given twice and ends up with 3, the later count, not with 1 or the sum 4.
    ask->set_vocabulary({{"zeta", 1}, {"alpha", 2}, {"zeta", 3}});
    ASSERT_TRUE(ask->set_categories({category(1, ""), category(2, "")}));
    EXPECT_EQ(english->calls.load(), 0) << "no definition, no embedding";
    // Held across the next update to show that publishing new categories does not change a
    // snapshot already handed out.
    const auto before = ask->engine();

    ASSERT_TRUE(
        ask->set_categories({category(1, "groceries"), category(2, ""), category(3, "work")}));
    const auto after = ask->engine();
    EXPECT_EQ(before->categories.size(), 2u) << "a question keeps the snapshot it took";
    // Three categories but two vectors: the second has no definition and is skipped. Vectors
    // therefore carry their category's id and cannot be matched by position.
    ASSERT_EQ(after->category_vectors.size(), 2u);
    EXPECT_EQ(after->category_vectors[0].first, id(1));
    EXPECT_EQ(after->category_vectors[1].first, id(3));
    EXPECT_EQ(after->vocabulary, (std::map<std::string, std::int64_t>{{"alpha", 2}, {"zeta", 3}}));

    // An empty list clears the categories and their vectors together but leaves the vocabulary
    // alone, which has its own setter.
    ASSERT_TRUE(ask->set_categories({}));
    EXPECT_TRUE(ask->engine()->categories.empty());
    EXPECT_TRUE(ask->engine()->category_vectors.empty());
    EXPECT_EQ(ask->engine()->vocabulary.size(), 2u);

    available = false;
    // Needed because the cached models would go on embedding even though new ones can no longer be
    // opened. Setting categories still succeeds then: the category is stored, just without a
    // vector.
    ask->invalidate_models();
    ASSERT_TRUE(ask->set_categories({category(4, "travel")}));
    EXPECT_EQ(ask->engine()->categories.size(), 1u);
    EXPECT_TRUE(ask->engine()->category_vectors.empty());

    auto bad = category(5, "x");
    bad.id = "nope";
    auto refused = ask->set_categories({bad});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("\"nope\" is not a UUID"), std::string::npos)
        << refused.error().display();
    EXPECT_EQ(ask->engine()->categories.size(), 1u);
}

// Both spellings of a term give the same result. Refused are a fractional count, a missing count
// and 18446744073709551615, which is a whole number but too large for a signed 64-bit count.
TEST(VocabularyTerms, are_read_as_records_or_pairs_with_whole_counts) {
    struct Case {
        const char* json;
        bool ok;
    };
    const Case cases[] = {
        {R"({"term":"milk","count":3})", true},      {R"(["milk",3])", true},
        {R"({"term":"milk","count":1.5})", false},   {R"({"term":"milk"})", false},
        {R"(["milk",18446744073709551615])", false}, {R"(["milk"])", false},
    };
    for (const auto& c : cases) {
        auto term = read_vocabulary_term(nlohmann::json::parse(c.json));
        EXPECT_EQ(bool(term), c.ok) << c.json;
        if (term) {
            EXPECT_EQ(term->count, 3) << c.json;
        }
    }
}

class AskCommands : public dispatch::testing::DispatchTest {
protected:
    // Kept by the test as well as by the managed states, so the effect of a command can be read
    // from the engine directly.
    std::shared_ptr<AskState> ask = std::make_shared<AskState>();
    void SetUp() override {
        states.manage(ask);
        ASSERT_TRUE(register_commands(dispatcher));
    }
};

TEST_F(AskCommands, answer_null_language_codes_and_typed_commands) {
    // One list may mix both spellings of a term. A command with nothing to return answers with the
    // JSON text null.
    EXPECT_EQ(send("ask_set_vocabulary", R"({"terms":[["milk",2],{"term":"eggs","count":1}]})")
                  .reply.json,
              "null");
    EXPECT_EQ(ask->engine()->vocabulary.at("milk"), 2);
    // A single unreadable term makes the whole command fail.
    EXPECT_FALSE(send("ask_set_vocabulary", R"({"terms":[["milk",2.5]]})").reply.ok);
    EXPECT_EQ(send("ask_set_categories",
                   R"({"categories":[{"id":")" + id(1).text() +
                       R"(","name":"Home","shortcut":"","colorHex":"#fff","about":"house"}]})")
                  .reply.json,
              "null");
    EXPECT_EQ(
        send("ask_is_typed_command", R"({"question":"remind me to call Mum tomorrow"})").reply.json,
        "true");
    EXPECT_EQ(
        send("ask_is_typed_command", R"({"question":"what did I write about Mum?"})").reply.json,
        "false");
    // The reply is a JSON string, so the quotes belong to the expected text.
    EXPECT_EQ(send("ask_question_language",
                   R"({"question":"Was habe ich gestern über das Projekt geschrieben?"})")
                  .reply.json,
              "\"de\"");
}

// The same German question gets "de" in the test above, so "en" here can only come from the
// fallback. The exception thrown while asking for the device languages is not passed on as a
// failed command.
TEST_F(AskCommands, the_question_language_is_english_when_its_work_fails) {
    states.manage_new<stt_models::DeviceLanguages>(stt_models::DeviceLanguages{
        []() -> std::vector<std::string> { throw std::runtime_error("no locale"); }});
    EXPECT_EQ(send("ask_question_language",
                   R"({"question":"Was habe ich gestern über das Projekt geschrieben?"})")
                  .reply.json,
              "\"en\"");
}

}  // namespace
}  // namespace quorvane::ask::testing
