// The text-model library beside the native libraries it stands on, one run:
//   - our WordPiece and XLM-R tokenizers over a 10,000-note multilingual
//     corpus, beside llama.cpp's tokenizer on the same vocabularies;
//   - E5Embedder::embed per text beside a bare Ort::Session::Run on the same
//     generated model with the same input tensors (our overhead);
//   - 30 passages scored by the reranker at batch 1 and batch 8.
// The models are the generated test fixtures (made here when missing), so
// the inference figures measure the path, not a real model's arithmetic.
//
//   bench_ml_inference [notes=10000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "corpus.hpp"
#include "ml_test_support.hpp"
#include "quorvane_ml/cross_encoder.hpp"
#include "quorvane_ml/sentence_embedders.hpp"
#include "quorvane_ml/word_piece.hpp"
#include "quorvane_ml/xlmr_tokenizer.hpp"

using namespace quorvane_ml;
using Clock = std::chrono::steady_clock;

namespace {

// Times tokenizers, a sentence embedder and a reranker next to the libraries beneath them, and
// prints one line per contender. The main function makes one seeded corpus, opens each component
// and passes its work to timed as a lambda, whose seconds go to row. The lambdas add result sizes
// to one shared counter, which keeps the work observable and decides the exit code. The model
// sections reuse the front of the same corpus, so a small note count also shrinks them.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns wall-clock seconds for one call of f. Anything f returns is dropped, so the lambdas pass
// their results out through captured variables.
template <class F>
double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return seconds_since(start);
}

