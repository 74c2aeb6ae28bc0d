// The focus target: which application and element had the keyboard when a
// take started. It lives until the take's text is delivered; the element
// reference is released with the last copy of the target.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dictation/deliver/desk.hpp"

namespace quorvane::dictation::deliver {

struct FocusTarget {
    ElementRef element;  // null when untrusted or unreadable
    std::optional<TargetApp> app;
    bool own_app = false;  // the application is this program
    bool secure = false;   // secure input, or a password field, at capture
};

// The raw capture; `pid` goes with the element only.
struct Seen {
    ElementRef element;
    std::int32_t pid = 0;
    std::optional<TargetApp> frontmost;
    bool secure = false;
};

using AppFor = std::function<std::optional<TargetApp>(std::int32_t pid)>;

// A known application is the frontmost one unless the element belongs to
// another process, which is then looked up (a bare pid when unknown).
FocusTarget target_from(const Seen& seen, std::int32_t own_pid, const AppFor& app_for);

// Reads the focus from `desk` at the start of a take.
FocusTarget capture_with(Desk& desk, std::int32_t own_pid);

// A role pair names a password entry.
bool secure_roles(const ElementRoles& roles);

// The element focused now is a password entry.
bool focused_secure(Desk& desk);

// What the secure check learnt of the captured element.
struct Roles {
    enum class Kind { NotRead, NoRole, Read };
    Kind kind = Kind::NotRead;
    ElementRoles read;  // for Read
};

struct SecureCheck {
    bool secure = false;
    Roles roles;         // when not secure
    bool trusted = false;  // when not secure
};

SecureCheck not_secure(const FocusTarget& target, Desk& desk);

}  // namespace quorvane::dictation::deliver
