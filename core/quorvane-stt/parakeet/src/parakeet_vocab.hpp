// The vocabulary: pieces in id order, the blank after the last piece, and
// the ids of the special pieces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct parakeet_vocab {
    int32_t n_vocab = 0;                         // declared in the header, without the blank
    std::map<std::string, int32_t> token_to_id;  // a repeated piece keeps its later id
    std::vector<std::string> id_to_token;        // ids 0 to the blank
    int32_t token_blank = 0;
    int32_t token_unk = 0;
    int32_t token_bos = 0;
    int32_t token_eos = 0;
};

// Enters the pieces (ids 0 upwards), the blank "[BLANK]" under the piece
// count and the special ids.
void parakeet_vocab_build(parakeet_vocab& vocab, std::vector<std::string> pieces, int32_t n_vocab);
