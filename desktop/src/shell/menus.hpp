// The platform's menus: the status-area icon with its menu, and the main
// window's application menu. One door per platform, living as long as it;
// every handler runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

// One line of a menu: an item the handler hears by its id, or, with an
// empty id, a separator.
struct MenuItem {
    std::string id;
    std::string text;
    std::string accelerator;  // application menu only, in the hot-key syntax
    static MenuItem separator() { return {}; }
    bool is_separator() const { return id.empty(); }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The status-area icon. The desktop's tray host opens the menu itself, so a
// click of the icon is heard as the item `activate_item` where the host
// offers a second activation (a middle click).
struct TraySpec {
    std::string id;
    std::string tooltip;
    std::span<const std::uint8_t> icon_rgba;  // square, row by row, 4 bytes a pixel
    int icon_size = 0;
    std::vector<MenuItem> items;
    std::string activate_item;
};

// Hears a menu item by its id, on the event-loop thread.
using MenuHandler = std::function<void(const std::string& item_id)>;

class Menus {
public:
    using Done = quorvane_support::Result<void, std::string>;

    virtual ~Menus() = default;
    // The tray: one per process. A desktop without a tray host is no
    // failure (it is logged and the icon waits for one); only an icon or
    // menu that cannot be built is.
    virtual Done create_tray(const TraySpec& spec, MenuHandler on_item) = 0;
    // Replaces the menu of the tray with this id; fails when there is none.
    virtual Done set_tray_items(std::string_view tray_id, const std::vector<MenuItem>& items) = 0;
    // Takes the icon away; the menu hears nothing more.
    virtual void release_tray() = 0;
    // Whether the icon is where a person can reach it: a tray exists and the
    // desktop has a tray host to show it. Without one, nothing but the main
    // window leads back into the program.
    virtual bool tray_shown() = 0;
    // The main window's application menu: each item's accelerator works
    // while the main window has the keyboard.
    virtual Done set_app_menu(const std::vector<MenuItem>& items, MenuHandler on_item) = 0;
};

}  // namespace quorvane::shell
