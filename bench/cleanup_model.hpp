// The clean-up model the benchmarks run on: the generated random-weight
// model, a little larger than the tests' one, written once per process to
// the temporary folder and removed at exit, and dictation-like transcripts
// of a given length.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_model.hpp"

namespace quorvane::bench {

inline const std::filesystem::path& cleanup_model() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("quorvane-llm-bench-" + std::to_string(::getpid()) + ".gguf");
        quorvane_llm::testing::ModelShape shape;
        shape.embedding = 64;
        shape.layers = 4;
        shape.feed_forward = 256;
        if (!quorvane_llm::testing::write_test_model(p, shape)) std::abort();
        std::atexit([] { std::filesystem::remove(cleanup_model()); });
        return p;
    }();
    return path;
}

inline std::string transcript(int words) {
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

}  // namespace quorvane::bench
