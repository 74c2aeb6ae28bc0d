// The question's history under the per-turn bound, copied only when some
// user turn actually changes.
#pragma once

#include <optional>
#include <vector>

#include "quorvane_ask/bounds.hpp"

namespace quorvane_ask::orchestrator {

class BoundedTurns {
public:
    explicit BoundedTurns(const std::vector<ChatMessage>& history) : given_(history) {
        if (history_needs_bound(history)) copy_ = bounded_history(history);
    }
    const std::vector<ChatMessage>& get() const { return copy_ ? *copy_ : given_; }

private:
    const std::vector<ChatMessage>& given_;
    std::optional<std::vector<ChatMessage>> copy_;
};

}  // namespace quorvane_ask::orchestrator
