/*
 * Checks XlmrTokenizer from loading to padded output, mostly against a twelve-piece vocabulary
 * small enough to work out the expected ids by hand. small_json builds that tokenizer file as
 * text, with slots for the normalizer, the pre-tokenizer and extra model fields, so a test can
 * swap one stage and keep the ids fixed. One test instead loads a real vocabulary and compares its
 * ids with those llama.cpp gives for the same text. The rest cover the wrapping ids, cutting and
 * padding, damaged character maps, and the errors for files that cannot be loaded.
 */
#include "quorvane_ml/xlmr_tokenizer.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ml_test_support.hpp"

namespace quorvane_ml {
namespace {

using Ids = std::vector<std::int64_t>;

// Every "x" word is id 4 and every "y" word id 5.
std::string small_json(const std::string& normalizer = R"({"type":"Replace","pattern":{"String":"  "},"content":" "})",
                       const std::string& pre = R"({"type":"Metaspace","replacement":"\u2581","add_prefix_space":true})",
                       const std::string& model_extra = "") {
    return R"({"version":"1.0","truncation":{"max_length":8},"padding":null,
      "added_tokens":[{"id":0,"content":"<s>","special":true},{"id":1,"content":"<pad>","special":true},
                      {"id":2,"content":"</s>","special":true},{"id":3,"content":"<unk>","special":true}],
      "normalizer":)" + normalizer + R"(,"pre_tokenizer":)" + pre + R"(,
      "model":{"type":"Unigram","unk_id":3,)" + model_extra + R"("vocab":[["<s>",0],["<pad>",0],["</s>",0],["<unk>",0],
        ["\u2581x",-1],["\u2581y",-1],["\u2581",-5],["x",-2],["y",-2],["<",-3],["s",-3],[">",-3]]}})";
}

// EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one.
XlmrTokenizer small() {
    auto t = XlmrTokenizer::from_json(small_json(), "small.json");
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().display());
    return std::move(*t);
}

// Joins n copies with single spaces and none at the ends, so the number of ids expected from the
// small vocabulary equals n.
std::string words(const char* word, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + word;
    return s;
}

// Reads the .inp files of the whole vocabulary directory, not just those of the vocabulary under
// test, which gives one tokenizer a wide spread of text. The file name goes into the failure
// message because directory order is unspecified.
TEST(XlmrTokenizer, inner_ids_equal_llama_cpp_on_every_reference_line) {
    const std::string vocab = "ggml-vocab-nomic-bert-moe.gguf";
    auto tokenizer = XlmrTokenizer::from_file(testing::xlmr_tokenizer_json(vocab));
    ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().display();
    std::size_t lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::vocab_file(""))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".inp") continue;
        // Dropping four characters removes ".inp", leaving the name that vocab_test_inputs takes.
        for (const std::string& text : testing::vocab_test_inputs(name.substr(0, name.size() - 4))) {
            ++lines;
            auto ids = tokenizer->inner_ids(text);
            ASSERT_TRUE(ids.has_value());
            EXPECT_EQ(*ids, testing::llama_tokenize(vocab, text)) << name << ": \"" << text << "\"";
        }
    }
    // Without this floor the test would pass with nothing compared if the directory held no .inp
    // files.
    EXPECT_GE(lines, 200u);
}

TEST(XlmrTokenizer, encode_wraps_the_inner_ids) {
    const XlmrTokenizer t = small();
    EXPECT_EQ(*t.inner_ids("x  y"), (Ids{4, 5}));
    EXPECT_EQ(*t.encode("x y"), (Ids{0, 4, 5, 2}));
    EXPECT_EQ(*t.encode(""), (Ids{0, 2}));
    // Special tokens are never spelled from text, and the file's truncation
    // setting is not applied.
    EXPECT_EQ(*t.inner_ids("<s>"), (Ids{6, 9, 10, 11}));
    EXPECT_EQ(t.inner_ids(words("x", 20))->size(), 20u);
    // A character no piece holds is one unknown, fused with its neighbours.
    EXPECT_EQ(*t.inner_ids("x\u00e9\u00e9"), (Ids{4, 3}));
    EXPECT_EQ(*t.inner_ids("\xff"), (Ids{6, 3}));  // ill-formed bytes read as U+FFFD
}

