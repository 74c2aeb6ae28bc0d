// The tokenizer's own pass over a text: unicode61's words found and folded
// through the learned character table (tokenizer_table.hpp), each word then
// cut into its pieces. The words and pieces are exactly those of running
// unicode61 and handing each word to the relay: where the table cannot
// answer (ill-formed UTF-8, a character unicode61 treats in a way the table
// does not hold), the rest of the text from the current word on goes
// through unicode61 itself. On machines with SSE2 the words of spaced
// scripts are found 64 bytes at a time and folded through the two-byte
// table (tokenizer_window.hpp); every other word is read character by
// character.
#pragma once

#include "tokenizer_relay.hpp"
#include "tokenizer_table.hpp"

namespace quorvane_storage::tokenizer::detail {

// Scans `text` with unicode61's default arguments, handing the pieces to
// `relay`; answers as the wrapper answers: a refusal of the callback, or
// unicode61's own failure.
int scan_text(const Asker& asker, const AsciiClass* ascii, RelayContext& relay, const char* text, int length);

}  // namespace quorvane_storage::tokenizer::detail
