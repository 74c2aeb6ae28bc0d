// The headless tray, application menu, hot keys and page loads: what the
// application registered, kept for tests and the test host, and the
// scripted input that drives their handlers as the desktop would.
#include <algorithm>

#include "shell/accelerator.hpp"
#include "shell/headless/headless_platform.hpp"

namespace quorvane::shell::headless {

using quorvane_support::fail;

// The picture is checked before anything is recorded, so a bad icon leaves no line in the call log
// and the present tray untouched. A later create replaces the tray and its handler.
PlatformResult HeadlessPlatform::create_tray(const TraySpec& spec, MenuHandler on_item) {
    if (spec.icon_size <= 0 ||
        spec.icon_rgba.size() != static_cast<std::size_t>(spec.icon_size) * spec.icon_size * 4)
        return fail(std::string("the tray icon is not a square RGBA image"));
    std::lock_guard lock(mutex_);
    record("tray create " + spec.id);
    tray_ = TrayRecord{spec.id,        spec.tooltip,         spec.items, spec.activate_item,
                       spec.icon_size, spec.icon_rgba.size()};
    tray_handler_ = std::move(on_item);
    return {};
}

PlatformResult HeadlessPlatform::set_tray_items(std::string_view tray_id,
                                                const std::vector<MenuItem>& items) {
    std::lock_guard lock(mutex_);
    // Fails before the record, so the log holds only updates that reached a tray.
    if (!tray_ || tray_->id != tray_id) return fail("no tray with the id " + std::string(tray_id));
    record("tray items " + std::string(tray_id));
    tray_->items = items;
    return {};
}

// Answers for the tray host set by set_tray_host, whether or not a tray has been created.
bool HeadlessPlatform::tray_shown() {
    std::lock_guard lock(mutex_);
    return tray_host_;
}

void HeadlessPlatform::set_tray_host(bool present) {
    std::lock_guard lock(mutex_);
    tray_host_ = present;
}

void HeadlessPlatform::release_tray() {
    std::lock_guard lock(mutex_);
    // Releasing without a tray leaves no line in the log.
    if (!tray_) return;
    record("tray release");
    tray_.reset();
    tray_handler_ = nullptr;
}

PlatformResult HeadlessPlatform::set_app_menu(const std::vector<MenuItem>& items,
                                              MenuHandler on_item) {
    std::lock_guard lock(mutex_);
    record("app menu");
    app_menu_ = items;
    app_menu_handler_ = std::move(on_item);
    return {};
}

bool HeadlessPlatform::supported() {
    std::lock_guard lock(mutex_);
    return !refuse_hotkeys_;
}

// The attempt is recorded even when it fails. Refusals come in a fixed order: text that does not
// parse, a desktop without system-wide keys, a key held elsewhere, a key already registered here.
// The handler is stored only past all four.
PlatformResult HeadlessPlatform::register_key(const std::string& accelerator, HotKeyHandler handler) {
    auto parsed = parse_accelerator(accelerator);
    std::lock_guard lock(mutex_);
    record("hotkey register " + accelerator);
    if (!parsed) return fail(std::move(parsed).error());
    if (refuse_hotkeys_) return fail(std::string("this desktop has no system-wide keys"));
    // Compares parsed keys, so two texts for the same combination collide; a held text that does
    // not parse matches nothing.
    const auto same = [&](const std::string& held) {
        auto other = parse_accelerator(held);
        return other && *other == *parsed;
    };
    if (std::any_of(held_elsewhere_.begin(), held_elsewhere_.end(), same))
        return fail("another client holds " + accelerator);
    for (const HotKey& key : hotkeys_)
        if (key.modifiers == parsed->modifiers && key.keysym == parsed->keysym)
            return fail(accelerator + " is already registered");
    hotkeys_.push_back({accelerator, parsed->modifiers, parsed->keysym, std::move(handler)});
    return {};
}

void HeadlessPlatform::unregister_all() {
    std::lock_guard lock(mutex_);
    record("hotkeys unregister");
    hotkeys_.clear();
}

void HeadlessPlatform::unregister_key(const std::string& accelerator) {
    std::lock_guard lock(mutex_);
    record("hotkey unregister " + accelerator);
    // Matches the text as registered, whereas register_key and press_hotkey compare parsed keys:
    // another text for the same combination removes nothing.
    std::erase_if(hotkeys_, [&](const HotKey& key) { return key.accelerator == accelerator; });
}

bool HeadlessPlatform::registered(const std::string& accelerator) {
    std::lock_guard lock(mutex_);
    return std::any_of(hotkeys_.begin(), hotkeys_.end(),
                       [&](const HotKey& key) { return key.accelerator == accelerator; });
}

// The handler is copied under the lock and run after it, because it may call back into the
// platform. True says only that a tray exists, not that the item is known.
bool HeadlessPlatform::choose_tray_item(const std::string& item_id) {
    MenuHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!tray_) return false;
        handler = tray_handler_;
    }
    if (handler) on_loop([&] { handler(item_id); });
    return true;
}

