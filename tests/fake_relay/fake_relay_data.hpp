// What the fake relay holds for one account, and the relay's shared parts:
// private to the fake's sources.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_relay.hpp"

namespace quorvane::testing {

struct FakePairEntry {
    relay::SessionView view;
    bool cancelled = false;
};

struct FakeAccountData {
    RelayLimits limits;
    bool closed = false;
    std::vector<FakeLogEntry> log;  // the entries above the floor, in order
    std::uint64_t log_bytes = 0;    // the sum of their sealed bodies
    std::uint64_t head = 0;
    std::uint64_t floor = 0;
    std::uint64_t generation = 0;
    // Every op id accepted, with its body; truncation keeps it.
    std::map<quorvane_sync::crypto::envelope::Idem, relay::Bytes> idems;
    std::optional<FakeSnapshot> snapshot;
    std::map<std::uint32_t, relay::Bytes> staged;  // for the current generation
    std::optional<relay::SealedKeyset> keyset;
    std::vector<FakeDeviceRow> devices;  // in registration order
    std::vector<relay::Bytes> events;
    std::vector<FakePairEntry> sessions;  // in creation order
    std::uint64_t second_bodies = 0;
    std::uint64_t pair_cancels = 0;
    std::uint64_t calls = 0;
};

struct FakeRelay::Impl {
    mutable std::mutex lock;
    FakeClock clock;
    RelayLimits defaults;
    std::map<std::string, FakeAccountData, std::less<>> accounts;
    std::vector<FakeJournalEntry> journal;
    bool journal_kept = true;
    std::uint64_t next_device = 0;
    std::uint64_t next_session = 0;

    // Creates the account with the default limits on first use.
    FakeAccountData& data(std::string_view account);
    const FakeAccountData* find(std::string_view account) const;
    // data(), counting one call of a route.
    FakeAccountData& called(std::string_view account);
};

}  // namespace quorvane::testing
