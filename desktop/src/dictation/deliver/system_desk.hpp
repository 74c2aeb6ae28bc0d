// The ladder's desk over the platform's two facilities: the focused
// application (`shell::Desk`) and the clipboard (`shell::Board`). A
// successful paste starts a short-lived thread that settles its ticket one
// second later, so the user's clipboard comes back after the last paste of
// a burst.
#pragma once

#include <chrono>

#include "dictation/deliver/ladder.hpp"
#include "dictation/deliver/paste_restore.hpp"
#include "shell/platform.hpp"

namespace quorvane::dictation::deliver {

inline constexpr std::chrono::milliseconds kRestoreDelay{1000};

class SystemDesk final : public Desk {
public:
    SystemDesk(shell::Desk& desk, shell::Board& board, PasteRestore& record = restores(),
               std::chrono::milliseconds restore_delay = kRestoreDelay)
        : desk_(desk), board_(board), record_(record), restore_delay_(restore_delay) {}

    bool trusted() override;
    bool secure_input() override { return desk_.secure_input(); }
    ElementRef focused() override { return desk_.focused(); }
    std::optional<std::int32_t> focused_pid() override { return desk_.focused_pid(); }
    std::optional<std::int32_t> element_pid(const Element& element) override { return desk_.element_pid(element); }
    std::optional<ElementRoles> roles(const Element& element) override { return desk_.roles(element); }
    std::optional<TargetApp> frontmost() override { return desk_.frontmost(); }
    std::optional<TargetApp> app_for(std::int32_t pid) override { return desk_.app_for(pid); }
    bool same(const Element& a, const Element& b) override { return desk_.same(a, b); }
    SetAnswer set_selected_text(const Element& element, std::string_view text) override {
        return desk_.set_selected_text(element, text);
    }
    ReadBack read_back(const Element& element) override { return desk_.read_back(element); }
    quorvane_support::Result<void, std::string> copy(std::string_view text) override { return board_.copy(text); }
    quorvane_support::Result<void, PasteFailure> paste(std::string_view text, std::int32_t pid,
                                                      const StillFocused& still_focused) override;
    void wait(std::chrono::milliseconds pause) override;

private:
    shell::Desk& desk_;
    shell::Board& board_;
    PasteRestore& record_;
    std::chrono::milliseconds restore_delay_;
};

// The focus at the start of a take (run on the blocking pool).
FocusTarget capture_target(shell::Platform& platform);
// The secure check against the platform (blocking; run on the blocking pool).
SecureCheck not_secure(const FocusTarget& target, shell::Platform& platform);
// The ladder against the platform (blocking; run on the blocking pool).
Delivery deliver(std::string_view text, const FocusTarget& target, shell::Platform& platform);
// At exit: the pending restore at once, then the clipboard handed to a
// clipboard manager so it outlives the process.
void settle_at_exit(shell::Platform& platform);

}  // namespace quorvane::dictation::deliver
