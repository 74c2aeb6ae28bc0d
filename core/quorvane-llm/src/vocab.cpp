/*
 * Opens a vocabulary-only handle once the path checks pass, and counts tokens with it, reading
 * chat tags as special tokens and adding none around the text, so a count covers just what was
 * passed in.
 */
#include "quorvane_llm/vocab.hpp"

#include "llama_shim.h"
#include "model_path.hpp"
#include "tokenize.hpp"

namespace quorvane_llm {

void Vocab::Close::operator()(qv_llama* handle) const noexcept {
    qv_llama_close(handle);
}

CleanupResult<Vocab> Vocab::open(const std::filesystem::path& path) {
    QV_TRY_VOID(check_model_path(path));
    qv_llama_silence_logs();
    qv_llama* handle = qv_llama_open_vocab(path.c_str());
    if (handle == nullptr) {
        return quorvane_support::fail(CleanupError::load_failed(
            "llama.cpp could not read the vocabulary of " + path.string()));
    }
    return Vocab(handle);
}

CleanupResult<std::size_t> Vocab::count(std::string_view text) const {
    return QV_TRY(tokenize(handle_.get(), text, false, true)).size();
}

}  // namespace quorvane_llm
