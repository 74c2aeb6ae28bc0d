#include "dictation/deliver/system_desk.hpp"

#include <unistd.h>

#include <thread>

#include "shell/board.hpp"
#include "shell/desk.hpp"

namespace quorvane::dictation::deliver {

bool SystemDesk::trusted() {
    return desk_.access_status() == shell::AccessStatus::Granted;
}

quorvane_support::Result<void, PasteFailure> SystemDesk::paste(std::string_view text, std::int32_t pid,
                                                              const StillFocused& still_focused) {
    auto ticket = record_.paste(board_, text, pid, still_focused);
    if (!ticket) return quorvane_support::fail(std::move(ticket).error());
    // The board and the record live as long as the process; a thread still
    // asleep at exit finds its ticket settled and touches nothing.
    PasteRestore* record = &record_;
    shell::Board* board = &board_;
    const auto delay = restore_delay_;
    const std::uint64_t number = *ticket;
    try {
        std::thread([record, board, delay, number] {
            std::this_thread::sleep_for(delay);
            record->settle(*board, number);
        }).detach();
    } catch (const std::system_error&) {
        // The paste happened; without the thread the restore waits for the
        // next paste's reuse or for the restore at exit.
    }
    return {};
}

void SystemDesk::wait(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

FocusTarget capture_target(shell::Platform& platform) {
    SystemDesk desk(platform.desk(), platform.board());
    return capture_with(desk, static_cast<std::int32_t>(::getpid()));
}

SecureCheck not_secure(const FocusTarget& target, shell::Platform& platform) {
    SystemDesk desk(platform.desk(), platform.board());
    return not_secure(target, desk);
}

Delivery deliver(std::string_view text, const FocusTarget& target, shell::Platform& platform) {
    SystemDesk desk(platform.desk(), platform.board());
    return deliver_with(text, target, desk);
}

void settle_at_exit(shell::Platform& platform) {
    restores().settle_now(platform.board());
    platform.board().hand_over();
}

}  // namespace quorvane::dictation::deliver
