/*
 * Renders an error as one line: ONNX and tokenizer errors add their own message to a prefix, the
 * others have fixed text.
 */
#include "quorvane_ml/error.hpp"

namespace quorvane_ml {

std::string MlError::display() const {
    switch (kind) {
        case Kind::Onnx: return "onnx: " + message;
        case Kind::Tokenizer: return "tokenizer: " + message;
        case Kind::NoOutput: return "model produced no multiarray output";
        case Kind::NonFiniteScore: return "reranker produced a non-finite score";
    }
    return message;
}

}  // namespace quorvane_ml
