// The session, the embedders and the reranker on the generated models. Each
// model reads ids through a table (the id modulo its rows) written beside it,
// so the tests compute what a model must give from the same weights.
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "ml_test_support.hpp"
#include "quorvane_ml/cross_encoder.hpp"
#include "quorvane_ml/onnx_session.hpp"
#include "quorvane_ml/sentence_embedders.hpp"

namespace quorvane_ml {
namespace {

using testing::fixture;
// Must equal the number of rows the models were generated with, or the references read other rows
// than the models do. Id 1000 reads row 3.
constexpr std::size_t kTableRows = 997;
// The unigram vocabulary shared by the E5 and the reranker tests, which read it as a
// tokenizer.json.
const std::string kXlmrVocab = "ggml-vocab-nomic-bert-moe.gguf";

// Reads raw floats in the machine's own byte order and drops a tail shorter than four bytes. A
// file that cannot be opened gives an empty vector, and the callers index the result without
// checking its size, so the fixture must exist.
std::vector<float> read_floats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> out;
    for (float f; in.read(reinterpret_cast<char*>(&f), sizeof f);) out.push_back(f);
    return out;
}

// The pooled model's vector for an encoding: the masked mean of the rows,
// then unit length.
std::vector<float> reference_embedding(const Encoding& enc) {
    static const std::vector<float> table = read_floats(fixture("embed_table.f32"));
    // Summed in double, which keeps rounding here far below the 1e-5 the comparison allows.
    std::vector<double> sum(embedding_dimension, 0.0);
    double count = 0;
    for (std::size_t i = 0; i < enc.input_ids.size(); ++i) {
        // Padding has mask 0 and adds neither to the sum nor to the count, so the padded length
        // affects the result only when a text is long enough to be cut.
        if (enc.attention_mask[i] == 0) continue;
        const std::size_t row = static_cast<std::size_t>(enc.input_ids[i]) % kTableRows;
        for (std::size_t d = 0; d < embedding_dimension; ++d) sum[d] += table[row * embedding_dimension + d];
        ++count;
    }
    double norm = 0;
    for (double& v : sum) {
        // Needs at least one unmasked position, as 0 / 0 would turn every component into NaN. The
        // tokenizers' special tokens provide it even for an empty text.
        v /= count;
        norm += v * v;
    }
    std::vector<float> out;
    for (double v : sum) out.push_back(static_cast<float>(v / std::sqrt(norm)));
    return out;
}

// Checks the unit length of the result by itself as well as its distance from the reference.
// ASSERT_EQ leaves only this helper, not the calling test, but it does so before the loop could
// index past the shorter vector.
void expect_close(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    double norm = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], 1e-5) << "at " << i;
        norm += double(got[i]) * got[i];
    }
    EXPECT_NEAR(norm, 1.0, 1e-5);
}

// The static initializer writes the file once per process, on first use; later calls only return
// the path.
const std::string& minilm_vocab_path() {
    static const std::string path = [] {
        const std::string p = testing::scratch_dir() + "/bert-bge-vocab.txt";
        testing::write_file(p, testing::word_piece_vocab_text("ggml-vocab-bert-bge.gguf"));
        return p;
    }();
    return path;
}

TEST(OnnxSession, opens_a_model_with_the_expected_inputs) {
    // Passes a thread count of 0, where the other session tests pass 1, so both must be accepted.
    auto s = OnnxSession::open_with_threads(fixture("pooled.onnx"), text_model_inputs(), 0);
    ASSERT_TRUE(s.has_value()) << s.error().display();
    EXPECT_EQ(s->input_names(), text_model_inputs());
    EXPECT_EQ(s->output_names(), std::vector<std::string>{"pooled"});
}

