/*
 * Finds device wraps and recovery wraps that this device has not seen before and keeps notices
 * about them. account_notices first reads the keyset and events through the fence, then, inside
 * one savepoint, stores a baseline or compares with the watch, and answers from the stored rows. A
 * change that an event explains shows at once; one without an event waits as a pending row until
 * its hour is over. Joins found while a release group is undecided are tagged and wait for that
 * group's decision.
 */
#include <algorithm>

#include "backup/notice_times.hpp"
#include "quorvane_storage/sync/backup_notice_rows.hpp"
#include "quorvane_storage/savepoint.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/backup/recovery.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::notices {

namespace check_sql = quorvane_storage::backup_notice_rows;
using crypto::event::AccountEvent;
using crypto::event::EventKind;
using crypto::keyset::Keyset;
using crypto::keyset::WrapId;
using quorvane_support::fail;
using relay::DriveError;
using relay::RelayError;

namespace {

constexpr std::int64_t kRecoveryKind = static_cast<std::int64_t>(NoticeKind::RecoveryReplaced);

// What the check read through the fence: the keyset or why not, and the
// opened events (none when they could not be read).
struct Reads {
    // After a successful read_account exactly one of keyset and keyset_error is set, and
    // account_notices relies on that when it moves the error out.
    std::optional<Keyset> keyset;
    std::optional<DriveError> keyset_error;
    // Unset differs from an empty list: a due release group is decided on an empty list, but an
    // unset one counts as a failed check.
    std::optional<std::vector<AccountEvent>> events;
};

// True for a local NotBackupAccount error that carries the KeyMismatch refusal; relay errors and
// other refusals give false.
bool is_key_mismatch(const DriveError& error) {
    const auto* local = error.get_if<DriveError::Local>();
    if (!local) return false;
    const auto* refused = local->error.get_if<SyncError::NotBackupAccount>();
    return refused && refused->refusal == BackupRefusal::KeyMismatch;
}

// Fails outright on a key mismatch. Any other keyset error travels inside Reads, so the caller can
// still count the failed check against a due group before handing the error on.
DriveResult<Reads> read_account(const relay::SyncRelay& relay, const DeviceId& device, const DeviceKey& device_key,
                                const AccountKey& account_key) {
    Reads reads;
    auto opened = recovery::keyset_opening_to(relay, device, device_key, account_key);
    if (!opened) {
        if (is_key_mismatch(opened.error())) return fail(std::move(opened).error());
        reads.keyset_error = std::move(opened).error();
        return reads;
    }
    reads.keyset = std::move(opened->keyset);
    auto listed = relay.events();
    if (listed) {
        std::vector<AccountEvent> events;
        for (const auto& sealed : *listed) {
            // An event that does not open with the account key is skipped, so the others still
            // count.
            if (auto event = crypto::event::open_account_event(account_key, sealed)) events.push_back(std::move(*event));
        }
        reads.events = std::move(events);
    } else if (listed.error().kind == RelayError::Kind::Unsupported) {
        // A relay that does not support events counts as read with nothing in it, so a due group
        // can still be decided. Other errors leave events unset.
        reads.events.emplace();
    }
    return reads;
}

// Adds the devices listed in backup_sync_identity to the current one, so that their wraps raise no
// notice here either. Text that does not parse as a device id is skipped.
SyncResult<std::set<NoticeKey>> own_wrap_ids(quorvane_storage::Connection& conn, const DeviceId& device) {
    std::set<NoticeKey> own{WrapId::for_device(device).bytes};
    if (!QV_TRY(store::schema::table_exists(conn, "backup_sync_identity"))) return own;
    for (const auto& text : QV_TRY(check_sql::sync_identity_devices(conn))) {
        if (auto retired = DeviceId::parse(text)) own.insert(WrapId::for_device(*retired).bytes);
    }
    return own;
}

void see_key(Watch& watch, const Row& row) {
    if (row.kind == NoticeKind::DeviceJoined) {
        watch.seen_wraps.insert(row.key);
    } else {
        watch.see_recovery(row.key);
    }
}

// Clears pending recovery notices from the table and from the loaded rows together. A row left in
// `rows` could be shown and written back by the later loop over them. Notices already showing
// stay.
SyncResult<void> drop_pending_recovery(quorvane_storage::Connection& conn, std::string_view account,
                                       std::vector<Row>& rows) {
    QV_TRY_VOID(check_sql::delete_pending_of_kind(conn, account, kRecoveryKind));
    std::erase_if(rows, [](const Row& row) { return row.kind == NoticeKind::RecoveryReplaced && !row.showing; });
    return {};
}

// The comparison with the watch, already read: new device wraps, the
// recovery wrap, labels that arrived later and notices whose hour is over,
// then a release group that is due.
SyncResult<void> compare_with_watch(quorvane_storage::Connection& conn, std::string_view account, const Keyset& keyset,
                                    std::span<const AccountEvent> events, const std::set<NoticeKey>& own_wraps,
                                    const std::optional<NoticeKey>& own_recovery, Watch& watch,
                                    bool events_read, std::int64_t now) {
    std::set<NoticeKey> current;
    for (const auto& wrap : keyset.device_wraps) current.insert(wrap.id.bytes);
    // Forgets wraps that have left the keyset, so a device that is removed and comes back counts
    // as new. With A and B seen and B and C current, B stays seen and C is examined below.
    std::erase_if(watch.seen_wraps, [&](const NoticeKey& id) { return !current.contains(id); });
    const auto group = QV_TRY(undecided_group(conn, account));
    auto rows_now = QV_TRY(rows(conn, account));
    const auto has_row = [&](const NoticeKey& key) {
        return std::ranges::any_of(rows_now, [&](const Row& row) { return row.key == key; });
    };

    // New device wraps.
    for (const NoticeKey& id : current) {
        if (own_wraps.contains(id)) {
            // Besides being skipped, an own wrap is marked seen, so it stays quiet later even if
            // own_wraps no longer holds it.
            watch.seen_wraps.insert(id);
            continue;
        }
        // A wrap that already has a row is left alone here; writing it again would restart
        // first_seen_ms and put off the end of its hour at each check.
        if (watch.seen_wraps.contains(id) || has_row(id)) continue;
        Row row;
        row.key = id;
        row.kind = NoticeKind::DeviceJoined;
        row.first_seen_ms = now;
        // This join may be the device that the group's sessions let in, so it is tagged and left
        // for decide.
        if (group) row.release_group = group->release_group;
        // fill comes first in the test so that a tagged row still gets its label and time,
        // although it stays pending.
        if (fill(row, events, watch.since_ms) && !row.release_group) {
            row.showing = true;
            watch.seen_wraps.insert(id);
        }
        QV_TRY_VOID(put_row(conn, account, row));
        rows_now.push_back(std::move(row));
    }

    // The recovery wrap: at most one recovery notice per account.
    const NoticeKey digest = recovery_digest(keyset.recovery_wrap);
    // The wrap matches the recovery this device has kept, so it is known here and a waiting notice
    // about a recovery wrap has no purpose.
    if (own_recovery && *own_recovery == digest) {
        watch.see_recovery(digest);
        QV_TRY_VOID(drop_pending_recovery(conn, account, rows_now));
    } else if (std::ranges::find(watch.seen_recovery, digest) != watch.seen_recovery.end()) {
        // The current wrap has been seen before, so a notice still waiting about another one is
        // out of date.
        QV_TRY_VOID(drop_pending_recovery(conn, account, rows_now));
    } else if (!has_row(digest)) {
        // An older recovery notice gives way even if it is showing: with a row for digest A and B
        // now in the keyset, A's row goes and B's takes its place.
        QV_TRY_VOID(check_sql::delete_of_kind(conn, account, kRecoveryKind));
        std::erase_if(rows_now, [](const Row& row) { return row.kind == NoticeKind::RecoveryReplaced; });
        Row row;
        row.key = digest;
        row.kind = NoticeKind::RecoveryReplaced;
        row.first_seen_ms = now;
        // Recovery rows carry no release group, so a matching event is enough to show one.
        if (fill(row, events, watch.since_ms)) {
            row.showing = true;
            watch.see_recovery(digest);
        }
        QV_TRY_VOID(put_row(conn, account, row));
        rows_now.push_back(std::move(row));
    }

    // Labels that arrived later, and notices whose hour is over.
    for (Row& row : rows_now) {
        const Row before = row;
        // Runs for showing rows too, so a label that arrives late still reaches a notice the user
        // may already have seen.
        const bool matched = fill(row, events, watch.since_ms);
        // A tag holds a row back while its group is the undecided one; the tag of any other group
        // has no effect.
        const bool held = group && row.release_group && *row.release_group == group->release_group;
        // A row first seen at 10:00 shows from 11:00 on, or as soon as an event matches. It also
        // shows if the clock reads earlier than 09:00, since after such a step back the hour could
        // take very long to end.
        if (!row.showing && !held &&
            (now >= detail::saturating_add(row.first_seen_ms, kNoticeHourMs) ||
             now < detail::saturating_add(row.first_seen_ms, -kNoticeHourMs) || matched)) {
            row.showing = true;
            row.release_group.reset();
            see_key(watch, row);
        }
        // release_group needs no comparison of its own, because it is cleared only together with a
        // change of `showing`.
        if (row.showing != before.showing || row.label != before.label || row.at_ms != before.at_ms)
            QV_TRY_VOID(put_row(conn, account, row));
    }

    // Comes after the row writes because decide finds the group's joins by reading the tagged rows
    // from the table.
    if (group && group->due(now)) {
        if (!events_read) {
            // deciding_check_failed loads the stored watch, may add wraps to it and stores it
            // again. The changes made so far must therefore be stored first, and the early return
            // keeps this older copy from overwriting its result.
            QV_TRY_VOID(put_watch(conn, account, watch));
            QV_TRY(deciding_check_failed(conn, account, *group, now));
            return {};
        }
        // decide adds to the watch in memory, so the watch is stored after it.
        QV_TRY_VOID(decide(conn, account, *group, events, watch));
    }
    return put_watch(conn, account, watch);
}

}  // namespace