TEST(XlmrTokenizer, each_normaliser_and_pre_tokeniser_kind_applies) {
    const std::string meta = R"({"type":"Metaspace","replacement":"\u2581","prepend_scheme":"always"})";
    const struct {
        std::string normalizer;
        std::string pre;
        const char* text;
        Ids ids;
    } cases[] = {
        {"null", meta, "  x y  ", {6, 4, 5, 6, 6}},
        {R"({"type":"Strip","strip_left":true,"strip_right":true})", meta, "  x y  ", {4, 5}},
        {R"({"type":"Strip","strip_left":true,"strip_right":false})", meta, " x ", {4, 6}},
        {"null", meta, "X Y", {6, 3, 6, 3}},
        {R"({"type":"Lowercase"})", meta, "X Y", {4, 5}},
        {R"({"type":"NFKC"})", meta, "\uff58", {4}},
        {R"({"type":"Replace","pattern":{"String":"z"},"content":"x"})", meta, "z", {4}},
        {R"({"type":"Replace","pattern":{"Regex":"[0-9]+"},"content":"y"})", meta, "x 123", {4, 5}},
        {R"({"type":"Sequence","normalizers":[{"type":"Lowercase"},{"type":"Replace","pattern":{"String":"Q"},"content":"x"}]})",
         meta, "Q", {6, 3}},  // in file order: lower-cased first, so no Q is left to replace
        {"null", R"({"type":"Metaspace","replacement":"\u2581","prepend_scheme":"never"})", "x y", {7, 5}},
        {"null", R"({"type":"Sequence","pretokenizers":[{"type":"WhitespaceSplit"},)" + meta + "]}", "x \t y", {4, 5}},
    };
    for (const auto& c : cases) {
        auto t = XlmrTokenizer::from_json(small_json(c.normalizer, c.pre), "kinds.json");
        ASSERT_TRUE(t.has_value()) << c.normalizer << " " << c.pre << ": " << t.error().display();
        EXPECT_EQ(*t->inner_ids(c.text), c.ids) << c.normalizer << " " << c.pre << " on \"" << c.text << "\"";
    }
}

TEST(XlmrTokenizer, a_malformed_charsmap_never_reads_outside_itself) {
    // Tries whose units point anywhere, with a header that fits the blob.
    std::uint64_t state = 7;
    for (int round = 0; round < 50; ++round) {
        // The length is passed explicitly because the literal holds NUL bytes, at which the
        // one-argument constructor would stop. Read as little-endian the header is 64, the size in
        // bytes of the trie that follows; the last 12 random bytes lie behind the trie.
        std::string blob = std::string("\x40\0\0\0", 4);
        for (int i = 0; i < 64 + 12; ++i) {
            // A fixed start value makes the 50 blobs the same on each run, so a failure can be
            // repeated. The top byte is taken because the low bits of such a generator repeat
            // after short periods.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            blob.push_back(static_cast<char>(state >> 56));
        }
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string b64;
        // Encodes whole groups of three bytes only, so no "=" padding is needed: of the 80 bytes,
        // 78 go in as 104 characters and the last two are left out. The header and the 64 trie
        // bytes are kept whole.
        for (std::size_t i = 0; i + 2 < blob.size(); i += 3) {
            const std::uint32_t v = (std::uint8_t(blob[i]) << 16) | (std::uint8_t(blob[i + 1]) << 8) | std::uint8_t(blob[i + 2]);
            for (int sh = 18; sh >= 0; sh -= 6) b64.push_back(alphabet[(v >> sh) & 63]);
        }
        auto t = XlmrTokenizer::from_json(
            small_json(R"({"type":"Precompiled","precompiled_charsmap":")" + b64 + R"("})"), "random.json");
        ASSERT_TRUE(t.has_value()) << t.error().display();
        for (const char* text : {"x y", "\x01\x7f\xc3\xa9", "", "\xf0\x9f\x98\x80 x"}) {
            EXPECT_TRUE(t->inner_ids(text).has_value());
        }
    }
}

TEST(XlmrTokenizer, encode_padded_cuts_keeping_the_closing_id) {
    const XlmrTokenizer t = small();
    // 300 words plus the two wrapping ids make 302, so the cut keeps 254 words between the opening
    // 0 and the closing 2.
    auto cut = t.encode_padded(words("x", 300), 256);
    ASSERT_TRUE(cut.has_value());
    Ids ids{0};
    ids.insert(ids.end(), 254, 4);
    ids.push_back(2);
    EXPECT_EQ(cut->input_ids, ids);
    EXPECT_EQ(cut->attention_mask, Ids(256, 1));

    auto padded = t.encode_padded("x y", 6);
    EXPECT_EQ(padded->input_ids, (Ids{0, 4, 5, 2, 1, 1}));
    EXPECT_EQ(padded->attention_mask, (Ids{1, 1, 1, 1, 0, 0}));
}

