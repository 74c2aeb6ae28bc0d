// An in-memory relay for the sync tests: many accounts, each with its op log,
// sealed snapshot, keyset, device rows, account events and pairing sessions,
// behind one lock and one injected clock. The library reaches the relay only
// through SyncRelay and PairRelay, so a test hands it an account's view:
//
//   ManualClock clock;
//   FakeRelay relay(clock.source());
//   FakeAccountRelay account = relay.account("0F1E...");   // SyncRelay + PairRelay
//   auto device = account.register_device(label);
//   account.push({*device, ops, {}});
//   EXPECT_EQ(relay.head("0F1E..."), 2u);
//
// What the fake keeps and answers:
// - The log: positions count from 1 and are never given twice (the head only
//   rises); entries at or below the floor are gone, and reading from below the
//   floor is CursorGone. Every accepted op is also kept in a journal that no
//   truncation or restore touches, for checks that nothing accepted was lost.
// - The idem index: an op id already accepted with the same body is not
//   appended again; with another body the whole push is refused (Malformed)
//   and the offer counted (second_bodies).
// - A committed snapshot drops the log up to its watermark, but never below
//   the lowest cursor a registered device has reported; dropping entries a
//   device still needs is a fault script's business (truncate_below), or
//   the account's when it cuts the log at every commit (cut_log_at_commit).
// - Pairing sessions live 300,000 ms from their creation.
// - A pull answers at once: its wait is not honoured (the clock is the
//   test's), and the generation of the asked cursor is not checked, only its
//   position; the answer carries the current generation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_sync/wire/pair_relay.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane::testing {

namespace relay = quorvane_sync::relay;

// Milliseconds since the epoch.
using FakeClock = std::function<std::int64_t()>;

// A clock the test moves by hand; safe to read from any thread.
class ManualClock {
public:
    explicit ManualClock(std::int64_t start_ms = 1'750'000'000'000) : now_(start_ms) {}
    std::int64_t now() const { return now_.load(); }
    void set(std::int64_t ms) { now_.store(ms); }
    void advance(std::int64_t ms) { now_.fetch_add(ms); }
    // Reads this clock; the clock must outlive the source.
    FakeClock source() const {
        return [this] { return now(); };
    }

private:
    std::atomic<std::int64_t> now_;
};

inline constexpr std::int64_t kPairSessionLifetimeMs = 300'000;

struct RelayLimits {
    std::uint64_t quota_bytes = 64ull << 20;
    std::uint64_t quota_ops = 1'000'000;
    std::uint32_t device_limit = 16;
    std::uint64_t compact_at = 10'000;
    std::uint64_t snapshot_chunk_bytes = 65'552;  // 64 KiB of plain bytes and the tag
    std::uint64_t max_snapshot_bytes = 0;        // no limit
    // The most sealed bytes one pull answers; one op is always served.
    std::uint64_t pull_byte_budget = 1u << 20;
    bool events = true;  // false: the event routes answer Unsupported
    // The most sealed bytes one push may carry (TooLarge above it); 0 for no limit.
    std::uint64_t push_byte_limit = 0;
    // A committed snapshot drops the log through its watermark, whoever still
    // reads below it: a lagging device then meets CursorGone and adopts the
    // snapshot. Tombstones are still left out only below every device's
    // cursor (CollectFloor).
    bool cut_log_at_commit = false;
};

struct FakeLogEntry {
    std::uint64_t position = 0;
    relay::SealedOp op;
    std::string device;      // the pushing device's handle
    std::int64_t at_ms = 0;  // when it was accepted
};

struct FakeJournalEntry {
    std::string account;
    FakeLogEntry entry;
};

struct FakeDeviceRow {
    relay::RelayDeviceId id;
    relay::Bytes label;
    std::uint64_t cursor = 0;
    std::int64_t last_seen = 0;
    bool cut_off = false;  // shut out: its pushes and pulls are Unauthorized
};

struct FakeSnapshot {
    relay::RelayManifest manifest;
    std::vector<relay::Bytes> chunks;  // sealed, by index
};

struct FakeAccountData;

// A copy of one account's whole relay state, to be restored later.
struct FakeSavedPoint {
    std::shared_ptr<const FakeAccountData> data;
};

class FakeAccountRelay;

class FakeRelay {
public:
    explicit FakeRelay(FakeClock clock, RelayLimits defaults = {});
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // The relay as one account's signed-in devices see it. The view refers to
    // this relay, which must outlive it.
    FakeAccountRelay account(std::string account_id);

