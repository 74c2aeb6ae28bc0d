/*
 * Plays the sync relay in memory for tests: `FakeRelay` is the test's side, for inspecting and
 * disturbing accounts, and `FakeAccountRelay` is the client's side, bound to one account. Both
 * work on the same `Impl` under its lock, and a client call here finds or makes the account,
 * counts itself, checks the closed flag and its other conditions, and only then changes anything.
 * Pushed ops get rising positions in a log that `pull` reads from a device's cursor. Snapshot
 * chunks are staged, then committed under a new generation, which lets the start of the log be
 * dropped; `floor` marks how far that has gone.
 */
#include "fake_relay.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "quorvane_sync/crypto_primitives.hpp"

#include "fake_relay_data.hpp"

namespace quorvane::testing {

namespace {

// Total over the relays of the whole process, including destroyed ones. It is atomic because each
// relay has its own lock, and none of those guards a value they share.
std::atomic<std::uint64_t> second_bodies_everywhere{0};

using quorvane_support::fail;
using relay::Bytes;
using relay::RelayError;
using relay::RelayResult;
using Kind = RelayError::Kind;

// What counts against the byte quota: op bodies still in the log plus the snapshot's manifest and
// chunks. A log of 300, a manifest of 40 and chunks of 100 and 60 make 500. Staged chunks, keyset,
// labels and events are not counted.
std::uint64_t held_bytes(const FakeAccountData& data) {
    std::uint64_t total = data.log_bytes;
    if (data.snapshot) {
        total += data.snapshot->manifest.manifest.size();
        for (const auto& chunk : data.snapshot->chunks) total += chunk.size();
    }
    return total;
}

// The pointer leads into `devices`, so it holds only under the lock and until a device is
// registered or removed.
FakeDeviceRow* device_row(FakeAccountData& data, const relay::RelayDeviceId& id) {
    for (auto& row : data.devices) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// The lowest cursor among the registered devices that are not cut off; none
// without such a device.
std::optional<std::uint64_t> lowest_device_cursor(const FakeAccountData& data) {
    // A cut-off device can no longer pull, so its cursor would stand still and hold back the log
    // for good. With cursors 5 and 9 and a cut-off device at 2, the answer is 5.
    std::optional<std::uint64_t> lowest;
    for (const auto& row : data.devices) {
        if (row.cut_off) continue;
        lowest = lowest ? std::min(*lowest, row.cursor) : row.cursor;
    }
    return lowest;
}

// Drops the entries up to and including `position`. The floor only rises and never passes the
// head: with head 10 and floor 3, position 7 drops 4 to 7, position 50 empties the log and leaves
// the floor at 10, and position 3 does nothing. `idems` is left alone, so a dropped op that is
// offered again is still recognised.
void drop_log_through(FakeAccountData& data, std::uint64_t position) {
    if (position <= data.floor) return;
    data.floor = std::min(position, data.head);
    std::erase_if(data.log, [&](const FakeLogEntry& entry) {
        if (entry.position > data.floor) return false;
        // Keeps `log_bytes` equal to the bodies in the log; `held_bytes` relies on the sum and
        // does not recount. The predicate runs once per entry, so nothing is subtracted twice.
        data.log_bytes -= entry.op.body.size();
        return true;
    });
}

// Why a device may not push or pull, if it may not.
std::optional<RelayError> device_refusal(const FakeAccountData& data, const relay::RelayDeviceId& id) {
    // A cut-off device is told Unauthorized, one never registered or since removed UnknownDevice.
    // An empty answer also promises that `device_row` finds the row while the lock stays held;
    // `push` and `pull` use its pointer on that ground.
    for (const auto& row : data.devices) {
        if (row.id != id) continue;
        if (row.cut_off) return RelayError::of(Kind::Unauthorized);
        return std::nullopt;
    }
    return RelayError::of(Kind::UnknownDevice);
}

}  // namespace

// Finds the account or makes it with the relay's default limits. The caller must hold the lock,
// since this may insert.
FakeAccountData& FakeRelay::Impl::data(std::string_view account) {
    auto found = accounts.find(account);
    if (found == accounts.end()) {
        FakeAccountData fresh;
        fresh.limits = defaults;
        found = accounts.emplace(std::string(account), std::move(fresh)).first;
    }
    return found->second;
}

// The entry for client calls. The count goes up before any check, so refused calls are counted
// too; the test's own methods use `data` or `find` and leave it alone.
FakeAccountData& FakeRelay::Impl::called(std::string_view account) {
    auto& found = data(account);
    found.calls += 1;
    return found;
}

// Never makes the account, so inspecting an unknown one leaves no trace and its readers answer
// zero, empty or the defaults.
const FakeAccountData* FakeRelay::Impl::find(std::string_view account) const {
    const auto found = accounts.find(account);
    return found == accounts.end() ? nullptr : &found->second;
}

FakeRelay::FakeRelay(FakeClock clock, RelayLimits defaults) : impl_(std::make_unique<Impl>()) {
    impl_->clock = std::move(clock);
    impl_->defaults = defaults;
}

FakeRelay::~FakeRelay() = default;

// The handle keeps a pointer to this relay, so the relay must outlive it and stay where it is.
FakeAccountRelay FakeRelay::account(std::string account_id) { return FakeAccountRelay(*this, std::move(account_id)); }

// Reads the clock without the lock, while client calls read it with the lock held. The clock
// function must therefore not call locking methods of this relay.
std::int64_t FakeRelay::now() const { return impl_->clock(); }

std::uint64_t FakeRelay::head(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->head : 0;
}

std::uint64_t FakeRelay::floor(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->floor : 0;
}

std::uint64_t FakeRelay::generation(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->generation : 0;
}

// Answers a copy made under the lock, so the test can walk it while clients go on pushing.
std::vector<FakeLogEntry> FakeRelay::log(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->log : std::vector<FakeLogEntry>{};
}

std::vector<FakeDeviceRow> FakeRelay::device_rows(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->devices : std::vector<FakeDeviceRow>{};
}

std::optional<relay::SealedKeyset> FakeRelay::keyset(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->keyset : std::nullopt;
}

std::optional<FakeSnapshot> FakeRelay::snapshot(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->snapshot : std::nullopt;
}

std::vector<Bytes> FakeRelay::posted_events(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->events : std::vector<Bytes>{};
}

// One journal serves all accounts, in the order ops were accepted. Dropping log entries or
// restoring a saved point does not touch it, so after a restore the same position can appear twice
// with different ops.
std::vector<FakeJournalEntry> FakeRelay::journal(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    std::vector<FakeJournalEntry> out;
    for (const auto& entry : impl_->journal) {
        if (entry.account == account) out.push_back(entry);
    }
    return out;
}

// Entries recorded so far stay readable; only later pushes go unrecorded.
void FakeRelay::stop_journal() {
    std::lock_guard hold(impl_->lock);
    impl_->journal_kept = false;
}

// Counts ops, not pushes, that came with a known id but another body. `restore` does not set the
// count back.
std::uint64_t FakeRelay::second_bodies(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->second_bodies : 0;
}

std::uint64_t FakeRelay::second_bodies() const {
    std::lock_guard hold(impl_->lock);
    std::uint64_t total = 0;
    for (const auto& [name, data] : impl_->accounts) total += data.second_bodies;
    return total;
}

std::uint64_t FakeRelay::calls(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->calls : 0;
}

std::uint64_t FakeRelay::second_bodies_in_process() { return second_bodies_everywhere.load(); }

std::uint64_t FakeRelay::pair_cancels(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->pair_cancels : 0;
}

void FakeRelay::set_limits(std::string_view account, RelayLimits limits) {
    std::lock_guard hold(impl_->lock);
    impl_->data(account).limits = limits;
}

// An unknown account answers the defaults, which are the limits it would be made with.
RelayLimits FakeRelay::limits(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    return data ? data->limits : impl_->defaults;
}

// The flag stops the sync calls with SyncClosed; the pairing calls do not look at it. Stored data
// stays and is served again once the flag is cleared.
void FakeRelay::close_sync(std::string_view account, bool closed) {
    std::lock_guard hold(impl_->lock);
    impl_->data(account).closed = closed;
}

// The row stays: it is still listed by `devices` and still takes a place under the device limit.
// What changes is that its pushes and pulls are refused and its cursor no longer holds back the
// log.
bool FakeRelay::cut_off(std::string_view account, const relay::RelayDeviceId& device) {
    std::lock_guard hold(impl_->lock);
    auto* row = device_row(impl_->data(account), device);
    if (!row) return false;
    row->cut_off = true;
    return true;
}

// The entry at `position` goes as well, and device cursors are not consulted: a device still below
// the new floor gets CursorGone on its next push or pull.
void FakeRelay::truncate_below(std::string_view account, std::uint64_t position) {
    std::lock_guard hold(impl_->lock);
    drop_log_through(impl_->data(account), position);
}

void FakeRelay::bump_generation(std::string_view account) {
    std::lock_guard hold(impl_->lock);
    auto& data = impl_->data(account);
    data.generation += 1;
    // The snapshot moves to the new generation with the account; otherwise `fetch_snapshot_chunk`
    // would refuse the generation that the account now reports.
    if (data.snapshot) data.snapshot->manifest.generation = data.generation;
    // These chunks were staged against the old generation and must not end up in a commit against
    // the new one.
    data.staged.clear();
}

// Takes a full copy, so later changes do not reach the point. An unknown account is saved as an
// empty one and is not made by this.
FakeSavedPoint FakeRelay::save_point(std::string_view account) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    FakeAccountData copy;
    if (data) {
        copy = *data;
    } else {
        copy.limits = impl_->defaults;
    }
    return FakeSavedPoint{std::make_shared<const FakeAccountData>(std::move(copy))};
}

// Copies out of the point, so it can be restored repeatedly. Ops pushed after the point are
// forgotten together with their ids and may be pushed again as new. The device and session
// counters live in `Impl` and are not set back, so handles given out since are not used again.
void FakeRelay::restore(std::string_view account, const FakeSavedPoint& point) {
    std::lock_guard hold(impl_->lock);
    auto& data = impl_->data(account);
    // The counters tell what happened to the relay, and the limits and the
    // closed flag are the test's set-up, not what the relay holds.
    FakeAccountData restored = *point.data;
    restored.limits = data.limits;
    restored.closed = data.closed;
    restored.second_bodies = data.second_bodies;
    restored.pair_cancels = data.pair_cancels;
    restored.calls = data.calls;
    data = std::move(restored);
}

FakeAccountRelay::FakeAccountRelay(FakeRelay& relay, std::string account_id)
    : relay_(&relay), account_(std::move(account_id)) {}

RelayResult<std::uint64_t> FakeAccountRelay::push(const relay::PushRequest& request) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    if (auto refused = device_refusal(data, request.device)) return fail(std::move(*refused));
    // A cursor equal to the floor is fine, because the next entry it needs is floor + 1. Below the
    // floor, entries the device has not seen are gone.
    if (request.cursor.position < data.floor) return fail(RelayError::of(Kind::CursorGone));
    if (data.limits.push_byte_limit > 0) {
        std::uint64_t offered = 0;
        for (const auto& op : request.ops) offered += op.body.size();
        if (offered > data.limits.push_byte_limit) return fail(RelayError::too_large(data.limits.push_byte_limit));
    }

