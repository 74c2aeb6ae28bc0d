// Each native library loads and does real work on this machine: ONNX
// Runtime runs a generated model, llama.cpp tokenizes on a vocabulary-only
// load, whisper.cpp transcribes with a tiny generated model.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llama.h>
#include <onnxruntime_cxx_api.h>
#include <whisper.h>

namespace {

// Appended in place: g++ 12 misreads `std::string(literal) + "/" + name` as
// an out-of-bounds copy (-Warray-bounds) in some inlining contexts.
std::string in_folder(std::string folder, const std::string& name) {
    folder += '/';
    folder += name;
    return folder;
}
std::string fixture(const std::string& name) { return in_folder(QUORVANE_ML_FIXTURES, name); }
std::string vocab(const std::string& name) { return in_folder(QUORVANE_NATIVE_VOCAB, name); }

// Drops all log lines. One callback serves llama.cpp and whisper.cpp, as both take ggml's callback
// type.
void quiet(ggml_log_level, const char*, void*) {}

TEST(OnnxRuntime, runs_a_generated_model) {
    // Declared before the session because the environment has to outlive it.
    Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "smoke");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    Ort::Session session(env, fixture("pooled.onnx").c_str(), options);
    // The last position has mask 0, as padding would.
    std::vector<int64_t> ids{5, 6, 7, 1}, mask{1, 1, 1, 0};
    const int64_t shape[2] = {1, 4};
    auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    // These tensors borrow the vectors' memory and do not copy it, so ids and mask must stay alive
    // and keep their size until Run returns.
    Ort::Value inputs[2] = {Ort::Value::CreateTensor<int64_t>(memory, ids.data(), ids.size(), shape, 2),
                            Ort::Value::CreateTensor<int64_t>(memory, mask.data(), mask.size(), shape, 2)};
    // Names and values are matched by position, so this order must be that of inputs.
    const char* in_names[2] = {"input_ids", "attention_mask"};
    const char* out_names[1] = {"pooled"};
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 2, out_names, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].GetTensorTypeAndShapeInfo().GetShape(), (std::vector<int64_t>{1, 384}));
    EXPECT_TRUE(std::isfinite(out[0].GetTensorData<float>()[0]));
}

TEST(LlamaCpp, tokenizes_on_a_vocabulary_only_load) {
    llama_log_set(quiet, nullptr);
    llama_backend_init();
    llama_model_params params = llama_model_default_params();
    // Loads the tokenizer without the weights, which is all that tokenizing needs.
    params.vocab_only = true;
    llama_model* model = llama_model_load_from_file(vocab("ggml-vocab-qwen2.gguf").c_str(), params);
    ASSERT_NE(model, nullptr);
    const llama_vocab* v = llama_model_get_vocab(model);
    const std::string text = "Hello world";
    std::vector<llama_token> ids(32);
    const int n = llama_tokenize(v, text.data(), static_cast<int32_t>(text.size()), ids.data(),
                                 static_cast<int32_t>(ids.size()), false, false);
    // A negative count means the buffer was too small. It becomes an empty list here, so the
    // comparison fails instead of reading unfilled entries.
    ids.resize(n > 0 ? n : 0);
    EXPECT_EQ(ids, (std::vector<llama_token>{9707, 1879}));
    llama_model_free(model);
}

TEST(WhisperCpp, a_tiny_generated_model_transcribes) {
    whisper_log_set(quiet, nullptr);
    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(fixture("whisper-tiny.bin").c_str(), cparams);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(whisper_is_multilingual(ctx));
    // One second of audio: at 16000 samples a second, steps of 0.05 radians make a tone of about
    // 127 Hz.
    std::vector<float> audio(WHISPER_SAMPLE_RATE);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 1;
    params.no_context = true;
    params.single_segment = true;
    // Caps the tokens of a segment, so decoding stays short whatever the model produces.
    params.max_tokens = 8;
    // A step of zero turns off the retries at higher temperatures, leaving a single decoding pass.
    params.temperature_inc = 0.0f;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.language = "en";
    EXPECT_EQ(whisper_full(ctx, params, audio.data(), static_cast<int>(audio.size())), 0);
    // The text is not checked, and no segments at all is a valid answer: the test asks only that
    // the whole pipeline runs without an error.
    EXPECT_GE(whisper_full_n_segments(ctx), 0);
    whisper_free(ctx);
}

}  // namespace