TEST(OnnxSession, other_inputs_are_refused_at_open) {
    // The second model has the right names in the wrong order: inputs are compared as an ordered
    // list, not as a set.
    const struct {
        const char* file;
        const char* declared;
    } cases[] = {
        {"three_inputs.onnx", R"(["input_ids", "attention_mask", "token_type_ids"])"},
        {"swapped.onnx", R"(["attention_mask", "input_ids"])"},
    };
    for (const auto& c : cases) {
        const std::string path = fixture(c.file);
        auto s = OnnxSession::open_with_threads(path, text_model_inputs(), 1);
        ASSERT_FALSE(s.has_value()) << c.file;
        EXPECT_EQ(s.error().kind, MlError::Kind::Onnx);
        const std::string start = path + " declares inputs " + c.declared + R"(, expected ["input_ids", "attention_mask"])";
        // rfind with position 0 can match only at the start, so this is a starts-with test that
        // leaves the rest of the message open. The same form is used for the other message checks
        // below.
        EXPECT_EQ(s.error().message.rfind(start, 0), 0u) << s.error().message;
    }
    auto missing = OnnxSession::open_with_threads(fixture("absent.onnx"), text_model_inputs(), 1);
    ASSERT_FALSE(missing.has_value());
    // Only the path and the stage are fixed here, since the reason for the failure follows them.
    EXPECT_EQ(missing.error().message.rfind(fixture("absent.onnx") + ": loading the model: ", 0), 0u)
        << missing.error().message;
}

TEST(OnnxSession, a_wrong_element_count_fails_before_running) {
    auto s = OnnxSession::open_with_threads(fixture("pooled.onnx"), text_model_inputs(), 1);
    ASSERT_TRUE(s.has_value());
    // One row of four needs 1 × 4 = 4 elements, and input_ids has three. The error must name the
    // input and both counts.
    auto out = s->run({{"input_ids", {1, 2, 3}}, {"attention_mask", {1, 1, 1, 1}}}, 1, 4);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(),
              "onnx: " + fixture("pooled.onnx") + ": input `input_ids` has 3 elements, expected 4 (1 \u00d7 4)");
    // The same session must still run after the refused call.
    auto ok = s->run({{"input_ids", {1, 2, 3, 4}}, {"attention_mask", {1, 1, 1, 1}}}, 1, 4);
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    EXPECT_EQ(ok->shape, (std::vector<std::size_t>{1, 384}));
}

TEST(OnnxSession, an_output_other_than_f32_is_no_output) {
    auto s = OnnxSession::open_with_threads(fixture("int_output.onnx"), text_model_inputs(), 1);
    // Opening succeeds although the model's output is of the wrong type; only run() reports it.
    ASSERT_TRUE(s.has_value()) << s.error().display();
    auto out = s->run({{"input_ids", {1, 2}}, {"attention_mask", {1, 1}}}, 1, 2);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), "model produced no multiarray output");
}

// Both embedders open the same pooled.onnx, so their vectors differ only through their tokenizers,
// prefixes and lengths. E5 puts "query: " or "passage: " before the text and is held to 256 ids,
// MiniLM takes the bare text and up to 512. The flag passed to embed() therefore changes the E5
// vector and must leave the MiniLM one exactly as it was.
TEST(Embedders, vectors_are_unit_length_and_equal_the_reference) {
    auto e5 = E5Embedder::open(fixture("pooled.onnx"), testing::xlmr_tokenizer_json(kXlmrVocab));
    ASSERT_TRUE(e5.has_value()) << e5.error().display();
    auto minilm = MiniLmEmbedder::open(fixture("pooled.onnx"), minilm_vocab_path());
    ASSERT_TRUE(minilm.has_value()) << minilm.error().display();
    auto wp = WordPiece::from_vocab_text(testing::word_piece_vocab_text("ggml-vocab-bert-bge.gguf"), true);
    ASSERT_TRUE(wp.has_value());

    // The empty text still gives a vector, because its special tokens are unmasked. The last text
    // mixes umlauts and CJK characters.
    for (const char* text : {"Where did I park the car?", "", "Überweisung für März \u65e5\u672c"}) {
        auto q = e5->embed(text, false);
        auto p = e5->embed(text, true);
        ASSERT_TRUE(q.has_value() && p.has_value());
        expect_close(*q, reference_embedding(*e5->tokenizer().encode_padded(std::string("query: ") + text, 256)));
        expect_close(*p, reference_embedding(*e5->tokenizer().encode_padded(std::string("passage: ") + text, 256)));
        EXPECT_NE(*q, *p) << text;

        auto mq = minilm->embed(text, false);
        auto mp = minilm->embed(text, true);
        ASSERT_TRUE(mq.has_value() && mp.has_value());
        expect_close(*mq, reference_embedding(wp->encode_padded(text, 512)));
        EXPECT_EQ(*mq, *mp) << text;
    }
    EXPECT_EQ(e5->dimension(), 384u);
    // Version strings and calibration entries are compared exactly, so a change to any of them in
    // the library has to be made here too.
    EXPECT_EQ(e5->model_version(), "e5-small-multi-1");
    EXPECT_EQ(minilm->model_version(), "minilm-l6-v2-1");
    EXPECT_TRUE(e5->reads_cjk());
    EXPECT_FALSE(minilm->reads_cjk());
    EXPECT_EQ(e5->calibration()[4], 0.65f);
    EXPECT_EQ(minilm->calibration()[6], 0.08f);
}

