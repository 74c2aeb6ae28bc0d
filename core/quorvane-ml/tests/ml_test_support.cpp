/*
 * Turns GGUF vocabularies and the ".inp" and ".out" files beside them into reference data for the
 * tests. One reader copies tokens, scores, types and the charsmap out of the GGUF metadata; one
 * function builds a tokenizer.json from its result and another the text of a vocab.txt. A separate
 * path loads the same GGUF through llama.cpp and returns that library's ids. The paths already
 * written and the models already loaded stay in function-local static maps, each behind its own
 * mutex, so they are shared by the threads of one process and live until it ends.
 */
#include "ml_test_support.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <gguf.h>
#include <llama.h>
#include <nlohmann/json.hpp>

namespace quorvane_ml::testing {

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard base64 with "=" padding. The casts to uint8_t matter: where char is signed, a byte of
// 0x80 or more would sign-extend and spill ones over the neighbouring bytes of v. The two bytes 4D
// 61 skip the main loop, give v = 0x4D6100, and so the sextets 19, 22, 4 and the text "TWE=".
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap around for an input shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Parallel arrays indexed by token id. Only the tokens are required; the other fields stay empty
// when the GGUF lacks their key, so check their sizes before indexing.
struct GgufVocab {
    std::vector<std::string> tokens;
    std::vector<float> scores;
    std::vector<std::int32_t> types;
    std::string charsmap;
};

GgufVocab read_gguf_vocab(const std::string& path) {
    // The first field is no_alloc and the second the ggml context to fill: only the metadata is
    // read and no tensor data is loaded.
    gguf_init_params params{true, nullptr};
    std::unique_ptr<gguf_context, void (*)(gguf_context*)> ctx(gguf_init_from_file(path.c_str(), params), gguf_free);
    if (!ctx) throw std::runtime_error("cannot read " + path);
    GgufVocab v;
    const std::int64_t tokens = gguf_find_key(ctx.get(), "tokenizer.ggml.tokens");
    if (tokens < 0) throw std::runtime_error(path + " has no tokens");
    for (std::size_t i = 0; i < gguf_get_arr_n(ctx.get(), tokens); ++i) {
        v.tokens.emplace_back(gguf_get_arr_str(ctx.get(), tokens, i));
    }
    if (const std::int64_t k = gguf_find_key(ctx.get(), "tokenizer.ggml.scores"); k >= 0) {
        // The pointer leads into memory the gguf context owns, so the values are copied out before
        // ctx is freed on return. The type array and the charsmap below follow the same rule.
        const auto* data = static_cast<const float*>(gguf_get_arr_data(ctx.get(), k));
        v.scores.assign(data, data + gguf_get_arr_n(ctx.get(), k));
    }
    if (const std::int64_t k = gguf_find_key(ctx.get(), "tokenizer.ggml.token_type"); k >= 0) {
        const auto* data = static_cast<const std::int32_t*>(gguf_get_arr_data(ctx.get(), k));
        v.types.assign(data, data + gguf_get_arr_n(ctx.get(), k));
    }
    if (const std::int64_t k = gguf_find_key(ctx.get(), "tokenizer.ggml.precompiled_charsmap"); k >= 0) {
        const auto* data = static_cast<const char*>(gguf_get_arr_data(ctx.get(), k));
        // The charsmap is binary and can hold zero bytes, so its length comes from the array and
        // not from a terminator.
        v.charsmap.assign(data, gguf_get_arr_n(ctx.get(), k));
    }
    return v;
}

// llama.cpp's token types.
constexpr std::int32_t normal_token = 1;
constexpr std::int32_t user_defined_token = 4;
constexpr std::int32_t unused_token = 5;

}  // namespace

std::string fixture(const std::string& name) { return std::string(QUORVANE_ML_FIXTURES) + "/" + name; }
std::string vocab_file(const std::string& name) { return std::string(QUORVANE_NATIVE_VOCAB) + "/" + name; }

// Can be called again and again: create_directories does not fail on a folder that already exists.
std::string scratch_dir() {
    const std::string dir = std::string(QUORVANE_ML_FIXTURES) + "/scratch";
    std::filesystem::create_directories(dir);
    return dir;
}

void write_file(const std::string& path, const std::string& content) {
    // The process id keeps two processes that write the same path from sharing a temporary file.
    // Threads of one process would share it, so they must not write one path at the same time.
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    {
        // The inner block closes the stream, and so flushes what it still buffers, before the
        // rename gives the file its final name.
        std::ofstream out(tmp, std::ios::binary);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, path);
}

// A text is what stands before a separator, so anything after the last separator is dropped. The
// separator includes the line feeds around it: "a\n__ggml_vocab_test__\n" gives "a", and a text
// keeps its own line breaks.
std::vector<std::string> vocab_test_inputs(const std::string& gguf_name) {
    const std::string text = read_all(vocab_file(gguf_name + ".inp"));
    const std::string separator = "\n__ggml_vocab_test__\n";
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(separator, at)) != std::string::npos; at = hit + separator.size()) {
        out.push_back(text.substr(at, hit - at));
    }
    return out;
}

