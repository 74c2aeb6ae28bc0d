/*
 * Gathers released pairing sessions into groups and settles whether a device that joined meanwhile
 * is the one this device let in. note_release opens a group or extends the undecided one, and
 * account checks tag new joins with its number. When the group is due, a check calls decide, or
 * deciding_check_failed if the relay could not be read. A lone join that fits the sessions loses
 * its notice; otherwise the tagged notices are shown, and mark_decided closes the group.
 */
#include <algorithm>

#include "backup/notice_keys.hpp"
#include "backup/notice_times.hpp"
#include "quorvane_storage/sync/backup_notice_rows.hpp"
#include "quorvane_storage/sync/backup_release_rows.hpp"
#include "quorvane_storage/savepoint.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::notices {

namespace release_sql = quorvane_storage::backup_release_rows;
using crypto::event::AccountEvent;
using crypto::event::EventKind;
using quorvane_support::fail;

namespace {

// An event that names no session never matches.
bool names_session(const Group& group, const std::optional<relay::PairSessionId>& session) {
    return session && std::ranges::find(group.sessions, *session) != group.sessions.end();
}

}  // namespace

SyncResult<std::optional<Group>> undecided_group(quorvane_storage::Connection& conn, std::string_view account) {
    if (!QV_TRY(store::schema::table_exists(conn, "backup_release_group"))) return std::optional<Group>{};
    const auto stored = QV_TRY(release_sql::undecided(conn, account));
    if (!stored) return std::optional<Group>{};
    Group group;
    group.release_group = stored->release_group;
    group.hour_end_ms = stored->hour_end_ms;
    group.failed_checks = stored->failed_checks;
    group.first_failed_ms = stored->first_failed_ms;
    std::optional<std::int64_t> earliest;
    for (const auto& release : QV_TRY(release_sql::releases(conn, account, group.release_group))) {
        group.sessions.push_back(QV_TRY(detail::notice_key_of(release.session)));
        earliest = earliest ? std::min(*earliest, release.released_ms) : release.released_ms;
    }
    // The group starts at its earliest release: 3000 and 1000 give 1000. Without any release the
    // start is worked out as one hour before hour_end_ms. Later code compares the clock with it to
    // notice a step back.
    group.started_ms = earliest.value_or(detail::saturating_add(group.hour_end_ms, -kNoticeHourMs));
    return std::optional<Group>{std::move(group)};
}

SyncResult<std::vector<NoticeKey>> tagged_keys(quorvane_storage::Connection& conn, std::string_view account,
                                               std::int64_t group) {
    std::vector<NoticeKey> out;
    for (const auto& stored : QV_TRY(release_sql::tagged_keys(conn, account, group)))
        out.push_back(QV_TRY(detail::notice_key_of(stored)));
    return out;
}

// Shows the group's rows and, if `watch` is given, marks their wraps as seen in memory; storing
// the watch is left to the caller. The keys are read first, so a malformed one ends the call
// before any row changes.
SyncResult<void> show_tagged(quorvane_storage::Connection& conn, std::string_view account, std::int64_t group,
                             Watch* watch) {
    const auto keys = QV_TRY(tagged_keys(conn, account, group));
    QV_TRY_VOID(release_sql::show_tagged(conn, account, group));
    if (watch) watch->seen_wraps.insert(keys.begin(), keys.end());
    return {};
}

SyncResult<void> mark_decided(quorvane_storage::Connection& conn, std::string_view account, std::int64_t group) {
    QV_TRY_VOID(release_sql::mark_decided(conn, account, group));
    return {};
}

