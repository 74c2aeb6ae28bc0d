/*
 * Builds the two-way table between pieces and ids, with the blank appended after the last piece.
 * The special ids are looked up in the finished map, so that step must follow the loops that fill
 * it.
 */
#include "parakeet_vocab.hpp"

#include <initializer_list>

namespace {

int32_t first_id_of(const parakeet_vocab& vocab, std::initializer_list<const char*> pieces) {
    for (const char* piece : pieces) {
        const auto it = vocab.token_to_id.find(piece);
        if (it != vocab.token_to_id.end()) return it->second;
    }
    // Also the answer when no candidate exists, so a missing special piece shares id 0 with the
    // first piece.
    return 0;
}

}  // namespace

void parakeet_vocab_build(parakeet_vocab& vocab, std::vector<std::string> pieces, int32_t n_vocab) {
    vocab.token_to_id.clear();
    // Must be read before the pieces are moved away; four pieces make the blank id 4.
    const auto blank = static_cast<int32_t>(pieces.size());
    for (int32_t id = 0; id < blank; ++id) vocab.token_to_id[pieces[id]] = id;
    vocab.id_to_token = std::move(pieces);
    vocab.id_to_token.emplace_back("[BLANK]");
    vocab.token_to_id["[BLANK]"] = blank;
    vocab.token_blank = blank;
    vocab.token_unk = first_id_of(vocab, {"<unk>"});
    vocab.token_bos = first_id_of(vocab, {"<s>", "<|startoftranscript|>"});
    vocab.token_eos = first_id_of(vocab, {"</s>", "<|endoftext|>"});
    vocab.n_vocab = n_vocab;
}