// The model opens, and its output shape is refused at the first embed(). It returns one row per
// token: 1 × 256 × 384 = 98304 elements instead of the 384 of a pooled vector.
TEST(Embedders, token_embeddings_are_refused_with_the_pooled_output_message) {
    auto e5 = E5Embedder::open(fixture("tokens.onnx"), testing::xlmr_tokenizer_json(kXlmrVocab));
    ASSERT_TRUE(e5.has_value()) << e5.error().display();
    auto v = e5->embed("hello", true);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, MlError::Kind::Onnx);
    EXPECT_EQ(v.error().message.rfind("expected a pooled [1, 384] output, got shape [1, 256, 384] with 98304 elements", 0),
              0u)
        << v.error().message;
}

// A zero vector has no direction and cannot be scaled to unit length. The call succeeds with an
// empty vector, so a caller has to test for empty as well as for an error.
TEST(Embedders, an_all_zero_output_gives_an_empty_vector) {
    auto minilm = MiniLmEmbedder::open(fixture("zero.onnx"), minilm_vocab_path());
    ASSERT_TRUE(minilm.has_value());
    auto v = minilm->embed("anything", true);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->empty());
}

TEST(Embedders, open_failures_name_the_file) {
    const std::string scratch = testing::scratch_dir();
    testing::write_file(scratch + "/no-sep.txt", "[UNK]\n[CLS]\n[PAD]\n");
    // The first case expects a full message about the missing token. The second stops after the
    // path, since the reason why a file cannot be read follows there.
    const struct {
        std::string vocab;
        std::string says;
    } cases[] = {
        {scratch + "/no-sep.txt", "tokenizer: " + scratch + "/no-sep.txt: vocabulary has no `[SEP]` entry"},
        {scratch + "/absent.txt", "tokenizer: " + scratch + "/absent.txt: "},
    };
    for (const auto& c : cases) {
        auto m = MiniLmEmbedder::open(fixture("pooled.onnx"), c.vocab);
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error().display().rfind(c.says, 0), 0u) << m.error().display();
    }
    // Here the tokenizer is good and the model is wrong, so the error must be the session's
    // complaint about its inputs.
    auto e5 = E5Embedder::open(fixture("swapped.onnx"), testing::xlmr_tokenizer_json(kXlmrVocab));
    ASSERT_FALSE(e5.has_value());
    EXPECT_NE(e5.error().message.find("declares inputs"), std::string::npos);
}

// GoogleTest builds a new object for each test, so the passages and the question are remade every
// time, while the weights and the tokenizer in reference_score are static and load once per
// process.
class RerankerTest : public ::testing::Test {
protected:
    static MmarcoReranker open(const char* model) {
        auto r = MmarcoReranker::open(fixture(model), testing::xlmr_tokenizer_json(kXlmrVocab));
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
        return std::move(*r);
    }
    // The one-logit model's score of a pair: the weights of its real tokens.
    static float reference_score(const std::string& q, const std::string& p) {
        static const std::vector<float> weights = read_floats(fixture("rerank_weights.f32"));
        static const XlmrTokenizer tok = *XlmrTokenizer::from_file(testing::xlmr_tokenizer_json(kXlmrVocab));
        const Encoding enc = *tok.encode_pair_padded(q, p, 256);
        float sum = 0;
        for (std::size_t i = 0; i < enc.input_ids.size(); ++i) {
            // Special tokens are unmasked too, so their weights count towards the score; only
            // padding is left out.
            if (enc.attention_mask[i]) sum += weights[static_cast<std::size_t>(enc.input_ids[i]) % kTableRows];
        }
        return sum;
    }
    // Seven passages of different lengths and languages. The batch sizes in the tests below are
    // chosen against this count.
    const std::vector<std::string> passages = {
        "The car is parked on level three of the garage near the lift.",
        "Buy milk, eggs and bread on the way home tonight.",
        "Le rendez-vous chez le dentiste est déplacé à jeudi prochain.",
        "Meeting notes: the budget review moves to the second week of May.",
        "Passwort für das WLAN steht auf der Rückseite des Routers.",
        "Call the plumber about the leaking kitchen tap before Friday.",
        "\u6625\u306e\u65c5\u884c\u306e\u8a08\u753b\u3092\u7acb\u3066\u308b\u3002",
    };
    const std::string question = "where did I park the car";
};

