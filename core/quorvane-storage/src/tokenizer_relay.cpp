#include "tokenizer_relay.hpp"

#include <sqlite3.h>

#include <string_view>

#include "segment.hpp"

namespace quorvane_storage::tokenizer {

namespace {

// One unicode61 token on its way to FTS5: every piece reports the whole
// token's range, as an ordinary (not colocated) token, so each takes its own
// position.
struct TokenRelay {
    RelayContext* relay;
    int start;
    int end;
};

int relay_piece(void* context, std::string_view piece) {
    auto* token = static_cast<TokenRelay*>(context);
    RelayContext* relay = token->relay;
    const int rc = relay->token_callback(relay->fts5_context, 0, piece.data(), static_cast<int>(piece.size()),
                                         token->start, token->end);
    if (rc != SQLITE_OK) relay->result = rc;
    return rc;
}

}  // namespace

int relay_token(void* relay_context, int /*flags*/, const char* token, int length, int start, int end) {
    auto* relay = static_cast<RelayContext*>(relay_context);
    if (relay->token_callback == nullptr) return SQLITE_OK;
    TokenRelay piece_relay{relay, start, end};
    return detail::for_each_valid_piece(std::string_view(token, static_cast<std::size_t>(length)), relay_piece,
                                        &piece_relay);
}

}  // namespace quorvane_storage::tokenizer
