// The tray on the StatusNotifier protocol (libayatana-appindicator): the
// icon is written once as a PNG into the cache folder, where the indicator
// names it; the menu is exported over D-Bus for the tray host. Loop thread
// only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/platform.hpp"

namespace quorvane::shell::gtk {

class Tray {
public:
    static PlatformValue<std::unique_ptr<Tray>> create(const TraySpec& spec, MenuHandler on_item);
    ~Tray();

    const std::string& id() const noexcept;
    // Registered with a tray host, or one is on the bus to take it.
    bool shown() const;
    PlatformResult set_items(const std::vector<MenuItem>& items);

    struct Impl;

private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::shell::gtk
