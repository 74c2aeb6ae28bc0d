/*
 * Tells an account's devices about joins, merges and replaced recovery wraps by way of sealed
 * events. An event is first sealed and stored as owed, then posted to the relay in a separate
 * step, so a failed post can be tried again later. Pairing and merging leave a join note, which
 * the next announcement consumes to choose the event's kind and session. The watch records what
 * this device has already seen of the account; it is seeded from the relay's keyset and updated
 * when the device replaces a recovery wrap itself.
 */
#include "quorvane_sync/backup/events.hpp"

#include <algorithm>

#include "backup/notice_times.hpp"
#include "quorvane_storage/sync/backup_event_rows.hpp"
#include "quorvane_storage/sync/backup_notice_rows.hpp"
#include "quorvane_storage/event_label.hpp"
#include "quorvane_storage/savepoint.hpp"
#include "quorvane_support/utf8.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::notices {

namespace event_sql = quorvane_storage::backup_event_rows;
using crypto::event::AccountEvent;
using crypto::event::EventKind;
using quorvane_support::fail;

namespace {

// Both numbers are stored in the join note's row, so changing one would change the meaning of
// notes already written.
constexpr std::int64_t kJoinedKind = 1;
constexpr std::int64_t kMergedBackKind = 2;

// A plain subtraction could overflow for a time near the type's lower limit; the saturating add
// stops there.
std::int64_t events_stale_before(std::int64_t now_ms) { return detail::saturating_add(now_ms, -kOwedLifetimeMs); }

// A time before the epoch becomes 0. Casting it directly would wrap, turning -1 into the largest
// unsigned value.
std::uint64_t event_time(std::int64_t now_ms) { return now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms); }

SyncResult<void> post_oldest(engine::Engine& engine, quorvane_storage::Connection& conn,
                             const relay::SyncRelay& relay, std::string_view account, std::int64_t now_ms) {
    // The table is missing until something creates it, and then nothing can be owed.
    if (!QV_TRY(store::schema::table_exists(conn, "backup_event_owed"))) return {};
    // Stale events go before the choice is made, so an expired one is neither posted nor left
    // blocking those behind it.
    QV_TRY_VOID(event_sql::drop_stale(conn, account, events_stale_before(now_ms)));
    const auto oldest = QV_TRY(event_sql::oldest_owed(conn, account));
    if (!oldest) return {};
    auto posted = relay.post_event(*oldest);
    // Deleted only after the relay has accepted it. After any other failure than Unsupported, the
    // row simply waits for the next call, which tries the same event again. One call posts at most
    // one event.
    if (posted) {
        QV_TRY_VOID(event_sql::delete_owed(conn, account, *oldest));
    } else if (posted.error().kind == relay::RelayError::Kind::Unsupported) {
        engine.set_events_unsupported(true);
    }
    return {};
}

}  // namespace

// Sealing comes before the first write, so a sealing failure leaves the database as it was.
SyncResult<void> owe(quorvane_storage::Connection& conn, const AccountId& account, const AccountKey& account_key,
                     const AccountEvent& event, std::int64_t now_ms) {
    auto sealed = crypto::event::seal_account_event(account_key, event);
    if (!sealed) return fail(SyncError::corrupt("an account event could not be sealed"));
    QV_TRY_VOID(create_per_account(conn));
    QV_TRY_VOID(event_sql::owe(conn, account.text(), *sealed, now_ms));
    return {};
}

void post_one(engine::Engine& engine, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
              const AccountId& account, std::int64_t now_ms) {
    // Once the relay has answered Unsupported, the engine's flag stops further attempts before the
    // database is read. Other errors are dropped, as the owed row survives them.
    if (engine.events_unsupported()) return;
    (void)post_oldest(engine, conn, relay, account.text(), now_ms);
}

