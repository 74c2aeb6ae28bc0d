/*
 * Tries to insert a text, then to paste it, then to copy it, and reports where it ended up.
 * `deliver_with` first turns away empty text, secure targets and the program's own windows.
 * `still_focused` guards the paste, and `secure_tail` looks for a password field again before a
 * fallback.
 */
#include "dictation/deliver/ladder.hpp"

#include <optional>

#include "diag/log.hpp"
#include "dictation/deliver/insert.hpp"

namespace quorvane::dictation::deliver {

bool still_focused(Desk& desk, const FocusTarget& target) {
    if (desk.secure_input() || focused_secure(desk)) return false;
    const auto pid = desk.focused_pid();
    if (!pid || !target.app || *pid != target.app->pid) return false;
    const ElementRef now = desk.focused();
    // A target captured without an element matches only while there still is none; one that has
    // appeared since counts as moved focus.
    if (target.element) return now && desk.same(*now, *target.element);
    return now == nullptr;
}

namespace {

using Kind = Delivery::Kind;

Delivery copy_rung(std::string_view text, Desk& desk) {
    if (desk.copy(text)) return Delivery::of(Kind::Copied);
    diag::warn("dictation", "clipboard_refused_text");
    return Delivery::failed(FailReason::Clipboard);
}

// Checked again wherever the ladder falls back, since the focus may have
// moved into a password field while the text was being made.
std::optional<Delivery> secure_tail(Desk& desk) {
    if (desk.secure_input() || focused_secure(desk)) return Delivery::of(Kind::RefusedSecure);
    return std::nullopt;
}

Delivery tail_then_copy(std::string_view text, Desk& desk) {
    if (auto refused = secure_tail(desk)) return *refused;
    return copy_rung(text, desk);
}

}  // namespace

Delivery deliver_with(std::string_view text, const FocusTarget& target, Desk& desk) {
    if (text.empty()) return Delivery::failed(FailReason::NothingToDeliver);
    const SecureCheck check = not_secure(target, desk);
    if (check.secure) return Delivery::of(Kind::RefusedSecure);
    if (target.own_app) return Delivery::of(Kind::OwnApp);
    // Without the permission neither insertion nor paste is tried; the text goes to the clipboard
    // unless secure input is on.
    if (!check.trusted) {
        if (desk.secure_input()) return Delivery::of(Kind::RefusedSecure);
        return copy_rung(text, desk);
    }
    if (check.roles.kind == Roles::Kind::NoRole || !target.app) return tail_then_copy(text, desk);

    if (target.element) {
        // Only NotInserted goes on to the paste; after Unsure a paste could put the text in twice.
        switch (inserted(desk, *target.element, text)) {
            case Insertion::Inserted: return Delivery::of(Kind::Inserted);
            case Insertion::NotInserted: break;
            case Insertion::Unsure: return tail_then_copy(text, desk);
        }
    }

    // Captures by reference, so the desk must not keep this callback beyond the call.
    const StillFocused check_focus = [&desk, &target] { return still_focused(desk, target); };
    if (!check_focus()) return tail_then_copy(text, desk);
    auto pasted = desk.paste(text, target.app->pid, check_focus);
    if (pasted) return Delivery::of(Kind::Pasted);
    // The paste may have failed because the focus moved, so the secure check comes before any
    // copy.
    if (auto refused = secure_tail(desk)) return *refused;
    // Ends without a copy, which would overwrite the clipboard contents that could not be saved.
    if (pasted.error().kind == PasteFailure::Kind::NotSaved) return Delivery::failed(FailReason::ClipboardNotSaved);
    return copy_rung(text, desk);
}

}  // namespace quorvane::dictation::deliver