    // Decide the whole batch before changing anything.
    std::vector<const relay::SealedOp*> fresh;
    // First body of each new id in this batch; the pointers lead into `request.ops`, which
    // outlives the call. For A with body x, A with x again and B, `fresh` holds A and B, and the
    // repeated body is not added to `new_bytes`. Only ids absent from `idems` get in, so the two
    // lookups below never both hit.
    std::map<quorvane_sync::crypto::envelope::Idem, const Bytes*> in_batch;
    std::uint64_t second = 0;
    std::uint64_t new_bytes = 0;
    for (const auto& op : request.ops) {
        const Bytes* known = nullptr;
        if (const auto held = data.idems.find(op.idem); held != data.idems.end()) known = &held->second;
        if (const auto earlier = in_batch.find(op.idem); earlier != in_batch.end()) known = earlier->second;
        if (known) {
            // The same id with the same body is a repeat and is skipped without an error, which
            // lets a client send a push again when it lost the answer.
            if (*known != op.body) ++second;
            continue;
        }
        in_batch.emplace(op.idem, &op.body);
        fresh.push_back(&op);
        new_bytes += op.body.size();
    }
    // One conflicting op refuses the batch whole: its valid ops are not stored either, but the
    // counters keep the conflict.
    if (second > 0) {
        data.second_bodies += second;
        second_bodies_everywhere += second;
        return fail(RelayError::malformed("an op id was offered again with another body"));
    }
    const auto used = held_bytes(data);
    // Reaching a quota exactly is allowed: with 900 of 1000 bytes used, 100 new bytes pass and 101
    // do not. Repeated ops add nothing to either side.
    if (used + new_bytes > data.limits.quota_bytes || data.log.size() + fresh.size() > data.limits.quota_ops) {
        return fail(RelayError::quota_exceeded(used, data.limits.quota_bytes));
    }

