#include "shell/windows/page_ops.hpp"

#include <nlohmann/json.hpp>

#include "app_context/capabilities.hpp"
#include "quorvane_support/strict_json.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::shell {

namespace {

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string failure(std::string_view kind, std::string message) {
    return dump({{"kind", kind}, {"message", std::move(message)}});
}

using WindowOp = PlatformResult (*)(Platform&, std::string_view);

// The window chrome the page draws, each as its system counterpart: the
// main window's close button raises the same close request as the window
// manager's (so one rule decides what a close does); another window's only
// hides it.
WindowOp window_change(std::string_view command, std::string_view window) {
    if (command == "window:close") {
        if (window == kMain) return [](Platform& p, std::string_view l) { return p.request_close(l); };
        return [](Platform& p, std::string_view l) { return p.hide(l); };
    }
    if (command == "window:minimize") return [](Platform& p, std::string_view l) { return p.minimize(l); };
    if (command == "window:maximize") return [](Platform& p, std::string_view l) { return p.maximize(l); };
    if (command == "window:unmaximize") return [](Platform& p, std::string_view l) { return p.unmaximize(l); };
    if (command == "window:toggle_maximize")
        return [](Platform& p, std::string_view l) { return p.toggle_maximize(l); };
    if (command == "window:start_dragging")
        return [](Platform& p, std::string_view l) { return p.start_move_drag(l); };
    return nullptr;
}

}  // namespace

bool is_page_operation(std::string_view name) {
    return name.find(':') != std::string_view::npos;
}

void run_page_operation(AppHandle& app, PageCall call) {
    if (!app_context::operation_allowed(call.window, call.command)) {
        call.reply(false, failure("notAllowed", call.command + " is not allowed in window " + call.window));
        return;
    }
    // The arguments come from the page and the payload is written out again
    // (a recursive walk), so they are read with bounded nesting.
    auto parsed = quorvane_support::json::parse_strict(call.args_json);
    nlohmann::json args =
        parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = args.find(key);
        if (found == args.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto payload = [&] { return args.contains("payload") ? dump(args["payload"]) : std::string("null"); };
    Platform& platform = app.platform();

    if (call.command == "event:emit" || call.command == "event:emit_to") {
        auto event = text("event");
        auto target = call.command == "event:emit_to" ? text("target") : std::optional<std::string>("*");
        if (!event || !target) {
            call.reply(false, failure("invalidArgument", "invalid " + call.command + ": event and target are text"));
            return;
        }
        (void)platform.emit(*event, *target == "*" ? Target::all() : Target::window(*target), payload());
        call.reply(true, "null");
        return;
    }
    if (auto change = window_change(call.command, call.window)) {
        const std::string label = call.window;
        platform.post([&platform, label, change] { (void)change(platform, label); });
        call.reply(true, "null");
        return;
    }
    if (call.command == "window:is_maximized") {
        auto maximized = platform.is_maximized(call.window);
        call.reply(true, maximized && *maximized ? "true" : "false");
        return;
    }
    // Bookkeeping operations the page may ask for (notifications, zoom);
    // they need no answer beyond having been accepted.
    call.reply(true, "null");
}

}  // namespace quorvane::shell
