// The open notebook as the question library's lease: its reads run on the
// reader inside one transaction, and its generation is the notebook's own.
#pragma once

#include <quorvane_ask/ask.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::ask {

class NotebookLease final : public quorvane_ask::NotebookLease {
public:
    explicit NotebookLease(state::NotebookState& notebook) : notebook_(notebook) {}
    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
        notebook_.lease(work);
    }
    const std::atomic<std::uint64_t>* generation() const override {
        return &notebook_.generation();
    }

private:
    state::NotebookState& notebook_;
};

}  // namespace quorvane::ask