std::vector<std::vector<std::int64_t>> vocab_test_outputs(const std::string& gguf_name) {
    std::istringstream in(read_all(vocab_file(gguf_name + ".out")));
    std::vector<std::vector<std::int64_t>> out;
    // A blank line gives an empty row and is not skipped, which keeps row i beside text i for
    // texts that have no ids.
    for (std::string line; std::getline(in, line);) {
        std::istringstream ids(line);
        std::vector<std::int64_t> row;
        for (std::int64_t id; ids >> id;) row.push_back(id);
        out.push_back(std::move(row));
    }
    return out;
}

std::string xlmr_tokenizer_json(const std::string& gguf_name) {
    static std::mutex lock;
    static std::map<std::string, std::string> written;
    // Held for the whole build: a second thread asking for the same vocabulary waits, then finds
    // the path. The path is stored only after the file is written, so a call that throws leaves
    // the next one to try again.
    std::lock_guard guard(lock);
    if (auto it = written.find(gguf_name); it != written.end()) return it->second;

    const GgufVocab v = read_gguf_vocab(vocab_file(gguf_name));
    nlohmann::ordered_json vocab = nlohmann::ordered_json::array();
    nlohmann::ordered_json added = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < v.tokens.size(); ++i) {
        const std::int32_t type = i < v.types.size() ? v.types[i] : normal_token;
        // Like the vocabulary's own tokenizer: pieces the user defined score
        // 0; control and unknown pieces are never matched.
        const bool special = type != normal_token && type != user_defined_token && type != unused_token;
        // at() throws when a normal or unused piece has no score, so a vocabulary without scores
        // stops here.
        const double score = type == user_defined_token || special ? 0.0 : double(v.scores.at(i));
        // Special pieces go into the vocabulary as well as into the added tokens, since a piece's
        // position in this array is its id.
        vocab.push_back({v.tokens[i], score});
        if (special) {
            added.push_back({{"id", i}, {"content", v.tokens[i]}, {"special", true}});
        }
    }
    // The normalizer steps run in order, so spaces that the charsmap yields are still trimmed and
    // merged: "  a   b " becomes "a   b", then "a b", and the pre-tokenizer makes "▁a" and "▁b" of
    // it. The unk_id is fixed at 3, so the vocabulary must hold its unknown piece at that index.
    nlohmann::ordered_json doc = {
        {"version", "1.0"},
        {"truncation", nullptr},
        {"padding", nullptr},
        {"added_tokens", added},
        {"normalizer",
         {{"type", "Sequence"},
          {"normalizers",
           {{{"type", "Precompiled"}, {"precompiled_charsmap", base64(v.charsmap)}},
            {{"type", "Replace"}, {"pattern", {{"Regex", "\\A +| +\\z"}}}, {"content", ""}},
            {{"type", "Replace"}, {"pattern", {{"Regex", " {2,}"}}}, {"content", " "}}}}}},
        {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}, {"split", true}}},
        {"post_processor", nullptr},
        {"decoder", nullptr},
        {"model", {{"type", "Unigram"}, {"unk_id", 3}, {"vocab", vocab}, {"byte_fallback", false}}},
    };
    const std::string path = scratch_dir() + "/" + gguf_name + ".tokenizer.json";
    write_file(path, doc.dump());
    written[gguf_name] = path;
    return path;
}

std::string word_piece_vocab_text(const std::string& gguf_name) {
    // The GGUF form marks a word's first piece with "▁" and leaves a
    // continuation bare; a vocab.txt has the word bare and "##" before a
    // continuation. Bracketed specials are the same in both.
    const GgufVocab v = read_gguf_vocab(vocab_file(gguf_name));
    const std::string word_start = "\u2581";
    std::string out;
    for (const std::string& t : v.tokens) {
        // Tested first, or "[CLS]" would fall through to the last branch and become "##[CLS]". The
        // size check also keeps front() and back() off an empty token.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            out += t;
        } else if (t.compare(0, word_start.size(), word_start) == 0) {
            out += t.substr(word_start.size());
        } else {
            out += "##" + t;
        }
        out += "\n";
    }
    return out;
}

std::vector<std::int64_t> llama_tokenize(const std::string& gguf_name, const std::string& text) {
    static std::mutex lock;
    static std::map<std::string, llama_model*> models;
    std::lock_guard guard(lock);
    // A new name gets a null entry, and a failed load leaves it null, so the next call tries the
    // load again.
    llama_model*& model = models[gguf_name];
    if (model == nullptr) {
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        llama_backend_init();
        llama_model_params params = llama_model_default_params();
        params.vocab_only = true;
        model = llama_model_load_from_file(vocab_file(gguf_name).c_str(), params);
        if (model == nullptr) throw std::runtime_error("llama.cpp cannot load " + gguf_name);
    }
    const llama_vocab* vocab = llama_model_get_vocab(model);
    // A first guess at the room needed. When it is too small llama.cpp returns minus the number of
    // tokens, which sizes the buffer for the second call.
    std::vector<llama_token> ids(text.size() * 2 + 8);
    int n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), ids.data(),
                           static_cast<int32_t>(ids.size()), false, false);
    if (n < 0) {
        ids.resize(static_cast<std::size_t>(-n));
        n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), ids.data(),
                           static_cast<int32_t>(ids.size()), false, false);
    }
    // Only the first n entries were filled. A count still negative after the second call gives an
    // empty result.
    return {ids.begin(), ids.begin() + std::max(n, 0)};
}

}  // namespace quorvane_ml::testing
