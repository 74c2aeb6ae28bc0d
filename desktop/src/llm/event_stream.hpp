// The reader of the answering endpoint's event stream. Bytes arrive in any
// cut; only complete lines (and the last line at the end of the body) are
// read. Lines other than "data:" lines are ignored, "[DONE]" ends the
// stream, and an event that is not JSON is skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvane::llm {

class EventStream {
public:
    // Called with each non-empty delta; true asks the stream to end.
    using OnDelta = std::function<bool(std::string_view)>;
    explicit EventStream(OnDelta on_delta) : on_delta_(std::move(on_delta)) {}

    // False once the stream has ended ("[DONE]" or the delta callback asked
    // to stop); later bytes are not read.
    bool feed(std::string_view bytes);
    // The end of the body: reads a last line left without its line end.
    void finish();

    bool ended() const noexcept { return ended_; }
    // An event reported that the model stopped at its length limit.
    bool truncated() const noexcept { return truncated_; }
    const std::string& reply() const noexcept { return reply_; }

private:
    void line(std::string_view line);

    OnDelta on_delta_;
    std::string pending_;
    std::string reply_;
    bool ended_ = false;
    bool truncated_ = false;
};

}  // namespace quorvane::llm