// Returns the account if an event was owed, and nothing if no one is signed in, the table is
// missing or the device was announced already. The device is marked as announced before its event
// is stored and no savepoint is opened here, so the caller must roll back on an error; otherwise
// the device would stay marked without an event.
SyncResult<std::optional<AccountId>> announce_in(quorvane_storage::Connection& conn, const DeviceId& device,
                                                 const std::optional<AccountId>& signed_in,
                                                 const AccountKey& account_key, std::string_view default_label,
                                                 std::int64_t now_ms) {
    if (!signed_in) return std::optional<AccountId>{};
    if (!QV_TRY(store::schema::table_exists(conn, "backup_announced"))) return std::optional<AccountId>{};
    if (QV_TRY(event_sql::announced(conn, device.text()))) return std::optional<AccountId>{};
    QV_TRY_VOID(create_per_account(conn));
    auto note = QV_TRY(read_join_note(conn));
    // A note left for another account is ignored, yet the row is deleted either way, so it cannot
    // colour a later announcement.
    if (note && note->account != signed_in->text()) note.reset();
    QV_TRY_VOID(event_sql::delete_join_note(conn));
    QV_TRY_VOID(event_sql::announce(conn, device.text()));

    AccountEvent event;
    event.label = QV_TRY(event_label(conn, default_label));
    event.key = crypto::keyset::WrapId::for_device(device).bytes;
    event.at = event_time(now_ms);
    const bool merged_back = note && note->merged_back;
    // The pairing session goes into the event for both kinds, joined and merged back.
    if (note) event.session = note->session;
    event.kind = merged_back ? EventKind::MergedBack : EventKind::Joined;
    QV_TRY_VOID(owe(conn, *signed_in, account_key, event, now_ms));
    // A device that joined afresh starts its notices of the account over; one
    // that merged back keeps what it had seen.
    if (!merged_back) QV_TRY_VOID(quorvane_storage::backup_notice_rows::clear_fresh_join(conn, signed_in->text()));
    return std::optional<AccountId>{*signed_in};
}

// Both steps are best effort, and the fence's result is dropped. If the session changes hands
// before a relay call, that call fails: an unposted event stays owed, and a watch whose keyset
// could not be fetched is not seeded.
void after_registration(engine::Engine& engine, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
                        const Session& session, const AccountId& account, std::int64_t now_ms) {
    (void)fence::fenced(relay, engine.session(), session,
                        [&](const fence::FencedRelay& fenced) -> SyncResult<void> {
                            post_one(engine, conn, fenced, account, now_ms);
                            seed_watch(conn, fenced, account, now_ms);
                            return {};
                        });
}

void replaced_event(engine::Engine& engine, quorvane_storage::Connection& conn, const relay::SyncRelay& relay,
                    const AccountId& account, const AccountKey& account_key,
                    std::span<const std::uint8_t> recovery_wrap, std::int64_t now_ms) {
    AccountEvent event;
    auto label = event_label(conn, "");
    // Without a readable label nothing is owed or posted. The event names the wrap by its digest
    // and does not contain the wrap.
    if (!label) return;
    event.label = std::move(label).value();
    event.key = recovery_digest(recovery_wrap);
    event.at = event_time(now_ms);
    event.kind = EventKind::RecoveryReplaced;
    if (!owe(conn, account, account_key, event, now_ms)) return;
    post_one(engine, conn, relay, account, now_ms);
}

void saw_own_recovery(quorvane_storage::Connection& conn, const AccountId& account,
                      std::span<const std::vector<std::uint8_t>> recovery_wraps) {
    // Must precede the call to back() below, which is undefined on an empty span.
    if (recovery_wraps.empty()) return;
    (void)quorvane_storage::in_savepoint(conn, "notices_own_replace", [&]() -> SyncResult<void> {
        auto seen = QV_TRY(watch(conn, account.text()));
        // Without a watch there is nothing to update, and none is created here; seed_watch does
        // that.
        if (!seen) return {};
        // The last wrap is the one to spare while every wrap, itself included, is marked as seen.
        const NoticeKey spare = recovery_digest(recovery_wraps.back());
        for (const auto& wrap : recovery_wraps) seen->see_recovery_sparing(recovery_digest(wrap), spare);
        return put_watch(conn, account.text(), *seen);
    });
}

