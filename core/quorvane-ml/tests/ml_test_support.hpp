// Where the tests find their generated fixtures and the pinned llama.cpp
// tree's test vocabularies, and the two references drawn from those
// vocabularies: an XLM-R tokenizer.json written from a GGUF vocabulary, and
// llama.cpp's own tokenization of a text on a vocabulary-only load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane_ml::testing {

std::string fixture(const std::string& name);   // generated at test time
std::string vocab_file(const std::string& name);  // e.g. "ggml-vocab-bert-bge.gguf"

// The test texts of a ".inp" file and the ids of its ".out" file, in order.
std::vector<std::string> vocab_test_inputs(const std::string& gguf_name);
std::vector<std::vector<std::int64_t>> vocab_test_outputs(const std::string& gguf_name);

// Writes, once per process, a tokenizer.json for the unigram vocabulary of
// `gguf_name` and returns its path: the vocabulary with its scores, the
// precompiled charsmap, and the kinds that reproduce the vocabulary's own
// white-space rules (runs of spaces merged, none at either end, one "▁"
// before every word).
std::string xlmr_tokenizer_json(const std::string& gguf_name);

// The vocabulary's WordPiece tokens, one a line, as a vocab.txt holds them.
std::string word_piece_vocab_text(const std::string& gguf_name);

// llama.cpp's ids of `text`, no special tokens added or parsed.
std::vector<std::int64_t> llama_tokenize(const std::string& gguf_name, const std::string& text);

// A folder under the build tree for files a test writes.
std::string scratch_dir();

// Writes a file whole through a sibling and a rename: CTest runs each test in
// its own process, several at once, and a reader must never see half a file.
void write_file(const std::string& path, const std::string& content);

}  // namespace quorvane_ml::testing