// Divides the total by the item count, so 2 seconds over 10,000 notes prints as 200.00 us/note.
void row(const char* what, double seconds, std::size_t items, const char* unit) {
    std::printf("%-44s %9.3f s  %10.2f us/%s\n", what, seconds, seconds * 1e6 / double(items), unit);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    // The presence of this one file decides whether the generator runs; deleting it forces a new
    // run. The paths are in single quotes so that the shell keeps folders with spaces in one
    // piece.
    if (!std::filesystem::exists(testing::fixture("pooled.onnx"))) {
        const std::string make = std::string("/usr/bin/python3 '") + QUORVANE_ML_GENERATORS +
                                 "/make_onnx_fixtures.py' '" + QUORVANE_ML_FIXTURES + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot generate the fixture models\n");
            return 1;
        }
    }

    bench_corpus::Rng rng{42};
    std::vector<std::string> corpus;
    for (std::size_t i = 0; i < notes; ++i) corpus.push_back(bench_corpus::note(rng, bench_corpus::script_of(i)));

    // Each vocabulary name is used for both contenders, so a pair of lines differs in the
    // tokenizer and not in its word list.
    const std::string bert = "ggml-vocab-bert-bge.gguf";
    const std::string xlmr = "ggml-vocab-nomic-bert-moe.gguf";
    auto wp = WordPiece::from_vocab_text(testing::word_piece_vocab_text(bert), true);
    auto xt = XlmrTokenizer::from_file(testing::xlmr_tokenizer_json(xlmr));
    if (!wp || !xt) {
        std::fprintf(stderr, "cannot build the tokenizers\n");
        return 1;
    }
    // One untimed call per vocabulary, so any cost tied to the first call stays out of the figures
    // below.
    testing::llama_tokenize(bert, "warm");
    testing::llama_tokenize(xlmr, "warm");

    std::printf("tokenizers over %zu notes\n", notes);
    // Collects the sizes of all results. As it is read at the end, the compiler cannot drop the
    // timed calls as unused.
    std::size_t sink = 0;
    row("WordPiece::encode", timed([&] { for (auto& n : corpus) sink += wp->encode(n, 1 << 20).input_ids.size(); }),
        notes, "note");
    row("llama.cpp, bert-bge vocabulary", timed([&] { for (auto& n : corpus) sink += testing::llama_tokenize(bert, n).size(); }),
        notes, "note");
    row("XlmrTokenizer::inner_ids", timed([&] { for (auto& n : corpus) sink += xt->inner_ids(n)->size(); }), notes,
        "note");
    row("llama.cpp, nomic-bert-moe vocabulary", timed([&] { for (auto& n : corpus) sink += testing::llama_tokenize(xlmr, n).size(); }),
        notes, "note");

    // Caps the embedding part at 500 texts, and at fewer when the corpus itself is smaller, so
    // corpus[i] stays in range.
    const std::size_t texts = std::min<std::size_t>(notes, 500);
    auto e5 = E5Embedder::open(testing::fixture("pooled.onnx"), testing::xlmr_tokenizer_json(xlmr));
    if (!e5) {
        std::fprintf(stderr, "%s\n", e5.error().display().c_str());
        return 1;
    }
    std::vector<Encoding> encodings;
    // Encoded before any clock starts, so the two session timings that use these tensors leave
    // tokenising out. The length of 256 must match the tensor shape declared below.
    for (std::size_t i = 0; i < texts; ++i) encodings.push_back(*xt->encode_padded("passage: " + corpus[i], 256));

    Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "bench");
    Ort::SessionOptions options;
    // One thread within and one across operators, so the bare figure does not depend on how many
    // cores the machine has.
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetGraphOptimizationLevel(ORT_ENABLE_LAYOUT);
    options.DisableCpuMemArena();
    Ort::Session bare(env, testing::fixture("pooled.onnx").c_str(), options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    const char* in_names[2] = {"input_ids", "attention_mask"};
    const char* out_names[1] = {"pooled"};
    // One text per run, 256 tokens long.
    const std::int64_t shape[2] = {1, 256};

    std::printf("\nembedding %zu texts, one at a time\n", texts);
    row("E5Embedder::embed (tokenize + run + norm)", timed([&] {
            for (std::size_t i = 0; i < texts; ++i) sink += e5->embed(corpus[i], true)->size();
        }),
        texts, "text");
    row("bare Ort::Session::Run, same tensors", timed([&] {
            for (auto& enc : encodings) {
                // These tensors wrap the buffers of enc without copying them, so the encodings
                // have to stay alive and unmoved until Run returns.
                Ort::Value in[2] = {
                    Ort::Value::CreateTensor<std::int64_t>(memory, enc.input_ids.data(), 256, shape, 2),
                    Ort::Value::CreateTensor<std::int64_t>(memory, enc.attention_mask.data(), 256, shape, 2)};
                sink += bare.Run(Ort::RunOptions{nullptr}, in_names, in, 2, out_names, 1).size();
            }
        }),
        texts, "text");
    // Sits between the two lines above: its distance from the bare run is the cost of the session
    // wrapper, and its distance from embed is what tokenising and the remaining steps add.
    row("OnnxSession::run, same tensors", timed([&] {
            for (auto& enc : encodings) {
                sink += e5->session().run({{"input_ids", enc.input_ids}, {"attention_mask", enc.attention_mask}}, 1, 256)
                            ->values.size();
            }
        }),
        texts, "text");

    auto reranker = MmarcoReranker::open(testing::fixture("rerank_one.onnx"), testing::xlmr_tokenizer_json(xlmr));
    if (!reranker) {
        std::fprintf(stderr, "%s\n", reranker.error().display().c_str());
        return 1;
    }
    // Takes the first 30 notes, or all of them when there are fewer, so the end iterator never
    // passes the corpus.
    const std::vector<std::string> passages(corpus.begin(), corpus.begin() + std::min<std::size_t>(30, notes));
    std::printf("\nscoring %zu passages\n", passages.size());
    // The same passages are scored at both sizes and the divisor stays the passage count, so the
    // two per-passage times can be compared directly.
    for (std::size_t batch : {1u, 8u}) {
        const std::string what = "MmarcoReranker, batch " + std::to_string(batch);
        row(what.c_str(), timed([&] {
                sink += reranker->scores_with_batch_size("what is on the list for friday", passages, batch)->size();
            }),
            passages.size(), "passage");
    }
    // A total of zero means that no call produced any output, and the run then counts as failed.
    return sink == 0 ? 1 : 0;
}
