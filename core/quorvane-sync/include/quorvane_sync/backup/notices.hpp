// Account notices: telling the user about changes to the account that
// another device made. A device wrap new to this device (a device joined)
// and a changed recovery wrap (somebody replaced the recovery code) become
// notices; account events posted by the other devices give them a label, a
// time and the pairing session behind them; release groups hold back the
// notices about devices this device itself let in by pairing, until they can
// be judged together.
//
// What this device has seen of an account is its watch; what it tells the
// user is its notice rows. Both live in the notebook's "backup_" notice
// tables, made on demand and read as empty while missing. Every check runs
// under a named savepoint, so it nests inside any open transaction and
// leaves nothing behind when it fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto/event.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/wire/pair_relay.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::notices {

template <class T>
using DriveResult = quorvane_support::Result<T, relay::DriveError>;

// A device notice's key is the device's wrap id; a recovery notice's key is
// the recovery digest of the new recovery wrap.
using NoticeKey = std::array<std::uint8_t, 16>;

inline constexpr std::int64_t kNoticeHourMs = 3'600'000;
inline constexpr std::int64_t kGiveUpAfterMs = 86'400'000;
inline constexpr std::int64_t kGiveUpAfterChecks = 48;
inline constexpr std::size_t kSeenRecoveryKept = 32;

enum class NoticeKind : std::uint8_t { DeviceJoined = 1, RecoveryReplaced = 3 };

// One row of "backup_notice".
struct Row {
    std::optional<std::int64_t> at_ms;
    std::optional<std::int64_t> release_group;
    std::optional<std::string> label;
    NoticeKey key{};
    std::int64_t first_seen_ms = 0;
    NoticeKind kind = NoticeKind::DeviceJoined;
    bool showing = false;
    friend bool operator==(const Row&, const Row&) = default;
};

// What the user sees.
struct AccountNotice {
    std::optional<std::int64_t> at_ms;
    std::optional<std::string> label;
    NoticeKey key{};
    NoticeKind kind = NoticeKind::DeviceJoined;
    friend bool operator==(const AccountNotice&, const AccountNotice&) = default;
};

struct AccountNotices {
    std::optional<std::int64_t> recheck_at_ms;  // when to check again
    std::vector<AccountNotice> notices;         // the showing ones, first seen first
};

// One row of "backup_watch".
struct Watch {
    std::vector<NoticeKey> seen_recovery;  // newest last, at most 32
    std::int64_t since_ms = 0;
    std::set<NoticeKey> seen_wraps;

    // Moves (or adds) the digest to the newest place; beyond 32 the oldest
    // other than it go.
    void see_recovery(const NoticeKey& digest);
    // The same, sparing `spare` from the trimming instead.
    void see_recovery_sparing(const NoticeKey& digest, const NoticeKey& spare);
};

// An undecided release group.
struct Group {
    std::int64_t release_group = 0;
    std::int64_t hour_end_ms = 0;
    std::int64_t failed_checks = 0;
    std::optional<std::int64_t> first_failed_ms;
    std::vector<relay::PairSessionId> sessions;
    std::int64_t started_ms = 0;  // the earliest release, or an hour before the end

    bool due(std::int64_t now_ms) const noexcept { return now_ms >= hour_end_ms || now_ms < started_ms; }
};

enum class RecoveryCodeTest { Works = 0, DoesNotOpen = 1, Typo = 2, NoKeyset = 3 };

// The first 16 bytes of SHA-256 over the wrap.
NoticeKey recovery_digest(std::span<const std::uint8_t> recovery_wrap);

// 32 lower-case hexadecimal digits; back from exactly 32 digits of either
// case, nothing from anything else.
std::string key_hex(const NoticeKey& key);
std::optional<NoticeKey> key_from_hex(std::string_view text);