SyncResult<void> decide(quorvane_storage::Connection& conn, std::string_view account, const Group& group,
                        std::span<const AccountEvent> events, Watch& watch) {
    const auto keys = QV_TRY(tagged_keys(conn, account, group.release_group));
    // With several joins there is no telling which one was let in, so all of them are shown; with
    // none there is nothing to remove.
    if (keys.size() == 1) {
        const NoticeKey& only = keys.front();
        // The one new device is the one this device let in when every join
        // event about it names one of the group's sessions and no event
        // naming one of them is about another device.
        const bool about_ours = std::ranges::all_of(events, [&](const AccountEvent& event) {
            // An event about this device that names no session, or one from outside the group,
            // makes the result false.
            return event.key != only || event.kind == EventKind::RecoveryReplaced || names_session(group, event.session);
        });
        const bool sessions_ours = std::ranges::none_of(events, [&](const AccountEvent& event) {
            return names_session(group, event.session) && event.key != only;
        });
        // Take session S and the lone join A. An event for A naming S passes; one for A naming T
        // fails the first test, and one for B naming S fails the second. If no event mentions A or
        // S, both tests hold and A counts as the device let in.
        if (events.empty() || (about_ours && sessions_ours)) {
            QV_TRY_VOID(quorvane_storage::backup_notice_rows::delete_notice(
                conn, account, quorvane_storage::Bytes(only.begin(), only.end())));
            // The row is gone, so without this the next check would take the wrap for a new
            // device.
            watch.seen_wraps.insert(only);
            return mark_decided(conn, account, group.release_group);
        }
    }
    QV_TRY_VOID(show_tagged(conn, account, group.release_group, &watch));
    return mark_decided(conn, account, group.release_group);
}

// Records one more failed attempt to decide the group and, once waiting has gone on long enough,
// shows its joins undecided. Giving up closes the group, so later checks no longer wait for it.
SyncResult<FailedCheck> deciding_check_failed(quorvane_storage::Connection& conn, std::string_view account,
                                       const Group& group, std::int64_t now_ms) {
    const std::int64_t failures = detail::saturating_add(group.failed_checks, 1);
    // The time of the first failure is kept across calls, so the limit runs from there and not
    // from the latest failure.
    const std::int64_t first = group.first_failed_ms.value_or(now_ms);
    QV_TRY_VOID(release_sql::set_failed(conn, account, group.release_group, failures, first));
    // Enough time, enough failures or a clock behind the group's start each suffice. The last
    // matters because after a step back the time limit could be very far off.
    const bool give_up = now_ms >= detail::saturating_add(first, kGiveUpAfterMs) || failures >= kGiveUpAfterChecks ||
                         now_ms < group.started_ms;
    if (!give_up) return FailedCheck::Counted;
    // Works on the stored watch, so a caller with unsaved changes must store them before this call
    // and must not write its own copy afterwards.
    auto seen = QV_TRY(watch(conn, account));
    QV_TRY_VOID(show_tagged(conn, account, group.release_group, seen ? &*seen : nullptr));
    if (seen) QV_TRY_VOID(put_watch(conn, account, *seen));
    QV_TRY_VOID(mark_decided(conn, account, group.release_group));
    return FailedCheck::GaveUp;
}

SyncResult<void> note_release(quorvane_storage::Connection& conn, const AccountId& account,
                              const relay::PairSessionId& session, std::int64_t released_ms) {
    const std::string& id = account.text();
    // One savepoint covers the group and its release, so a failure cannot leave a new group
    // without the session that opened it.
    return quorvane_storage::in_savepoint(conn, "notices_release", [&]() -> SyncResult<void> {
        QV_TRY_VOID(create_per_account(conn));
        const std::int64_t hour_end = detail::saturating_add(released_ms, kNoticeHourMs);
        const auto open = QV_TRY(undecided_group(conn, id));
        std::int64_t number = 0;
        if (open) {
            // Releases made while a group is undecided share its number, and so a single decision.
            number = open->release_group;
        } else {
            number = QV_TRY(release_sql::next_group(conn, id));
            QV_TRY_VOID(release_sql::insert_group(conn, id, number, hour_end));
        }
        // Also runs for a group just inserted, with the same hour end; for an open one it passes
        // on the hour end of this later release.
        QV_TRY_VOID(release_sql::extend_hour(conn, id, number, hour_end));
        QV_TRY_VOID(release_sql::put_release(conn, id, quorvane_storage::Bytes(session.begin(), session.end()),
                                             released_ms, number));
        return {};
    });
}

}  // namespace quorvane_sync::backup::notices
