/*
 * Turns a registry lookup by type into a result, so a success always carries a non-null notebook.
 */
#include "state/registered.hpp"

#include "diag/log.hpp"

namespace quorvane::state {

BridgeResult<std::shared_ptr<NotebookState>> registered_notebook(const dispatch::StateRegistry& states) {
    auto notebook = states.get<NotebookState>();
    if (!notebook) {
        diag::warn("app", "state_missing", {{"type", diag::Value::word("NotebookState")}});
        return quorvane_support::fail(BridgeError::panicked());
    }
    // The caller shares ownership, so the notebook lives at least as long as this pointer is held.
    return notebook;
}

}  // namespace quorvane::state