    const auto now = impl.clock();
    for (const auto* op : fresh) {
        // Positions run on without gaps: from head 7, two fresh ops become 8 and 9 and the call
        // answers 9. A batch of repeats answers the unchanged head.
        FakeLogEntry entry{++data.head, *op, request.device.value, now};
        data.idems.emplace(op->idem, op->body);
        if (impl.journal_kept) impl.journal.push_back(FakeJournalEntry{account_, entry});
        // The size is read, and the journal's copy taken, before the entry is moved into the log;
        // afterwards its body may be empty.
        data.log_bytes += entry.op.body.size();
        data.log.push_back(std::move(entry));
    }
    auto* row = device_row(data, request.device);
    // Stores the cursor the device sent, not the new head: others may have pushed entries in
    // between that it has not merged, and `commit_snapshot` reads this value to decide what may
    // go.
    row->cursor = request.cursor.position;
    row->last_seen = now;
    return data.head;
}

RelayResult<relay::PullResponse> FakeAccountRelay::pull(const relay::PullRequest& request) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    if (auto refused = device_refusal(data, request.device)) return fail(std::move(*refused));
    if (request.cursor.position < data.floor) return fail(RelayError::of(Kind::CursorGone));

    relay::PullResponse response;
    response.cursor = request.cursor;
    std::uint64_t bytes = 0;
    // The log is in position order, so this is the first entry the device lacks and all after it
    // are missing too.
    auto next = std::find_if(data.log.begin(), data.log.end(),
                             [&](const FakeLogEntry& entry) { return entry.position > request.cursor.position; });
    while (next != data.log.end() && response.ops.size() < request.limit) {
        // The first op goes out whatever its size; otherwise one larger than the budget would
        // block the device forever. With a budget of 100, bodies of 60, 40 and 1 yield the first
        // two, and a body of 150 goes alone.
        if (!response.ops.empty() && bytes + next->op.body.size() > data.limits.pull_byte_budget) break;
        bytes += next->op.body.size();
        response.ops.push_back(next->op);
        // Follows the last op handed out. Without ops the answer keeps the cursor that was sent.
        response.cursor = relay::Cursor{data.generation, next->position};
        ++next;
    }
    response.has_more = next != data.log.end();

    auto* row = device_row(data, request.device);
    // Records what the device had when it asked, not what it is being given. Only its next request
    // shows that it has taken these ops in.
    row->cursor = request.cursor.position;
    row->last_seen = impl.clock();
    return response;
}