// Copies label and time from the last fitting event in the list and returns whether there was one;
// without one the row is unchanged. For a device row, an event of any kind but RecoveryReplaced
// fits if its key matches.
bool fill(Row& row, std::span<const AccountEvent> events, std::int64_t since_ms) {
    const auto fits = [&](const AccountEvent& event) {
        if (event.key != row.key) return false;
        const bool recovery = event.kind == EventKind::RecoveryReplaced;
        return row.kind == NoticeKind::RecoveryReplaced ? recovery : !recovery;
    };
    const auto last = std::find_if(events.rbegin(), events.rend(), fits);
    if (last == events.rend()) return false;
    row.label = last->label.empty() ? std::nullopt : std::optional<std::string>(last->label);
    // Event times are unsigned, and one above INT64_MAX would turn negative in the cast, so it is
    // capped first.
    const std::int64_t claimed =
        last->at > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(last->at);
    // Keeps the claimed time between the watch's start and the first sighting. With since_ms 1000
    // and first_seen_ms 5000, a claim of 9000 becomes 5000 and 200 becomes 1000. std::min keeps
    // the lower limit from passing the upper one, which std::clamp requires, when the clock has
    // gone back since the watch began.
    row.at_ms = std::clamp(claimed, std::min(since_ms, row.first_seen_ms), row.first_seen_ms);
    return true;
}

