// The one error of the text-model library. Every failure of a tokenizer, a
// session, an embedder or the reranker is one of these four kinds.
#pragma once

#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane_ml {

struct MlError {
    enum class Kind { Onnx, Tokenizer, NoOutput, NonFiniteScore };

    Kind kind;
    std::string message;  // empty for NoOutput and NonFiniteScore

    static MlError onnx(std::string message) { return {Kind::Onnx, std::move(message)}; }
    static MlError tokenizer(std::string message) { return {Kind::Tokenizer, std::move(message)}; }
    static MlError no_output() { return {Kind::NoOutput, {}}; }
    static MlError non_finite_score() { return {Kind::NonFiniteScore, {}}; }

    // "onnx: …", "tokenizer: …", "model produced no multiarray output",
    // "reranker produced a non-finite score".
    std::string display() const;
};

template <class T>
using MlResult = quorvane_support::Result<T, MlError>;

}  // namespace quorvane_ml
