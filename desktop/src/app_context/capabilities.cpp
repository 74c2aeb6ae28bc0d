/*
 * Decides whether a window may call an operation by looking both up in a compiled-in table of
 * grants. A grant pairs a list of window labels with a list of operations, and both must match
 * within the same grant. The tables have static storage, so the spans handed out by grants() stay
 * valid for the life of the process.
 */
#include "app_context/capabilities.hpp"

#include <algorithm>
#include <array>

namespace quorvane::app_context {
namespace {

constexpr std::array<std::string_view, 2> kFullWindows{"main", "quickcapture"};
constexpr std::array<std::string_view, 1> kPillWindows{"dictation"};

constexpr std::array<std::string_view, 4> kEventOps{
    "event:emit", "event:emit_to", "event:listen", "event:unlisten"};

// The size is written by hand: an extra entry does not compile, but a missing one leaves an empty
// name at the end, which would match an empty operation.
constexpr std::array<std::string_view, 28> kFullOps{
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    "notification:batch",
    "notification:cancel",
    "notification:check_permissions",
    "notification:create_channel",
    "notification:delete_channel",
    "notification:get_active",
    "notification:get_pending",
    "notification:is_permission_granted",
    "notification:list_channels",
    "notification:notify",
    "notification:permission_state",
    "notification:register_action_types",
    "notification:register_listener",
    "notification:remove_active",
    "notification:request_permission",
    "notification:show",
    "webview:set_zoom",
    "window:close",
    "window:is_maximized",
    "window:maximize",
    "window:minimize",
    "window:start_dragging",
    "window:toggle_maximize",
    "window:unmaximize",
};

// Each grant only points at the arrays above and copies nothing.
constexpr std::array<Grant, 2> kGrants{{
    {kFullWindows, kFullOps},
    {kPillWindows, kEventOps},
}};

template <class Range>
bool contains(const Range& range, std::string_view value) {
    return std::find(range.begin(), range.end(), value) != range.end();
}

}  // namespace

std::span<const Grant> grants() noexcept { return kGrants; }

// For "dictation" and "window:minimize" the first grant fails on the window and the second on the
// operation, so the answer is false.
bool operation_allowed(std::string_view window_label, std::string_view operation) noexcept {
    for (const auto& grant : kGrants)
        if (contains(grant.windows, window_label) && contains(grant.operations, operation))
            return true;
    return false;
}

}  // namespace quorvane::app_context