// The store. Readers treat missing tables as empty; writers need
// `create_per_account` first.
SyncResult<void> create_per_account(quorvane_storage::Connection& conn);
SyncResult<std::optional<Watch>> watch(quorvane_storage::Connection& conn, std::string_view account);
SyncResult<void> put_watch(quorvane_storage::Connection& conn, std::string_view account, const Watch& watch);
// Every device wrap of the keyset and its recovery wrap seen, since now.
Watch baseline(const crypto::keyset::Keyset& keyset, std::int64_t now_ms);
// Strict: a key of another length or an unknown kind fails the whole read.
SyncResult<std::vector<Row>> rows(quorvane_storage::Connection& conn, std::string_view account);
SyncResult<void> put_row(quorvane_storage::Connection& conn, std::string_view account, const Row& row);

// Release groups.
SyncResult<std::optional<Group>> undecided_group(quorvane_storage::Connection& conn, std::string_view account);
SyncResult<std::vector<NoticeKey>> tagged_keys(quorvane_storage::Connection& conn, std::string_view account,
                                               std::int64_t group);
// The group's notices show and their keys join the watch's seen wraps.
SyncResult<void> show_tagged(quorvane_storage::Connection& conn, std::string_view account, std::int64_t group,
                             Watch* watch);
SyncResult<void> mark_decided(quorvane_storage::Connection& conn, std::string_view account, std::int64_t group);
// A due group judged by the events: the one new device this device let in
// raises no notice; anything else shows the group's notices.
SyncResult<void> decide(quorvane_storage::Connection& conn, std::string_view account, const Group& group,
                        std::span<const crypto::event::AccountEvent> events, Watch& watch);
// A due group that could not be judged: counts the failure, and gives up
// (shows the group) after 48 failures, a day, or a clock gone back before
// the group began.
enum class FailedCheck { Counted, GaveUp };
SyncResult<FailedCheck> deciding_check_failed(quorvane_storage::Connection& conn, std::string_view account,
                                       const Group& group, std::int64_t now_ms);

// Under "notices_release": this device released `session` to a joining
// device; the release joins the account's undecided group (or opens one)
// and pushes its end to an hour after the release.
SyncResult<void> note_release(quorvane_storage::Connection& conn, const AccountId& account,
                              const relay::PairSessionId& session, std::int64_t released_ms);

// The check: the relay's keyset and events read through the session fence,
// compared with the watch, differences turned into notices. An unreadable
// keyset fails the check (KeyMismatch as it is), unless a due release group
// gave up on it; unreadable events only keep the notices without labels.
DriveResult<AccountNotices> account_notices(engine::Engine& engine, quorvane_storage::Connection& conn,
                                            const relay::SyncRelay& relay, const AccountId& account,
                                            const AccountKey& account_key, const DeviceKey& device_key,
                                            std::int64_t now_ms);
// What the desktop shows now, from the stored rows and the undecided group.
SyncResult<AccountNotices> answer(quorvane_storage::Connection& conn, std::string_view account, std::int64_t now_ms);
// Gives a row the label and time of the last matching event, its time
// clamped into [min(since, first seen), first seen]; whether one matched.
bool fill(Row& row, std::span<const crypto::event::AccountEvent> events, std::int64_t since_ms);

// Whether a showing notice went; its key stays seen either way.
enum class Dismissed { Removed, NoneShowing };
SyncResult<Dismissed> dismiss_account_notice(engine::Engine& engine, quorvane_storage::Connection& conn,
                                        const AccountId& account, const NoticeKey& key);
// Every row of the account in the notice tables (the announced devices and
// the event label stay).
SyncResult<void> forget_notices(quorvane_storage::Connection& conn, const AccountId& account);
// Whether a typed recovery code opens the relay's keyset; a code that does
// not parse is a Typo without asking the relay. Writes nothing.
DriveResult<RecoveryCodeTest> test_recovery_code(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                 const relay::SyncRelay& relay, const AccountId& account,
                                                 const AccountKey& account_key, const DeviceKey& device_key,
                                                 std::string_view code_text);

}  // namespace quorvane_sync::backup::notices