// Showing rows become the notices; waiting ones only affect recheck_at_ms, the earliest time at
// which another check could change something. It stays empty when nothing waits.
SyncResult<AccountNotices> answer(quorvane_storage::Connection& conn, std::string_view account, std::int64_t now_ms) {
    AccountNotices out;
    const auto earliest = [&](std::int64_t at) {
        out.recheck_at_ms = out.recheck_at_ms ? std::min(*out.recheck_at_ms, at) : at;
    };
    for (const Row& row : QV_TRY(rows(conn, account))) {
        if (row.showing) {
            out.notices.push_back(AccountNotice{row.at_ms, row.label, row.key, row.kind});
        } else if (!row.release_group) {
            // An untagged row is due at the end of its hour, or right away if the clock is more
            // than an hour behind its first sighting. Tagged rows add no time, as their group does
            // so below.
            earliest(now_ms < detail::saturating_add(row.first_seen_ms, -kNoticeHourMs)
                         ? now_ms
                         : detail::saturating_add(row.first_seen_ms, kNoticeHourMs));
        }
    }
    if (const auto group = QV_TRY(undecided_group(conn, account))) {
        // After a failed check, or with the clock behind the group's first release, the answer is
        // to check again now; otherwise it is the end of the group's hour.
        earliest(now_ms < group->started_ms || group->failed_checks > 0 ? now_ms : group->hour_end_ms);
    }
    return out;
}

