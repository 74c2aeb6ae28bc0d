#include "shell/windows/page_ops.hpp"

#include <nlohmann/json.hpp>

#include "app_context/capabilities.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::shell {

namespace {

std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string failure(std::string_view kind, std::string message) {
    return dump({{"kind", kind}, {"message", std::move(message)}});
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
    if (call.command == "window:close") {
        // Closing from the page only hides the window: it raises no close
        // request, so the close button's handling does not run.
        const std::string label = call.window;
        platform.post([&platform, label] { (void)platform.hide(label); });
        call.reply(true, "null");
        return;
    }
    if (call.command == "window:is_maximized") {
        call.reply(true, "false");
        return;
    }
    // Bookkeeping operations and window chrome the page may ask for; they
    // need no answer beyond having been accepted.
    call.reply(true, "null");
}

}  // namespace quorvane::shell
