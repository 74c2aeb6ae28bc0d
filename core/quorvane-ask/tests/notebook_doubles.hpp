// A notebook in memory and ids for the retrieval and ranking tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <quorvane_storage/domain.hpp>
#include "quorvane_ask/lease.hpp"
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <string>
#include <vector>

namespace quorvane_ask::testing {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// Zero-pads n to the twelve digits of the last group, so id_of(2) ends in 000000000002. Pass a
// non-negative n: a minus sign would take a digit's place, and the parse result is dereferenced
// unchecked.
inline Uuid id_of(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return *Uuid::parse(text);
}

inline Entry note(int n, std::string text, std::vector<float> embedding = {}, std::string version = "v") {
    using namespace std::chrono;
    auto entry = Entry::make(id_of(n), std::move(text), quorvane_storage::domain::Timestamp{sys_days{2026y / 3 / 2}});
    entry.embedding = std::move(embedding);
    // Tests the entry's vector because the parameter was just moved from. An entry without a
    // vector gets an empty version, even though the default is "v".
    entry.embeddingModelVersion = entry.embedding.empty() ? "" : std::move(version);
    return entry;
}

inline quorvane_storage::Connection notebook(const std::vector<Entry>& entries) {
    // An in-memory database lasts only as long as its connection, so the connection itself is
    // handed to the caller.
    auto conn = quorvane_storage::setup::open(":memory:", quorvane_storage::setup::Role::Writer);
    EXPECT_TRUE(conn) << conn.error().to_string();
    for (const auto& e : entries) {
        auto done = quorvane_storage::repository::upsert(*conn, e);
        EXPECT_TRUE(done) << done.error().to_string();
    }
    return std::move(conn).value();
}

// A notebook in memory behind a lease. `runs` false is the lease of a stale
// pin, which never runs the work.
class MemoryLease final : public NotebookLease {
public:
    explicit MemoryLease(quorvane_storage::Connection c) : conn(std::move(c)) {}
    explicit MemoryLease(const std::vector<Entry>& entries) : conn(notebook(entries)) {}

    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
        // Counted before the check, so a lease that did not run its work still shows.
        ++leases;
        if (runs) work(conn);
    }
    // The pointer is valid only while this lease exists.
    const std::atomic<std::uint64_t>* generation() const override { return &counter; }

    quorvane_storage::Connection conn;
    std::atomic<std::uint64_t> counter{1};
    bool runs = true;
    int leases = 0;
};

}  // namespace quorvane_ask::testing