void seed_watch(quorvane_storage::Connection& conn, const relay::SyncRelay& relay, const AccountId& account,
                std::int64_t now_ms) {
    auto existing = watch(conn, account.text());
    // Stops both when a watch exists and when it could not be read, so a read error never leads to
    // overwriting one.
    if (!existing || *existing) return;
    auto fetched = relay.fetch_keyset();
    if (!fetched || !*fetched) return;
    auto keyset = crypto::keyset::Keyset::decode((*fetched)->body);
    if (!keyset) return;
    (void)quorvane_storage::in_savepoint(conn, "notices_seed", [&]() -> SyncResult<void> {
        QV_TRY_VOID(create_per_account(conn));
        return put_watch(conn, account.text(), baseline(*keyset, now_ms));
    });
}

SyncResult<std::optional<JoinNote>> read_join_note(quorvane_storage::Connection& conn) {
    if (!QV_TRY(store::schema::table_exists(conn, "backup_join_note"))) return std::optional<JoinNote>{};
    auto stored = QV_TRY(event_sql::join_note(conn));
    if (!stored) return std::optional<JoinNote>{};
    JoinNote note;
    note.account = std::move(stored->account);
    // Any stored number other than 2 reads as a plain join.
    note.merged_back = stored->kind == kMergedBackKind;
    // The size is checked before the copy into the fixed-size session. A blob of 15 bytes leaves
    // the note without a session but otherwise usable.
    if (const auto* blob = std::get_if<quorvane_storage::Bytes>(&stored->session); blob && blob->size() == 16) {
        note.session.emplace();
        std::copy(blob->begin(), blob->end(), note.session->begin());
    }
    return std::optional<JoinNote>{std::move(note)};
}

SyncResult<void> write_join_note(quorvane_storage::Connection& conn, const AccountId& account, bool merged_back,
                                 const std::optional<relay::PairSessionId>& session) {
    QV_TRY_VOID(create_per_account(conn));
    std::optional<quorvane_storage::Bytes> bytes;
    if (session) bytes.emplace(session->begin(), session->end());
    QV_TRY_VOID(event_sql::put_join_note(conn, account.text(), merged_back ? kMergedBackKind : kJoinedKind, bytes));
    return {};
}

SyncResult<void> note_pairing(quorvane_storage::Connection& conn, const AccountId& account,
                              const relay::PairSessionId& session) {
    return write_join_note(conn, account, false, session);
}

SyncResult<void> note_merge(quorvane_storage::Connection& conn, const AccountId& account, bool merging_back) {
    const auto note = QV_TRY(read_join_note(conn));
    std::optional<relay::PairSessionId> session;
    // The merge rewrites the note, so the session from an earlier pairing is carried over, though
    // only if it was for the same account.
    if (note && note->account == account.text()) session = note->session;
    return write_join_note(conn, account, merging_back, session);
}

SyncResult<std::string> event_label(quorvane_storage::Connection& conn, std::string_view fallback) {
    std::string label(fallback);
    if (QV_TRY(store::schema::table_exists(conn, "backup_event_label"))) {
        // A stored label replaces the fallback even when it is empty.
        if (auto stored = QV_TRY(quorvane_storage::event_label::get(conn))) label = std::move(*stored);
    }
    // Cuts at a character boundary: a three-byte character with only two bytes inside the limit is
    // dropped whole.
    label.resize(quorvane_support::utf8::floor_boundary(label, crypto::event::kMaxLabel));
    return label;
}

SyncResult<void> set_event_label(quorvane_storage::Connection& conn, std::string_view label) {
    QV_TRY_VOID(quorvane_storage::event_label::set(conn, label));
    return {};
}

}  // namespace quorvane_sync::backup::notices
