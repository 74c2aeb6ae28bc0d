// The owner check of the Linux desktop: polkit's CheckAuthorization on the
// system bus for one action of ours, whose default asks the person to
// authenticate as themselves every time (a recent confirmation is never
// reused). The subject is this process (pid, start time, uid); the page's
// reason travels as the prompt's detail "polkit.message"; the person may be
// asked (the interaction flag). An authority that takes details only from
// privileged callers refuses such a check before any prompt (NotAuthorized):
// it is then asked once more without the detail, and its prompt shows the
// action's own message. A raised cancel flag or the deadline
// withdraws the question with CancelCheckAuthorization and answers
// Cancelled.
//
// Answers: authorised is Confirmed; a dismissed prompt Cancelled; not
// authorised Failed; no authority on the bus, our action not installed or no
// authentication agent to ask Unavailable.
//
// Each check opens a connection of its own to the system bus and reads its
// reply on the calling thread, in steps of at most 100 ms.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "shell/session_services.hpp"

namespace quorvane::shell {

// The action the install step puts in polkit's actions folder.
inline constexpr const char* kOwnerAction = "app.quorvane.desktop.confirm-owner";
inline constexpr std::chrono::seconds kOwnerCheckDeadline{300};

class PolkitOwnerCheck final : public SessionServices {
public:
    explicit PolkitOwnerCheck(std::string action = kOwnerAction,
                              std::chrono::milliseconds deadline = kOwnerCheckDeadline)
        : action_(std::move(action)), deadline_(deadline) {}

    OwnerAnswer confirm_owner(const std::string& reason, const std::atomic<bool>& cancel) override;

private:
    std::string action_;
    std::chrono::milliseconds deadline_;
};

// The answer of a CheckAuthorization reply asked with the interaction flag.
OwnerAnswer owner_answer(bool authorized, bool challenge, const std::map<std::string, std::string>& details);
// The answer of a D-Bus error name from the authority (or the bus).
OwnerAnswer owner_answer_of_error(const std::string& error_name);

}  // namespace quorvane::shell
