// The sending half of the account notices: the sealed account events a
// device posts so that the others can label and time their notices (joined,
// merged back, recovery replaced), owed first and posted one per call so that
// a relay that is away or refuses loses none; the join note a joining device
// leaves for its own announcement; announcing each device once; the event
// label; and the two places outside the check that write the watch (seeding
// after registration, and this device's own recovery wraps).
//
// `post_one`, `after_registration`, `replaced_event`, `saw_own_recovery` and
// `seed_watch` never fail: what did not work is tried again at the next pass,
// registration or check, or is left to the check.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/account/session.hpp"

namespace quorvane_sync::backup::notices {

// Owed events older than this are dropped unposted.
inline constexpr std::int64_t kOwedLifetimeMs = 604'800'000;

// Sealed under the account key (the same event seals to the same bytes, so
// owing it twice leaves one row). "an account event could not be sealed"
// when sealing fails.
SyncResult<void> owe(quorvane_storage::Connection& conn, const AccountId& account, const AccountKey& account_key,
                     const crypto::event::AccountEvent& event, std::int64_t now_ms);

// Posts the account's oldest owed event, after dropping the stale ones; an
// Unsupported answer sets the engine's flag and stops posting until the next
// check.
void post_one(engine::Engine& engine, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
              const AccountId& account, std::int64_t now_ms);

// Inside the registration's transaction: on this device's first
// registration with the signed-in account, owes its joined (or merged-back)
// event, consumes the join note and, unless it merged back, clears the notice
// state it had for the account. The account when an event was owed.
SyncResult<std::optional<AccountId>> announce_in(quorvane_storage::Connection& conn, const DeviceId& device,
                                                 const std::optional<AccountId>& signed_in,
                                                 const AccountKey& account_key, std::string_view default_label,
                                                 std::int64_t now_ms);

// After a registration that owed an event: through a fence of `session`,
// posts it and seeds the watch.
void after_registration(engine::Engine& engine, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
                        const Session& session, const AccountId& account, std::int64_t now_ms);

// After this device replaced the recovery code: owes the recovery-replaced
// event for the new wrap and posts it.
void replaced_event(engine::Engine& engine, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
                    const AccountId& account, const AccountKey& account_key,
                    std::span<const std::uint8_t> recovery_wrap, std::int64_t now_ms);

// Under "notices_own_replace": the wraps' recovery digests join the watch's
// seen list in order, the last one spared from trimming. Nothing without a
// watch.
void saw_own_recovery(quorvane_storage::Connection& conn, const AccountId& account,
                      std::span<const std::vector<std::uint8_t>> recovery_wraps);

// Without a watch: the relay's keyset as the baseline (under "notices_seed"),
// so every device already in the account counts as seen.
void seed_watch(quorvane_storage::Connection& conn, const relay::SyncRelay& relay, const AccountId& account,
                std::int64_t now_ms);

struct JoinNote {
    std::string account;
    std::optional<relay::PairSessionId> session;
    bool merged_back = false;
};

SyncResult<std::optional<JoinNote>> read_join_note(quorvane_storage::Connection& conn);
SyncResult<void> write_join_note(quorvane_storage::Connection& conn, const AccountId& account, bool merged_back,
                                 const std::optional<relay::PairSessionId>& session);
// The joining device accepted a pairing.
SyncResult<void> note_pairing(quorvane_storage::Connection& conn, const AccountId& account,
                              const relay::PairSessionId& session);
// The device merges into the account; a pairing session noted for the same
// account is kept for the announcement.
SyncResult<void> note_merge(quorvane_storage::Connection& conn, const AccountId& account, bool merging_back);

// The stored label, or `fallback`, cut to at most 64 bytes on a character
// boundary.
SyncResult<std::string> event_label(quorvane_storage::Connection& conn, std::string_view fallback);
SyncResult<void> set_event_label(quorvane_storage::Connection& conn, std::string_view label);

}  // namespace quorvane_sync::backup::notices
