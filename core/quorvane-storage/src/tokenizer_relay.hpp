// Handing one unicode61 token on to FTS5 as its pieces: the token callback the
// tokenizer gives unicode61.
#pragma once

namespace quorvane_storage::tokenizer {

// Where the pieces go, and the first refusal FTS5's callback gave, which the
// tokenizer returns once unicode61 stops.
struct RelayContext {
    void* fts5_context;
    int (*token_callback)(void*, int, const char*, int, int, int);
    int result;
};

// Relays one unicode61 token to FTS5 as its pieces, each reporting the whole
// token's byte range. A token that is not valid UTF-8 is dropped.
int relay_token(void* relay_context, int flags, const char* token, int length, int start, int end);

}  // namespace quorvane_storage::tokenizer