bool HeadlessPlatform::activate_tray() {
    std::string item;
    {
        std::lock_guard lock(mutex_);
        if (!tray_) return false;
        // Copied out so that the lock is released before choose_tray_item takes it. If the tray
        // goes in between, that call returns false.
        item = tray_->activate_item;
    }
    return item.empty() ? false : choose_tray_item(item);
}

bool HeadlessPlatform::choose_app_menu_item(const std::string& item_id) {
    MenuHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = app_menu_handler_;
    }
    if (!handler) return false;
    on_loop([&] { handler(item_id); });
    return true;
}

// Finds the registration by parsed key and hands its handler the edge as given; nothing checks
// that a release follows a press. False means the text does not parse or no handler is registered
// for it.
bool HeadlessPlatform::press_hotkey(const std::string& accelerator, KeyEdge edge) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return false;
    HotKeyHandler handler;
    {
        std::lock_guard lock(mutex_);
        // At most one entry matches, since register_key refuses a second with the same modifiers
        // and keysym.
        for (const HotKey& key : hotkeys_)
            if (key.modifiers == parsed->modifiers && key.keysym == parsed->keysym)
                handler = key.handler;
    }
    if (!handler) return false;
    on_loop([&] { handler(edge); });
    return true;
}

// Runs the hook that on_page_load_impl stored for this label; false when there is none.
bool HeadlessPlatform::page_starts_loading(std::string_view label) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (auto found = page_loads_.find(label); found != page_loads_.end()) handler = found->second;
    }
    if (!handler) return false;
    on_loop([&] { handler(); });
    return true;
}

// This and the two read-backs below return copies, which show the moment of the call and do not
// follow later changes.
std::optional<TrayRecord> HeadlessPlatform::tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
}

std::vector<MenuItem> HeadlessPlatform::app_menu() const {
    std::lock_guard lock(mutex_);
    return app_menu_;
}

std::vector<std::string> HeadlessPlatform::hotkeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> held;
    for (const HotKey& key : hotkeys_) held.push_back(key.accelerator);
    return held;
}

// Affects later registrations only; a key already registered here stays.
void HeadlessPlatform::hold_hotkey_elsewhere(const std::string& accelerator) {
    std::lock_guard lock(mutex_);
    held_elsewhere_.push_back(accelerator);
}

// Takes the key away as unregister_key does, but leaves no line in the call log.
void HeadlessPlatform::drop_hotkey(const std::string& accelerator) {
    std::lock_guard lock(mutex_);
    std::erase_if(hotkeys_, [&](const HotKey& key) { return key.accelerator == accelerator; });
}

// Makes supported() answer false and register_key fail. Keys registered earlier stay and still
// fire.
void HeadlessPlatform::refuse_hotkeys(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_hotkeys_ = refuse;
}

}  // namespace quorvane::shell::headless
