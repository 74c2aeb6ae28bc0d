// Which of the shell's own page-side operations each window may call. The
// program's commands are not among them: the dispatcher serves those to every
// window. Operations are named "area:verb" (see desktop/ui/TRANSPORT.md).
#pragma once

#include <span>
#include <string_view>

namespace quorvane::app_context {

struct Grant {
    std::span<const std::string_view> windows;
    std::span<const std::string_view> operations;
};

// The two grants compiled in: the main and quick-capture windows may use
// events, notifications, web-view zoom and window operations; the dictation
// pill may only exchange events.
std::span<const Grant> grants() noexcept;

// Whether the web view labelled `window_label` may call `operation`. The label
// is the one the shell knows for the sending web view, never one the page
// claims. Unknown windows and unknown operations are refused.
bool operation_allowed(std::string_view window_label, std::string_view operation) noexcept;

}  // namespace quorvane::app_context
