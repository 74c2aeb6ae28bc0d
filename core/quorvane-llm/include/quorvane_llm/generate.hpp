// Turning a stream of pieces into the answer, under a deadline and a cap on
// the number of pieces. The source and the clock are the caller's, so the
// loop runs without a model.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "quorvane_llm/cleanup_error.hpp"

namespace quorvane_llm {

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The next piece of text (bytes; a piece may end inside a character),
    // or none at the end of generation.
    virtual CleanupResult<std::optional<std::string>> next_piece() = 0;
};

// The pieces joined, trimmed of white space at both ends. Accepts at most
// `most` pieces before the end (one more is OutputCap), reads the clock
// before every piece (Timeout once it reaches `deadline`) and checks only the
// whole text for UTF-8.
CleanupResult<std::string> generate(TokenSource& source, std::size_t most, Instant deadline,
                                    const Clock& clock);

}  // namespace quorvane_llm