    std::int64_t now() const;

    // Inspection. An account never used reads as empty.
    std::uint64_t head(std::string_view account) const;
    std::uint64_t floor(std::string_view account) const;
    std::uint64_t generation(std::string_view account) const;
    std::vector<FakeLogEntry> log(std::string_view account) const;
    std::vector<FakeDeviceRow> device_rows(std::string_view account) const;
    std::optional<relay::SealedKeyset> keyset(std::string_view account) const;
    std::optional<FakeSnapshot> snapshot(std::string_view account) const;
    std::vector<relay::Bytes> posted_events(std::string_view account) const;
    // Every op ever accepted for the account, in order, truncations and
    // restores notwithstanding.
    std::vector<FakeJournalEntry> journal(std::string_view account) const;
    // No journal kept from now on (a bench's long run, whose every body the
    // log already holds): `journal` then answers only what came before.
    void stop_journal();
    // Op ids offered again with another body: for one account, or in all.
    std::uint64_t second_bodies(std::string_view account) const;
    std::uint64_t second_bodies() const;
    // The same over every fake relay this process has made.
    static std::uint64_t second_bodies_in_process();
    // Every call the account's view answered, of either interface.
    std::uint64_t calls(std::string_view account) const;
    // Every call of the pairing cancel route for the account.
    std::uint64_t pair_cancels(std::string_view account) const;
    std::optional<relay::SessionView> pair_session(std::string_view account,
                                                   const relay::PairSessionId& id) const;

    // Set-up and the relay's own actions.
    void set_limits(std::string_view account, RelayLimits limits);
    RelayLimits limits(std::string_view account) const;
    void close_sync(std::string_view account, bool closed);
    // The relay's device cut-off. False when there is no such row.
    bool cut_off(std::string_view account, const relay::RelayDeviceId& device);
    // Changes a pairing session as a misbehaving relay would. False when there
    // is no such session.
    bool edit_pair_session(std::string_view account, const relay::PairSessionId& id,
                           const std::function<void(relay::SessionView&)>& edit);

    // Faults.
    // Drops every entry at or below `position` (and raises the floor to it),
    // whoever still needs them; devices whose cursor lies below are then cut
    // off from the log (their next read is CursorGone).
    void truncate_below(std::string_view account, std::uint64_t position);
    // Raises the snapshot generation as if another device had committed one
    // the caller has not seen; the snapshot, if any, is renumbered with it.
    void bump_generation(std::string_view account);
    FakeSavedPoint save_point(std::string_view account) const;
    // Puts the account back as it was, head and idem index included; the
    // journal, the counters and the limits set since stay.
    void restore(std::string_view account, const FakeSavedPoint& point);

private:
    friend class FakeAccountRelay;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One account's view of the fake relay: every operation of both interfaces.
class FakeAccountRelay final : public relay::SyncRelay, public relay::PairRelay {
public:
    FakeAccountRelay(FakeRelay& relay, std::string account_id);
    const std::string& account_id() const noexcept { return account_; }

    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& request) const override;
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& request) const override;
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(
        std::uint64_t expect_generation) const override;
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t expect_generation,
                                                const relay::SealedSnapshotChunk& chunk) const override;
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& request) const override;
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override;
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                        std::uint32_t index) const override;
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override;
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& keyset,
                                                 std::uint64_t expect_generation) const override;
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> sealed_label) const override;
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override;
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& device) const override;
    relay::RelayResult<relay::RelayState> state() const override;
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const override;
    relay::RelayResult<std::vector<relay::Bytes>> events() const override;

    relay::RelayResult<relay::SessionView> create_session(const relay::CreateSession& request) const override;
    relay::RelayResult<std::optional<relay::SessionView>> open_session() const override;
    relay::RelayResult<relay::SessionView> session(const relay::PairSessionId& id) const override;
    relay::RelayResult<void> publish_key(const relay::PairSessionId& id, const relay::PairKey& pk_a) const override;
    relay::RelayResult<void> reveal(const relay::PairSessionId& id, const relay::PairKey& pk_j) const override;
    relay::RelayResult<void> confirm(const relay::PairSessionId& id) const override;
    relay::RelayResult<void> respond(const relay::PairSessionId& id,
                                     std::span<const std::uint8_t> sealed) const override;
    relay::RelayResult<relay::Cancelled> cancel(const relay::PairSessionId& id) const override;

private:
    FakeRelay* relay_;
    std::string account_;
};

}  // namespace quorvane::testing