RelayResult<std::vector<relay::StagedChunk>> FakeAccountRelay::staged_snapshot_chunks(
    std::uint64_t expect_generation) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    if (expect_generation != data.generation) return fail(RelayError::generation_conflict(data.generation));
    std::vector<relay::StagedChunk> staged;
    for (const auto& [index, bytes] : data.staged) {
        // The hash lets the client compare a staged chunk with its own and upload only what is
        // absent or different.
        staged.push_back(relay::StagedChunk{index, quorvane_sync::primitives::sha256(bytes)});
    }
    return staged;
}

RelayResult<void> FakeAccountRelay::put_snapshot_chunk(std::uint64_t expect_generation,
                                                       const relay::SealedSnapshotChunk& chunk) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    if (expect_generation != data.generation) return fail(RelayError::generation_conflict(data.generation));
    // A limit of 0 means none.
    if (data.limits.snapshot_chunk_bytes != 0 && chunk.bytes.size() > data.limits.snapshot_chunk_bytes) {
        return fail(RelayError::too_large(data.limits.snapshot_chunk_bytes));
    }
    // Putting an index again replaces its chunk, so an upload can be repeated.
    data.staged[chunk.index] = chunk.bytes;
    return {};
}

RelayResult<std::uint64_t> FakeAccountRelay::commit_snapshot(const relay::CommitSnapshotRequest& request) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // Of two clients committing against the same generation, the first raises it and the second
    // gets a conflict, so neither silently replaces the other's snapshot.
    if (request.expect_generation != data.generation) return fail(RelayError::generation_conflict(data.generation));
    // One more would wrap to 0, and generations must only rise.
    if (request.expect_generation == std::numeric_limits<std::uint64_t>::max()) {
        return fail(RelayError::malformed("the snapshot generation is saturated"));
    }
    if (request.watermark > data.head) return fail(RelayError::malformed("the snapshot covers entries never logged"));

    FakeSnapshot snapshot;
    std::uint64_t sealed_total = request.manifest.size();
    for (std::size_t i = 0; i < request.chunks.size(); ++i) {
        const auto& described = request.chunks[i];
        const auto staged = data.staged.find(described.index);
        // The list must name chunks 0, 1, 2 and so on in order, which rules out gaps and
        // duplicates. The tests run left to right, so the entry is looked into only after it was
        // found, and hashing comes last.
        if (described.index != i || staged == data.staged.end() || staged->second.size() != described.sealed_len ||
            quorvane_sync::primitives::sha256(staged->second) != described.sha256) {
            return fail(RelayError::malformed("a committed chunk is not staged as described"));
        }
        sealed_total += staged->second.size();
    }
    if (data.limits.max_snapshot_bytes != 0 && sealed_total > data.limits.max_snapshot_bytes) {
        return fail(RelayError::too_large(data.limits.max_snapshot_bytes));
    }
    // A tombstone may be left out only once every device has merged past it.
    const auto accept = std::min(request.watermark, lowest_device_cursor(data).value_or(request.watermark));
    // With watermark 20 and device cursors 12 and 15, `accept` is 12: a collect floor of 12
    // passes, and 13 is refused with 12 in the error. Without a usable device the watermark itself
    // is the bound.
    if (request.collect_floor > accept) return fail(RelayError::collect_floor(accept));

    // Every check has passed: the staged chunks move into the snapshot (staging is cleared below anyway).
    snapshot.chunks.reserve(request.chunks.size());
    for (std::size_t i = 0; i < request.chunks.size(); ++i) snapshot.chunks.push_back(std::move(data.staged.at(i)));
    // Set before the manifest is built, because the manifest carries the new generation.
    data.generation = request.expect_generation + 1;
    snapshot.manifest = relay::RelayManifest{request.manifest, data.generation, request.watermark,
                                             request.total_plain_bytes,
                                             static_cast<std::uint32_t>(request.chunks.size())};
    data.snapshot = std::move(snapshot);
    data.staged.clear();
    // Normally the log is cut only as far as the slowest device has come, so the others can go on
    // pulling. With `cut_log_at_commit` it is cut at the watermark: in the example above a device
    // at 12 then finds the floor at 20 and gets CursorGone.
    drop_log_through(data, data.limits.cut_log_at_commit ? request.watermark : accept);
    return data.generation;
}

