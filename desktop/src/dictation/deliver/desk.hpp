// What delivery needs of the desktop, as one interface the ladder is written
// against: the accessibility view of the focused application, the copy to
// the clipboard and the paste. `SystemDesk` is the real one over the
// platform; tests hand in a recording one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quorvane_support/result.hpp"
#include "shell/board.hpp"
#include "shell/desk.hpp"

namespace quorvane::dictation::deliver {

using shell::Element;
using shell::ElementRef;
using shell::ElementRoles;
using shell::PasteFailure;
using shell::ReadBack;
using shell::SetAnswer;
using shell::TargetApp;

// Holds while the keyboard is still where the take started; run before the
// paste is tried and again just before the paste key is pressed.
using StillFocused = std::function<bool()>;

class Desk {
public:
    virtual ~Desk() = default;

    // May this program drive other applications' elements.
    virtual bool trusted() = 0;
    virtual bool secure_input() = 0;
    virtual ElementRef focused() = 0;
    virtual std::optional<std::int32_t> focused_pid() = 0;
    virtual std::optional<std::int32_t> element_pid(const Element& element) = 0;
    virtual std::optional<ElementRoles> roles(const Element& element) = 0;
    virtual std::optional<TargetApp> frontmost() = 0;
    virtual std::optional<TargetApp> app_for(std::int32_t pid) = 0;
    virtual bool same(const Element& a, const Element& b) = 0;
    virtual SetAnswer set_selected_text(const Element& element, std::string_view text) = 0;
    virtual ReadBack read_back(const Element& element) = 0;
    // Leaves the text on the clipboard; fails with a message.
    virtual quorvane_support::Result<void, std::string> copy(std::string_view text) = 0;
    // Pastes with the clipboard saved and put back afterwards.
    virtual quorvane_support::Result<void, PasteFailure> paste(std::string_view text, std::int32_t pid,
                                                              const StillFocused& still_focused) = 0;
    // The pause before the second reading of an insertion.
    virtual void wait(std::chrono::milliseconds pause) = 0;
};

}  // namespace quorvane::dictation::deliver
