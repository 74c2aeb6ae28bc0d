// The clean-up engine beside llama.cpp's own loop on the same generated
// model, input and threads. The engine evaluates the prompt prefix once
// ("warm") and then, for each clean-up, restores that state and decodes only
// the request; the bare loop decodes the whole prompt every time with the
// same greedy sampler. The random model never ends its answer, so both
// sides decode the full allowance of 2L + 16 pieces.
#include "quorvane_llm/llama_engine.hpp"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_llm/prompt.hpp"
#include "test_model.hpp"
#include "tokenize.hpp"

namespace {

namespace qt = quorvane_llm::testing;
using Steady = std::chrono::steady_clock;

// Times one clean-up through LlamaEngine and through hand-written llama.cpp calls, on a small
// model generated in the temporary folder at first use. Both benchmarks take their word and thread
// counts from shapes and their input from transcript, so matching rows differ only in the path
// taken. The engine side times its prefix with warm before the measured loop, while the bare side
// builds the prompt from the same pieces with tokens_of and feeds it through decode. Each reports
// the prefix time and an answer rate based on the same allowance formula.
const std::filesystem::path& model() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("quorvane-llm-bench-" + std::to_string(::getpid()) + ".gguf");
        qt::ModelShape shape;
        shape.embedding = 64;
        shape.layers = 4;
        shape.feed_forward = 256;
        if (!qt::write_test_model(p, shape)) std::abort();
        std::atexit([] { std::filesystem::remove(model()); });
        return p;
    }();
    return path;
}

// Repeats the 16 words in order, so a given count yields the same text for both benchmarks; with
// 20 words the last four are "so um the train". The modulus must stay equal to the size of the
// table.
std::string transcript(int words) {
    static const char* kWords[] = {"so",   "um",       "the", "train", "leaves", "at",
                                   "nine", "uh",       "can", "you",   "remind", "me",
                                   "what", "platform", "it",  "is"};
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i) out += ' ';
        out += kWords[i % 16];
    }
    return out;
}

double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void BM_engine_warm_then_clean(benchmark::State& state) {
    quorvane_llm::LlamaEngine::silence_logs();
    const int threads = static_cast<int>(state.range(1));
    auto engine = quorvane_llm::LlamaEngine::open(model(), threads, false);
    if (!engine) {
        state.SkipWithError("the engine did not open");
        return;
    }
    const std::string text = transcript(static_cast<int>(state.range(0)));
    const auto start = Steady::now();
    // Warmed once, outside the measured loop, so the prefix cost lands in prefix_ms and not in the
    // time per clean-up.
    if (!engine->warm(std::nullopt)) {
        state.SkipWithError("warm failed");
        return;
    }
    const double prefix_ms = ms_since(start);
    // Tokenised here only to learn the transcript's length for the rate; a transcript of 30 tokens
    // gives 2 * 30 + 16 = 76 pieces.
    const auto request = quorvane_llm::tokenize_request(engine->handle(), text).value();
    const double pieces = 2.0 * static_cast<double>(request.transcript) + 16;
    for (auto _ : state) {
        // The deadline is set ten minutes ahead so that it does not cut the answer short.
        auto r = engine->clean(text, std::nullopt, Steady::now() + std::chrono::minutes(10));
        benchmark::DoNotOptimize(r);
    }
    state.counters["prefix_ms"] = prefix_ms;
    // The rate divides this number by the elapsed time, so it must cover the whole run. It holds
    // the pieces of one clean-up, which fits the single iteration fixed in shapes.
    state.counters["tokens_per_s"] = benchmark::Counter(pieces, benchmark::Counter::kIsRate);
}

std::vector<llama_token> tokens_of(const llama_vocab* vocab, const std::string& text,
                                   bool add_special, bool parse_special) {
    // Leaves room for one token per byte and 8 more for added special tokens. llama_tokenize
    // returns a negative number when the buffer is too small, and that case ends as an empty list.
    std::vector<llama_token> out(text.size() + 8);
    const int n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                 static_cast<int32_t>(out.size()), add_special, parse_special);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Feeds the tokens in slices of at most 512, the n_batch set on the context, because llama_decode
