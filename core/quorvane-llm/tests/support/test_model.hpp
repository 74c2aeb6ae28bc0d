// A tiny "qwen2" GGUF with random weights and the real qwen2 vocabulary, so
// that the ChatML tags are true special tokens. For plumbing, determinism
// and errors, never for quality: its greedy answers are arbitrary pieces,
// or, when asked, always empty.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvane_llm::testing {

struct ModelShape {
    int embedding = 32;
    int layers = 2;
    int heads = 4;
    int kv_heads = 2;
    int feed_forward = 64;
    std::uint32_t seed = 42;
    // Every answer ends at once (an empty answer) instead of running on.
    bool ends_at_once = false;
};

// Writes the model to `out` through a sibling temporary and a rename, so a
// reader never sees half a file. False when the vocabulary cannot be read or
// the file cannot be written.
bool write_test_model(const std::filesystem::path& out, const ModelShape& shape = {});

// The shared models of the default shape in the build tree, written on
// first use when they are not there yet: one whose greedy answers run on,
// one whose answers end at once.
const std::filesystem::path& test_model();
const std::filesystem::path& ending_test_model();

// The vocabulary the model copies, from the native prefix.
std::filesystem::path qwen2_vocab();

}  // namespace quorvane_llm::testing
