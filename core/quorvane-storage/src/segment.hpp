// Cutting one unicode61 token into the pieces the index stores.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvane_storage::tokenizer::detail {

using EmitPiece = int (*)(void* context, std::string_view piece);

// Calls `emit` for each piece of `token` in order; a non-zero answer stops the
// walk and is returned. Pieces are views valid only during the call.
int for_each_piece(std::string_view token, EmitPiece emit, void* context);

// The same, except that a token that is not well-formed UTF-8 has no pieces.
int for_each_valid_piece(std::string_view token, EmitPiece emit, void* context);

template <class F>
int for_each_piece(std::string_view token, F&& emit) {
    using Fn = std::remove_reference_t<F>;
    return for_each_piece(
        token, [](void* context, std::string_view piece) -> int { return (*static_cast<Fn*>(context))(piece); },
        static_cast<void*>(&emit));
}

}  // namespace quorvane_storage::tokenizer::detail

namespace quorvane_storage::tokenizer {

// The pieces of one unicode61 token, in text order.
std::vector<std::string> segment(std::string_view token);

}  // namespace quorvane_storage::tokenizer
