// Tying an answer back to its notes: which evidence quotes really occur in
// the note they name, and which numbers and names in the answer nothing
// supports.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/composer/parse.hpp"

namespace quorvane_ask::composer::evidence {

// Curly quotes made straight and white-space runs made one space, trimmed.
std::string grounding_text(std::string_view text);
// `grounding_text` without the date annotations the prompt adds.
std::string quoted_words(std::string_view text);

// Fills the answer's evidence lines, and its claim spans and unverified
// terms when it has an evidence line.
void attach(AskAnswer& answer, std::span<const parse::RawEvidence> raw,
            std::span<const Entry> notes);

}  // namespace quorvane_ask::composer::evidence