RelayResult<std::optional<relay::RelayManifest>> FakeAccountRelay::fetch_snapshot_manifest() const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // Having no snapshot yet is a success with an empty optional, not an error.
    if (!data.snapshot) return std::optional<relay::RelayManifest>{};
    return std::optional<relay::RelayManifest>{data.snapshot->manifest};
}

RelayResult<relay::SealedSnapshotChunk> FakeAccountRelay::fetch_snapshot_chunk(std::uint64_t generation,
                                                                               std::uint32_t index) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // A snapshot committed during a download changes the generation, so the reader gets a conflict
    // and cannot mix chunks of two snapshots.
    if (!data.snapshot || data.snapshot->manifest.generation != generation) {
        return fail(RelayError::generation_conflict(data.generation));
    }
    if (index >= data.snapshot->chunks.size()) return fail(RelayError::malformed("no such snapshot chunk"));
    return relay::SealedSnapshotChunk{data.snapshot->chunks[index], index};
}

RelayResult<std::optional<relay::SealedKeyset>> FakeAccountRelay::fetch_keyset() const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    return data.keyset;
}

RelayResult<std::uint64_t> FakeAccountRelay::put_keyset(const relay::SealedKeyset& keyset,
                                                        std::uint64_t expect_generation) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // The keyset has its own generation, apart from the snapshot's; 0 stands for none stored. A
    // first put therefore expects 0 and brings at least 1. With 3 held, a put must expect 3 and
    // may bring 4 or 7, but not 3.
    const std::uint64_t held = data.keyset ? data.keyset->generation : 0;
    if (expect_generation != held) return fail(RelayError::generation_conflict(held));
    if (keyset.generation <= held) return fail(RelayError::malformed("a keyset put must raise its generation"));
    data.keyset = keyset;
    return keyset.generation;
}

