// Plain text of an entry's Markdown: the block prefixes (headings of the
// first two levels, quotes, bullets, check boxes, numbered items) and the
// inline marks (bold, strike-through, underline, underscore emphasis) that
// the editor writes are removed; every other character stays.
//
// Pure functions: no state, no failure. The output has exactly as many lines
// as the input.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_storage::markdown {

// The plain text of a whole entry text, converted line by line.
std::string plain_text(std::string_view text);

// The part of one line after its indentation and its one block prefix
// (a slice of `line`).
std::string_view block_content(std::string_view line);

// `text` with its inline marks removed. Runs in time linear in the length of
// the text, whatever mix of unclosed openers it holds.
std::string strip_inline(std::string_view text);

}  // namespace quorvane_storage::markdown
