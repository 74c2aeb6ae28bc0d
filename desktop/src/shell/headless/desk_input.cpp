/*
 * Turns scripted desktop requests into calls on a HeadlessPlatform and answers with a status and a
 * JSON body. Functions that take a body check its whole shape before they touch the platform and
 * answer 400 for a bad one; 404 means the platform found nothing to act on. Success is the default
 * answer without a body, except for the state read-back, which gives 200 and the state.
 */
#include "shell/headless/desk_input.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quorvane::shell::headless {

DeskAnswer desk_tray_item(HeadlessPlatform& platform, const std::string& item_id) {
    if (!platform.choose_tray_item(item_id)) return {404, R"({"error":"no tray"})"};
    return {};
}

DeskAnswer desk_tray_activate(HeadlessPlatform& platform) {
    // The 404 also covers a tray whose activate_item is empty, since activate_tray returns false
    // for it too.
    if (!platform.activate_tray()) return {404, R"({"error":"no tray"})"};
    return {};
}

DeskAnswer desk_hotkey(HeadlessPlatform& platform, const std::string& body) {
    // With exceptions off, a syntax error gives a discarded value, which is not an object and so
    // fails the shape check below. There, contains() has to come before operator[], which on a
    // const value requires the key to exist.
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

DeskAnswer desk_single_key(HeadlessPlatform& platform, const std::string& body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    const bool has_down = request.is_object() && request.contains("down");
    const bool has_allowed = request.is_object() && request.contains("allowed");
    if (!request.is_object() || (!has_down && !has_allowed) || (has_down && !request["down"].is_boolean()) ||
        (has_allowed && !request["allowed"].is_boolean()))
        return {400, R"({"error":"expected {down: boolean} or {allowed: boolean}"})"};
    // A body with both fields is applied in this order, and a 404 for `down` does not undo the
    // change to `allowed`.
    if (has_allowed) platform.scripted_modifiers().allow(request["allowed"].get<bool>());
    if (has_down && !platform.scripted_modifiers().press(request["down"].get<bool>()))
        return {404, R"({"error":"no key listener runs"})"};
    return {};
}

DeskAnswer desk_desk(HeadlessPlatform& platform, const std::string& body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    // An optional flag passes when it is missing; a null or a number in its place is refused.
    const auto flag = [&](const char* name) {
        return !request.contains(name) || request[name].is_boolean();
    };
    if (!request.is_object() || !request.contains("target") || !request["target"].is_string() ||
        (request["target"] != "other" && request["target"] != "self") || !flag("trusted") || !flag("secure"))
        return {400, R"({"error":"expected {target: \"other\" | \"self\", trusted: boolean, secure: boolean}"})"};
    const bool self = request["target"] == "self";
    // A missing flag counts as false, so {"target": "other"} alone means access not granted and a
    // plain text field.
    const bool trusted = request.value("trusted", false);
    const bool secure = request.value("secure", false);
    // Another application is a process that is not this one; its pid only
    // has to differ from ours.
    const auto own = static_cast<std::int32_t>(::getpid());
    TargetApp app{self ? "quorvane" : "org.example.Editor", self ? "Quorvane" : "Editor", self ? own : own + 1};
    RecordedDesk& desk = platform.recorded_desk();
    desk.set_status(trusted ? AccessStatus::Granted : AccessStatus::NotGranted);
    desk.set_focus(std::move(app), std::string(secure ? kSecureRole : "text"));
    return {};
}

DeskAnswer desk_owner_check(HeadlessPlatform& platform, const std::string& body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    constexpr std::pair<const char*, OwnerAnswer> kWords[] = {{"confirmed", OwnerAnswer::Confirmed},
                                                             {"failed", OwnerAnswer::Failed},
                                                             {"cancelled", OwnerAnswer::Cancelled},
                                                             {"unavailable", OwnerAnswer::Unavailable}};
    const DeskAnswer refused{400,
                             R"({"error":"expected {answer: \"confirmed\" | \"failed\" | \"cancelled\" | \"unavailable\", delayMs: number}"})"};
    if (!request.is_object() || !request.contains("answer") || !request["answer"].is_string()) return refused;
    const auto delay = request.find("delayMs");
    // The unsigned test rules out negative numbers and fractions before the value is read: 600000
    // passes, while 600001, -1 and 2.5 are refused. A missing delay is accepted and becomes 0
    // below.
    if (delay != request.end() && !(delay->is_number_unsigned() && delay->get<std::uint64_t>() <= 600'000))
        return refused;
    for (const auto& [word, answer] : kWords)
        if (request["answer"] == word) {
            const auto ms = delay == request.end() ? 0 : delay->get<std::uint64_t>();
            platform.scripted_owner_check().script(answer, std::chrono::milliseconds(ms));
            return {};
        }
    // A text outside the table ends here with the same 400 as a malformed body, and the earlier
    // script stays in force.
    return refused;
}

DeskAnswer desk_state(HeadlessPlatform& platform) {
    nlohmann::ordered_json state;
    // Set before the tray is looked up, so the field is present, as null, without a tray. The
    // ordered type keeps it ahead of the hotkeys.
    state["tray"] = nullptr;
    // A copy, so the items are walked without the platform's lock. The hotkeys are fetched by a
    // second call, so a change made in between can show in one and not in the other.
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
