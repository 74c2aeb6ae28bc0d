// The error of every fallible step of the question pipeline: what is not
// turned into an answer the user sees.
#pragma once

#include <quorvane_storage/error.hpp>
#include <string>
#include <variant>

#include "quorvane_ask/llm.hpp"

namespace quorvane_ask {

// An on-device model's failure, by its own description.
struct ModelFailure {
    std::string message;
    friend bool operator==(const ModelFailure&, const ModelFailure&) = default;
};

struct AskError {
    std::variant<quorvane_storage::StorageError, ModelFailure, LlmError> cause;

    // "storage: …", "model: …" or "llm: …".
    std::string to_string() const;
};

template <class T>
using AskResult = quorvane_support::Result<T, AskError>;

}  // namespace quorvane_ask
