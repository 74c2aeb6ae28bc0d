// The precompiled normalisation map of a sentencepiece model, as a
// tokenizer.json's "Precompiled" normaliser carries it (base64): a
// little-endian u32 byte length, a double-array trie of that many bytes over
// UTF-8 input, then the NUL-terminated replacement strings the trie's values
// point into.
//
// Everything about the blob is checked when it is read, so that walking the
// trie later can never leave it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane_ml::detail {

class PrecompiledMap {
public:
    // An empty blob is the map that changes nothing.
    static quorvane_support::Result<PrecompiledMap, std::string> from_bytes(std::string_view blob);

    // Replaces, from left to right, the longest prefix the trie knows with
    // its replacement; other characters are copied (ill-formed bytes become
    // U+FFFD).
    std::string normalize(std::string_view text) const;

private:
    // The replacement for the longest prefix of `text` the trie holds, and
    // that prefix's length; length 0 when none.
    std::size_t longest_match(std::string_view text, std::string_view& replacement) const;

    std::vector<std::uint32_t> units_;
    std::string replacements_;
};

}  // namespace quorvane_ml::detail
