// A generated model loaded into an engine context with its state, and the
// weights as the plain reference sees them.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "engine_reference.hpp"
#include "memory_loader.hpp"
#include "model_writer.hpp"
#include "parakeet_engine.hpp"

namespace parakeet_testing {

struct Engine {
    LogCapture log;
    ModelFile file;
    std::vector<uint8_t> bytes;
    parakeet_context* ctx = nullptr;
    parakeet_state* state = nullptr;

    explicit Engine(const ModelFile& model) : file(model), bytes(serialise(model)) {
        MemoryLoader memory(bytes);
        parakeet_model_loader loader = memory.loader();
        ctx = parakeet_init_with_params_no_state(&loader, parakeet_context_default_params());
        if (ctx != nullptr) state = parakeet_init_state(ctx);
    }
    ~Engine() {
        parakeet_free_state(state);
        parakeet_free(ctx);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool ok() const { return ctx != nullptr && state != nullptr; }

    // Random features of `n_len` frames in the state.
    void set_features(int n_len, uint32_t seed = 3) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        parakeet_mel& mel = state->mel;
        mel.n_len = mel.n_len_org = n_len;
        mel.n_mel = file.hparams.n_mels;
        mel.data.resize(size_t(n_len) * size_t(mel.n_mel));
        for (float& v : mel.data) v = normal(rng);
    }

    // The encoder frames the last encode wrote.
    Matrix enc_out() const {
        const int T = state->n_enc_frames;
        const size_t D = size_t(file.hparams.n_audio_state);
        std::vector<float> raw(D * size_t(T));
        ggml_backend_tensor_get(state->enc_out, raw.data(), 0, raw.size() * sizeof(float));
        Matrix out(static_cast<size_t>(T));
        for (size_t t = 0; t < size_t(T); ++t)
            out[t].assign(raw.begin() + long(t * D), raw.begin() + long((t + 1) * D));
        return out;
    }
};

// A tiny model with sane numerics.
inline ModelFile tiny_model(Hparams h = {}, uint32_t seed = 1) {
    ModelRecipe recipe;
    recipe.hparams = h;
    recipe.seed = seed;
    ModelFile file = generate(recipe);
    make_numerically_sane(file);
    return file;
}

}  // namespace parakeet_testing