// A pair is laid out as 0, question, 2, 2, passage, 2, which costs four ids beyond the words. The
// passage gives way first, and the question is cut only when it does not fit by itself.
TEST(XlmrTokenizer, encode_pair_padded_shortens_the_passage_first) {
    const XlmrTokenizer t = small();
    const struct {
        int question;
        int passage;
        std::size_t kept_passage;
        std::size_t kept_question;
    } cases[] = {
        {10, 500, 242, 10},  // 10 + 4 + 242 = 256
        {300, 5, 0, 254},    // the question alone is too long: no passage at all
        {252, 5, 0, 252},    // exactly no room left for the passage
        {3, 2, 2, 3},
    };
    for (const auto& c : cases) {
        auto enc = t.encode_pair_padded(words("x", c.question), words("y", c.passage), 256);
        ASSERT_TRUE(enc.has_value());
        Ids ids{0};
        ids.insert(ids.end(), c.kept_question, 4);
        // With 252 words the separators still fit and the passage is empty: 1 + 252 + 2 + 1 = 256.
        // With 300 the expected form is that of a single text, 1 + 254 + 1, with no separators.
        if (c.question + 4 <= 256) {
            ids.insert(ids.end(), {2, 2});
            ids.insert(ids.end(), c.kept_passage, 5);
        }
        ids.push_back(2);
        // The mask takes its length before the ids are padded, so its ones cover the real ids
        // alone. For 3 + 2 words that is 9 ones and 247 zeros.
        Ids mask(ids.size(), 1);
        ids.resize(256, 1);
        mask.resize(256, 0);
        EXPECT_EQ(enc->input_ids, ids) << c.question << " + " << c.passage;
        EXPECT_EQ(enc->attention_mask, mask);
    }
}

// Each row breaks one thing, and the error must both start with the file's path and name the
// cause. In unk.json, for example, unk_id 5 points past a vocabulary of one piece.
TEST(XlmrTokenizer, unreadable_files_give_a_tokenizer_error_naming_them) {
    const std::string dir = testing::scratch_dir();
    const struct {
        const char* file;
        std::string content;
        const char* says;
    } cases[] = {
        {"broken.json", "{\"model\":", "not a JSON document"},
        {"latin1.json", "{\"version\":\"caf\xe9\"}", "not UTF-8"},
        {"duplicate.json", R"({"model":null,"model":null})", "duplicate field `model`"},
        {"normalizer.json", small_json(R"({"type":"BertNormalizer"})"), "unsupported normalizer `BertNormalizer`"},
        {"pre.json", small_json("null", R"({"type":"ByteLevel"})"), "unsupported pre_tokenizer `ByteLevel`"},
        {"model.json", R"({"model":{"type":"BPE","vocab":{}}})", "unsupported model `BPE`"},
        {"fallback.json", small_json("null", "null", R"("byte_fallback":true,)"), "byte_fallback"},
        {"unk.json", R"({"model":{"type":"Unigram","unk_id":5,"vocab":[["a",-1]]}})", "unk_id"},
        {"pattern.json", small_json(R"({"type":"Replace","pattern":{"Regex":"("},"content":""})"), "Replace pattern"},
        {"charsmap.json", small_json(R"({"type":"Precompiled","precompiled_charsmap":"AAAA"})"), "charsmap"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.file;
        testing::write_file(path, c.content);
        auto t = XlmrTokenizer::from_file(path);
        ASSERT_FALSE(t.has_value()) << c.file;
        EXPECT_EQ(t.error().kind, MlError::Kind::Tokenizer);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(t.error().display().rfind("tokenizer: " + path + ": ", 0), 0u) << t.error().display();
        EXPECT_NE(t.error().display().find(c.says), std::string::npos) << t.error().display();
    }
    auto missing = XlmrTokenizer::from_file(dir + "/absent.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("absent.json"), std::string::npos);
}

// -1e999 is valid JSON but lies beyond the range of a double, about 1.8e308 in size. The message
// must quote the number so that the bad entry can be found in a large vocabulary.
TEST(XlmrTokenizer, a_score_beyond_the_finite_range_is_refused) {
    auto t = XlmrTokenizer::from_json(R"({"model":{"type":"Unigram","unk_id":0,"vocab":[["<unk>",0],["a",-1e999]]}})",
                                      "inf.json");
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind, MlError::Kind::Tokenizer);
    EXPECT_NE(t.error().message.find("inf.json: "), std::string::npos);
    EXPECT_NE(t.error().message.find("1e999"), std::string::npos) << t.error().message;
}

}  // namespace
}  // namespace quorvane_ml
