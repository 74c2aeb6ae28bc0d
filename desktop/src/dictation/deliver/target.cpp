/*
 * Works out where the keyboard was when a take began, and later whether that place is a password
 * entry. capture_with reads the desk into a Seen, and target_from settles which application goes
 * with it. At delivery not_secure asks again, about both the captured element and the one focused
 * by then, since either can rule the text out.
 */
#include "dictation/deliver/target.hpp"

namespace quorvane::dictation::deliver {

FocusTarget target_from(const Seen& seen, std::int32_t own_pid, const AppFor& app_for) {
    FocusTarget target;
    target.element = seen.element;
    target.secure = seen.secure;
    target.app = seen.frontmost;
    if (seen.element && (!seen.frontmost || seen.frontmost->pid != seen.pid)) {
        // An empty app_for counts as an unknown process, since calling an empty std::function
        // throws.
        target.app = app_for ? app_for(seen.pid) : std::nullopt;
        if (!target.app) target.app = TargetApp{std::nullopt, std::nullopt, seen.pid};
    }
    // Judged after the lookup above, so the element's process decides rather than the frontmost
    // one.
    target.own_app = target.app && target.app->pid == own_pid;
    return target;
}

bool secure_roles(const ElementRoles& roles) {
    return roles.role == shell::kSecureRole || roles.subrole == shell::kSecureRole;
}

FocusTarget capture_with(Desk& desk, std::int32_t own_pid) {
    Seen seen;
    seen.frontmost = desk.frontmost();
    if (desk.trusted()) {
        if (ElementRef element = desk.focused()) {
            std::optional<std::int32_t> pid = desk.focused_pid();
            if (!pid) {
                pid = desk.element_pid(*element);
                if (pid && *pid <= 0) pid.reset();
            }
            // An element without a usable pid is dropped, because target_from compares seen.pid
            // whenever an element is set.
            if (pid) {
                seen.element = std::move(element);
                seen.pid = *pid;
            }
        }
    }
    seen.secure = desk.secure_input();
    if (!seen.secure && seen.element) {
        const auto roles = desk.roles(*seen.element);
        seen.secure = roles && secure_roles(*roles);
    }
    return target_from(seen, own_pid, [&desk](std::int32_t pid) { return desk.app_for(pid); });
}

bool focused_secure(Desk& desk) {
    const ElementRef element = desk.focused();
    if (!element) return false;
    const auto roles = desk.roles(*element);
    return roles && secure_roles(*roles);
}

SecureCheck not_secure(const FocusTarget& target, Desk& desk) {
    SecureCheck check;
    if (target.secure || desk.secure_input()) {
        check.secure = true;
        return check;
    }
    check.trusted = desk.trusted();
    if (!check.trusted) return check;
    if (target.element) {
        const auto roles = desk.roles(*target.element);
        if (!roles) {
            // NoRole means the element was asked and gave no roles; NotRead stays when no element
            // was asked.
            check.roles.kind = Roles::Kind::NoRole;
        } else if (secure_roles(*roles)) {
            check.secure = true;
            return check;
        } else {
            check.roles = {Roles::Kind::Read, *roles};
        }
    }
    // The focus may have moved since the capture, so an ordinary captured element does not settle
    // the matter.
    if (focused_secure(desk)) check.secure = true;
    return check;
}

}  // namespace quorvane::dictation::deliver
