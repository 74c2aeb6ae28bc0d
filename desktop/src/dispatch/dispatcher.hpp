// The command dispatcher: matches a call's name against the command table,
// runs the registered handler (in place for a synchronous command, as a task
// on the shared runtime for an asynchronous one) and answers the call once.
//
// Each module registers its handlers at set-up:
//
//   dispatcher.register_command("notebook_info", notebook_info);
//
// A name in the table whose handler is not registered (a set-up that leaves
// out the module owning it, as a test does) answers Unsupported at once; a name outside the table
// is answered at once with a plain-string error and reported not handled.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "dispatch/answer.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/invocation.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dispatch {

using Handler = std::function<Answer(Invocation&)>;

class Dispatcher {
public:
    explicit Dispatcher(Services services) : services_(services) {}

    // Fails for a name outside the table and for a second registration.
    quorvane_support::Result<void, std::string> register_command(std::string_view name,
                                                                 Handler handler);
    bool has_handler(std::string_view name) const;

    // Runs one call; true when its name is in the table (whatever the
    // command's outcome). The call is always answered, now or by its task.
    bool dispatch(Call call);

    Services services() const noexcept { return services_; }

private:
    std::shared_ptr<const Handler> handler_for(std::string_view name) const;

    Services services_;
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<const Handler>, std::less<>> handlers_;
};

// The panic guard installed as the shell's command handler: an exception
// escaping the dispatcher or a synchronous handler is recorded as a panic
// and answered Panicked; the call then counts as handled.
bool guarded(Dispatcher& dispatcher, Call call);

// The plain-string error for a name that is not a command, quoting at most
// 200 characters of it.
std::string unknown_command_text(std::string_view name);

}  // namespace quorvane::dispatch