TEST_F(RerankerTest, no_passages_answer_empty) {
    // This model can give non-finite scores, yet an empty list must succeed with an empty result.
    const MmarcoReranker r = open("rerank_nan.onnx");
    auto s = r.scores(question, {});
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->empty());
}

TEST_F(RerankerTest, scores_follow_the_passages_whatever_the_batch) {
    const MmarcoReranker one = open("rerank_one.onnx");
    const MmarcoReranker two = open("rerank_two.onnx");
    auto base = one.scores(question, passages);
    ASSERT_TRUE(base.has_value()) << base.error().display();
    ASSERT_EQ(base->size(), passages.size());
    for (std::size_t i = 0; i < passages.size(); ++i) {
        // Wider than the 1e-5 used between batch sizes, since the model and the reference may add
        // the same floats in a different order.
        EXPECT_NEAR((*base)[i], reference_score(question, passages[i]), 1e-4) << i;
    }
    // A batch of 3 leaves one of the seven passages over, 8 is more than there are, and 0 must be
    // accepted too. None of them may change a score or its place.
    for (std::size_t batch : {0u, 3u, 8u}) {
        auto s = one.scores_with_batch_size(question, passages, batch);
        ASSERT_TRUE(s.has_value());
        for (std::size_t i = 0; i < passages.size(); ++i) EXPECT_NEAR((*s)[i], (*base)[i], 1e-5) << batch;
    }
    // Two logits per row: the first is the score.
    auto first = two.scores_with_batch_size(question, passages, 3);
    ASSERT_TRUE(first.has_value());
    // Reading the output as a flat list would give passage 1 the second logit of passage 0, so
    // this holds only when scores are picked row by row.
    for (std::size_t i = 0; i < passages.size(); ++i) EXPECT_NEAR((*first)[i], (*base)[i], 1e-5);
    EXPECT_EQ(one.calibration()[0], -2.5f);
    EXPECT_EQ(one.calibration()[1], -8.0f);
}

TEST_F(RerankerTest, a_question_too_long_for_any_passage_is_still_scored) {
    const MmarcoReranker r = open("rerank_one.onnx");
    std::string long_question;
    // Each "park" makes at least one token, so 300 of them overrun the 256 ids that a pair is cut
    // to.
    for (int i = 0; i < 300; ++i) long_question += "park ";
    auto s = r.scores(long_question, {"one", "two"});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)[0], (*s)[1]);  // neither passage fits beside the question
    auto empty = r.scores("", {"", "x"});
    ASSERT_TRUE(empty.has_value());
    // An empty question or passage still gets its score, so the results stay in step with the
    // passages.
    EXPECT_EQ(empty->size(), 2u);
}

TEST_F(RerankerTest, one_non_finite_score_fails_the_call) {
    const MmarcoReranker r = open("rerank_nan.onnx");
    // Shows that this model scores ordinary passages, so the failures below come from the short
    // one.
    auto fine = r.scores(question, {passages[0], passages[1]});
    ASSERT_TRUE(fine.has_value()) << fine.error().display();
    std::vector<std::string> with_short = passages;
    with_short.insert(with_short.begin() + 2, "a");  // fewer real tokens than the model allows
    // With a batch of 1 the bad row runs alone after two good ones; with 4 it shares a batch with
    // them. Either way the whole call fails and no partial scores come back.
    for (std::size_t batch : {1u, 4u}) {
        auto s = r.scores_with_batch_size(question, with_short, batch);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().kind, MlError::Kind::NonFiniteScore);
        EXPECT_EQ(s.error().display(), "reranker produced a non-finite score");
    }
}

}  // namespace
}  // namespace quorvane_ml