DriveResult<AccountNotices> account_notices(engine::Engine& engine, quorvane_storage::Connection& conn,
                                            const relay::SyncRelay& relay, const AccountId& account,
                                            const AccountKey& account_key, const DeviceKey& device_key,
                                            std::int64_t now_ms) {
    auto session = QV_TRY(admitted_for(conn, *engine.session(), account));
    engine.set_events_unsupported(false);
    const DeviceId& device = engine.clock().device();
    auto reads = fence::fenced(relay, engine.session(), session, [&](const fence::FencedRelay& fenced) {
        return read_account(fenced, device, device_key, account_key);
    });
    if (!reads) return fail(std::move(reads).error());
    const std::string& id = account.text();

    if (!reads->keyset) {
        // A counted failure comes back as plain false, not as an error, so the closure succeeds
        // and its count is kept although the caller then gets the keyset error.
        auto gave_up = quorvane_storage::in_savepoint(conn, "notices_failed", [&]() -> SyncResult<bool> {
            const auto group = QV_TRY(undecided_group(conn, id));
            if (!group || !group->due(now_ms)) return false;
            return QV_TRY(deciding_check_failed(conn, id, *group, now_ms)) == FailedCheck::GaveUp;
        });
        if (!gave_up) return fail(std::move(gave_up).error());
        // Until the group is given up the caller sees why the keyset could not be read. Once it is
        // given up, its joins have just been shown, so the stored notices are the answer.
        if (!*gave_up) return fail(std::move(*reads->keyset_error));
        return QV_TRY(answer(conn, id, now_ms));
    }

    auto own_wraps = QV_TRY(own_wrap_ids(conn, device));
    std::optional<NoticeKey> own_recovery;
    // If no kept recovery can be read, own_recovery stays empty and the wrap is judged by the
    // watch and the events.
    if (auto kept = newest_recovery::kept_newest_recovery(conn, account_key, id)) own_recovery = recovery_digest(kept->newest);

    const std::vector<AccountEvent> none;
    // An unset list is passed on as an empty one; the separate has_value() argument lets
    // compare_with_watch tell the two apart.
    const auto& events = reads->events ? *reads->events : none;
    // The watch and the rows must change together: a wrap stored as seen without its notice row
    // would never be reported.
    auto checked = quorvane_storage::in_savepoint(conn, "notices_check", [&]() -> SyncResult<AccountNotices> {
        QV_TRY_VOID(create_per_account(conn));
        auto seen = QV_TRY(watch(conn, id));
        if (!seen) {
            QV_TRY_VOID(put_watch(conn, id, baseline(*reads->keyset, now_ms)));
        } else {
            QV_TRY_VOID(compare_with_watch(conn, id, *reads->keyset, events, own_wraps, own_recovery, *seen,
                                           reads->events.has_value(), now_ms));
        }
        return answer(conn, id, now_ms);
    });
    if (!checked) return fail(std::move(checked).error());
    return std::move(checked).value();
}

// Removes a notice only while it is showing, so the key of a pending one gives NoneShowing.
// compare_with_watch marks a key as seen when it shows the row, so the next check does not raise a
// dismissed notice again.
SyncResult<Dismissed> dismiss_account_notice(engine::Engine& engine, quorvane_storage::Connection& conn,
                                        const AccountId& account, const NoticeKey& key) {
    QV_TRY_VOID(admitted_for(conn, *engine.session(), account));
    if (!QV_TRY(store::schema::table_exists(conn, "backup_notice"))) return Dismissed::NoneShowing;
    const auto gone = QV_TRY(check_sql::delete_showing(conn, account.text(), quorvane_storage::Bytes(key.begin(), key.end())));
    return gone > 0 ? Dismissed::Removed : Dismissed::NoneShowing;
}

DriveResult<RecoveryCodeTest> test_recovery_code(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                 const relay::SyncRelay& relay, const AccountId& account,
                                                 const AccountKey& account_key, const DeviceKey& device_key,
                                                 std::string_view code_text) {
    auto session = QV_TRY(admitted_for(conn, *engine.session(), account));
    auto code = crypto::recovery::RecoveryCode::parse(code_text);
    // Text that does not parse is answered without asking the relay.
    if (!code) return RecoveryCodeTest::Typo;
    const DeviceId& device = engine.clock().device();
    return fence::fenced(relay, engine.session(), session,
                         [&](const fence::FencedRelay& fenced) -> DriveResult<RecoveryCodeTest> {
                             auto fetched = QV_TRY(fenced.fetch_keyset());
                             if (!fetched) return RecoveryCodeTest::NoKeyset;
                             auto keyset = QV_TRY(Keyset::decode(fetched->body));
                             {
                                 // This device's own wrap must open to the account key first.
                                 // Otherwise a keyset with a different key would make a good code
                                 // look wrong.
                                 const auto mine = keyset.open_with_device(device, device_key);
                                 if (!mine || !(*mine == account_key))
                                     return fail(DriveError(
                                         SyncError(SyncError::NotBackupAccount{BackupRefusal::KeyMismatch})));
                             }
                             const auto opened = keyset.open_with_recovery(account, *code);
                             // Opening is not enough: the code works only if it yields the same
                             // account key that this device holds.
                             return opened && *opened == account_key ? RecoveryCodeTest::Works
                                                                     : RecoveryCodeTest::DoesNotOpen;
                         });
}

}  // namespace quorvane_sync::backup::notices