// does not accept a larger batch. A prompt of 1,100 tokens goes in as 512, 512 and 76. Positions
// continue from what the context already holds, so callers clear its memory to start afresh.
bool decode(llama_context* ctx, std::vector<llama_token>& tokens) {
    for (std::size_t at = 0; at < tokens.size(); at += 512) {
        const auto n = static_cast<int32_t>(std::min<std::size_t>(512, tokens.size() - at));
        if (llama_decode(ctx, llama_batch_get_one(tokens.data() + at, n)) != 0) return false;
    }
    return true;
}

void BM_bare_llama_decode(benchmark::State& state) {
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    llama_backend_init();
    const int threads = static_cast<int>(state.range(1));
    llama_model_params mp = llama_model_default_params();
    // Zero offloaded layers keep the model's weights on the CPU, where the thread counts matter.
    mp.n_gpu_layers = 0;
    llama_model* m = llama_model_load_from_file(model().c_str(), mp);
    const llama_vocab* vocab = llama_model_get_vocab(m);
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = 2048;
    cp.n_batch = 512;
    cp.n_seq_max = 1;
    cp.n_threads = threads;
    cp.n_threads_batch = threads;
    llama_context* ctx = llama_init_from_model(m, cp);
    llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
    // The chain takes ownership of the greedy sampler, so freeing the chain at the end frees both.
    llama_sampler_chain_add(sampler, llama_sampler_init_greedy());

    const std::string text = transcript(static_cast<int>(state.range(0)));
    // Only this first part asks for the automatic special tokens; asking again for later parts
    // could put a start token in the middle of the prompt. The transcript is also tokenised
    // without special parsing, so markup inside it stays ordinary text.
    std::vector<llama_token> prompt =
        tokens_of(vocab, quorvane_llm::chat_prefix(std::nullopt), true, true);
    // Read before the request is appended, because it marks where the prefix is cut out again
    // below.
    const std::size_t prefix_tokens = prompt.size();
    for (auto part :
         {tokens_of(vocab, std::string(quorvane_llm::user_turn_before_text), false, true),
          tokens_of(vocab, text, false, false),
          tokens_of(vocab, std::string(quorvane_llm::user_turn_after_text), false, true)}) {
        prompt.insert(prompt.end(), part.begin(), part.end());
    }
    const std::size_t transcript_tokens = tokens_of(vocab, text, false, false).size();
    const int pieces = 2 * static_cast<int>(transcript_tokens) + 16;

    std::vector<llama_token> prefix(prompt.begin(),
                                    prompt.begin() + static_cast<long>(prefix_tokens));
    llama_memory_clear(llama_get_memory(ctx), true);
    const auto start = Steady::now();
    decode(ctx, prefix);
    const double prefix_ms = ms_since(start);

    for (auto _ : state) {
        // Empties the context so each round pays for the full prompt, prefix included; without
        // this the tokens would pile up behind the previous round's.
        llama_memory_clear(llama_get_memory(ctx), true);
        llama_sampler_reset(sampler);
        if (!decode(ctx, prompt)) state.SkipWithError("decode failed");
        for (int i = 0; i <= pieces; ++i) {
            // Index -1 reads the output of the last token decoded, so each sampled token must be
            // decoded before the next one is drawn.
            llama_token t = llama_sampler_sample(sampler, ctx, -1);
            if (llama_vocab_is_eog(vocab, t)) break;
            if (llama_decode(ctx, llama_batch_get_one(&t, 1)) != 0) break;
        }
    }
    state.counters["prefix_ms"] = prefix_ms;
    state.counters["tokens_per_s"] = benchmark::Counter(pieces, benchmark::Counter::kIsRate);
    llama_sampler_free(sampler);
    // The context refers to the model, so it has to be freed first.
    llama_free(ctx);
    llama_model_free(m);
}

// Registers six cases, three lengths at each of two thread counts. The order of the arguments
// matters: range(0) is read as words and range(1) as threads. Wall-clock time is used because the
// work is spread over several threads.
void shapes(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 4}) {
        for (int words : {20, 100, 300}) b->Args({words, threads});
    }
    b->ArgNames({"words", "threads"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_engine_warm_then_clean)->Apply(shapes);
BENCHMARK(BM_bare_llama_decode)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