RelayResult<relay::RelayDeviceId> FakeAccountRelay::register_device(std::span<const std::uint8_t> sealed_label) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // Cut-off devices count here; only `remove_device` frees a place.
    if (data.devices.size() >= data.limits.device_limit) {
        return fail(RelayError::device_limit(data.limits.device_limit));
    }
    char handle[32];
    // The counter is relay-wide and only rises, so a removed device's handle is not given out
    // again.
    std::snprintf(handle, sizeof handle, "fake-device-%llu", static_cast<unsigned long long>(++impl.next_device));
    // The cursor starts at 0 and so holds `accept` in `commit_snapshot` at 0 until the first push
    // or pull moves it. If the floor is already above 0, a pull from 0 gets CursorGone.
    FakeDeviceRow row{relay::RelayDeviceId{handle}, Bytes(sealed_label.begin(), sealed_label.end()), 0, impl.clock(),
                      false};
    data.devices.push_back(row);
    return row.id;
}

RelayResult<std::vector<relay::RelayDevice>> FakeAccountRelay::devices() const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    std::vector<relay::RelayDevice> out;
    for (const auto& row : data.devices) {
        out.push_back(relay::RelayDevice{row.id, row.label, row.cursor, row.last_seen});
    }
    return out;
}

RelayResult<relay::Removed> FakeAccountRelay::remove_device(const relay::RelayDeviceId& device) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // Removing an absent device is a success too. The ops it pushed stay in the log, and its
    // cursor no longer holds back the cut.
    return std::erase_if(data.devices, [&](const FakeDeviceRow& row) { return row.id == device; }) > 0
               ? relay::Removed::Removed
               : relay::Removed::WasAbsent;
}

RelayResult<relay::RelayState> FakeAccountRelay::state() const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    relay::RelayState state;
    // Counts the entries still in the log, the same number `push` holds against `quota_ops`, not
    // those ever pushed.
    state.op_count = data.log.size();
    state.bytes_used = held_bytes(data);
    state.quota_bytes = data.limits.quota_bytes;
    state.quota_ops = data.limits.quota_ops;
    state.generation = data.generation;
    state.watermark = data.snapshot ? data.snapshot->manifest.watermark : 0;
    state.compact_at = data.limits.compact_at;
    state.snapshot_chunk_bytes = data.limits.snapshot_chunk_bytes;
    state.max_snapshot_bytes = data.limits.max_snapshot_bytes;
    state.device_limit = data.limits.device_limit;
    return state;
}

RelayResult<void> FakeAccountRelay::post_event(std::span<const std::uint8_t> sealed_event) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    // Events are an optional feature, set per account in its limits. A closed account reports
    // SyncClosed first, whether it has them or not.
    if (!data.limits.events) return fail(RelayError::of(Kind::Unsupported));
    data.events.emplace_back(sealed_event.begin(), sealed_event.end());
    return {};
}

RelayResult<std::vector<Bytes>> FakeAccountRelay::events() const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    if (data.closed) return fail(RelayError::of(Kind::SyncClosed));
    if (!data.limits.events) return fail(RelayError::of(Kind::Unsupported));
    // Reading does not use the events up: each call answers the whole list in posting order.
    return data.events;
}

}  // namespace quorvane::testing
