#include "shell/headless/desk_input.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::shell::headless {

DeskAnswer desk_tray_item(HeadlessPlatform& platform, const std::string& item_id) {
    if (!platform.choose_tray_item(item_id)) return {404, R"({"error":"no tray"})"};
    return {};
}

DeskAnswer desk_tray_activate(HeadlessPlatform& platform) {
    if (!platform.activate_tray()) return {404, R"({"error":"no tray"})"};
    return {};
}

DeskAnswer desk_hotkey(HeadlessPlatform& platform, const std::string& body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("accelerator") ||
        !request["accelerator"].is_string() || !request.contains("pressed") ||
        !request["pressed"].is_boolean())
        return {400, R"({"error":"expected {accelerator: text, pressed: boolean}"})"};
    const KeyEdge edge = request["pressed"].get<bool>() ? KeyEdge::Pressed : KeyEdge::Released;
    if (!platform.press_hotkey(request["accelerator"].get<std::string>(), edge))
        return {404, R"({"error":"no such registration"})"};
    return {};
}

DeskAnswer desk_state(HeadlessPlatform& platform) {
    nlohmann::ordered_json state;
    state["tray"] = nullptr;
    if (auto tray = platform.tray()) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const MenuItem& item : tray->items) {
            if (item.is_separator())
                items.push_back({{"separator", true}});
            else
                items.push_back({{"id", item.id}, {"text", item.text}});
        }
        state["tray"] = {{"id", tray->id}, {"tooltip", tray->tooltip}, {"items", std::move(items)}};
    }
    state["hotkeys"] = platform.hotkeys();
    return {200, state.dump()};
}

}  // namespace quorvane::shell::headless
