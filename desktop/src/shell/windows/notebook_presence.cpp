/*
 * Answers the shell's questions about the notebook purely from what is registered, by type, in the
 * state registry.
 */
#include "shell/windows/notebook_presence.hpp"

namespace quorvane::shell {

bool notebook_closed(const dispatch::StateRegistry& states) {
    return states.has<NotebookClosedMark>();
}

std::shared_ptr<NotebookWrites> notebook_writes(const dispatch::StateRegistry& states) {
    auto open = states.get<OpenNotebookWrites>();
    return open ? open->writes : nullptr;
}

}  // namespace quorvane::shell
