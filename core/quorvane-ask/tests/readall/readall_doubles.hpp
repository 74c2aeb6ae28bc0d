// A notebook lease over an in-memory notebook for the read-all tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "notebook_doubles.hpp"
#include "quorvane_ask/lease.hpp"

namespace quorvane_ask::testing {

class MemoryLease final : public NotebookLease {
public:
    explicit MemoryLease(const std::vector<Entry>& entries) : conn_(notebook(entries)) {}
    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
        ++leases;
        if (runs) work(conn_);
    }
    const std::atomic<std::uint64_t>* generation() const override { return &counter; }

    bool runs = true;  // false: the lease of a stale pin
    int leases = 0;
    std::atomic<std::uint64_t> counter{1};

private:
    quorvane_storage::Connection conn_;
};

}  // namespace quorvane_ask::testing
