// The models the engine tests run: the generated tiny whisper model (made by
// the test fixture before this program runs) and Parakeet models of a given
// vocabulary size, written once per process from the engine's generator.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_reference.hpp"
#include "model_writer.hpp"
#include "quorvane_stt/stt_error.hpp"

namespace quorvane_stt {

inline void PrintTo(const SttError& error, std::ostream* out) {
    *out << error.display();
}

}  // namespace quorvane_stt

namespace stt_testing {

inline std::string whisper_model() {
    return std::string(QUORVANE_STT_FIXTURES) + "/whisper-tiny.bin";
}

// Files this test process wrote, removed when it exits.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};

inline std::string temp_file(const std::string& name, std::string_view bytes) {
    static TempFiles written;
    const std::string path = testing::TempDir() + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written.paths.push_back(path);
    return path;
}

// A file that exists but is no model of either engine.
inline std::string not_a_model() {
    return temp_file("not-a-model.bin", "GGUF\x03\0\0\0 not a ggml model");
}

inline std::string parakeet_model(int n_vocab) {
    static std::map<int, std::string> written;
    if (auto at = written.find(n_vocab); at != written.end()) return at->second;
    parakeet_testing::ModelRecipe recipe;
    recipe.hparams.n_vocab = n_vocab;
    parakeet_testing::ModelFile file = parakeet_testing::generate(recipe);
    parakeet_testing::make_numerically_sane(file);
    const std::vector<uint8_t> bytes = parakeet_testing::serialise(file);
    const std::string path =
        temp_file("parakeet-" + std::to_string(n_vocab) + ".bin",
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    written.emplace(n_vocab, path);
    return path;
}

inline std::vector<float> noise(std::size_t n, std::uint32_t seed = 9, float scale = 0.3f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> samples(n);
    for (float& s : samples) s = normal(rng);
    return samples;
}

}  // namespace stt_testing
