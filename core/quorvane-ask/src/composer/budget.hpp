// The one token estimate behind every model budget of the question
// pipeline. No tokenizer of the answering model is consulted: a cheap count
// by character class keeps every budget comparable across models.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane_ask::composer::budget {

// Hangul, the CJK blocks from the radicals to the unified ideographs, the
// compatibility ideographs, the half- and full-width forms and the
// supplementary ideographic plane: characters a model spends more on.
bool is_cjk(char32_t c);

// ⌈other characters / 4 + CJK characters / 1.5⌉, over Unicode scalar
// values. Invalid UTF-8 bytes count as other characters.
std::uint64_t estimated_tokens(std::string_view text);

}  // namespace quorvane_ask::composer::budget
