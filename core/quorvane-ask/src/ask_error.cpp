/*
 * Renders an error as one line whose prefix names its source. The visitor needs an overload for
 * every alternative of `cause`, or the visit won't compile.
 */
#include "quorvane_ask/ask_error.hpp"

namespace quorvane_ask {

std::string AskError::to_string() const {
    struct Show {
        std::string operator()(const quorvane_storage::StorageError& e) const {
            return "storage: " + e.to_string();
        }
        std::string operator()(const ModelFailure& e) const { return "model: " + e.message; }
        std::string operator()(const LlmError& e) const { return "llm: " + e.to_string(); }
    };
    return std::visit(Show{}, cause);
}

}  // namespace quorvane_ask
