// The test host's scripted desktop input and its read-back: the tray's
// items and activation, the system-wide keys, and the recorded tray model
// and registrations, as the browser tests drive them over /__desk/.
#pragma once

#include <string>

#include "shell/headless/headless_platform.hpp"

namespace quorvane::shell::headless {

// An HTTP status and a JSON (or empty) body.
struct DeskAnswer {
    int status = 204;
    std::string body;
};

// POST /__desk/tray/<item id>: 404 without a tray; an unknown id is heard
// and does nothing.
DeskAnswer desk_tray_item(HeadlessPlatform& platform, const std::string& item_id);
// POST /__desk/tray-activate: the icon's click.
DeskAnswer desk_tray_activate(HeadlessPlatform& platform);
// POST /__desk/hotkey {accelerator, pressed}: 400 for a bad body, 404 when
// no registration matches.
DeskAnswer desk_hotkey(HeadlessPlatform& platform, const std::string& body);
// The single dictation key: {"allowed": b} lets listeners be made (or
// refuses them), {"down": b} moves the key for every running listener.
DeskAnswer desk_single_key(HeadlessPlatform& platform, const std::string& body);
// POST /__desk/desk {target: "other" | "self", trusted, secure}: the
// focused application (another one, or this program) with one focused text
// field, a password field when `secure`; `trusted`: accessibility is granted
// (without it no field is seen, so `secure` counts only with `trusted`).
DeskAnswer desk_desk(HeadlessPlatform& platform, const std::string& body);
// POST /__desk/owner-check {answer: "confirmed" | "failed" | "cancelled" |
// "unavailable", delayMs}: what every later owner check answers, after
// `delayMs` (0 when missing); 400 for a body of another shape.
DeskAnswer desk_owner_check(HeadlessPlatform& platform, const std::string& body);
// GET /__desk/state: {tray: null | {id, tooltip, items}, hotkeys: [...]}.
DeskAnswer desk_state(HeadlessPlatform& platform);

}  // namespace quorvane::shell::headless
