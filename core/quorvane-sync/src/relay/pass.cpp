#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "pass_steps.hpp"
#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/write.hpp"
#include "backup/pass_writes.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/backup/events.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/relay/adoption.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/pushed.hpp"
#include "store/read_ops.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;
using Kind = RelayError::Kind;

PassNote note_of(bool over_quota, std::optional<std::int64_t> ahead_ms) {
    if (over_quota) return PassNote{PassNote::Kind::OverQuota, 0};
    if (ahead_ms && *ahead_ms > 0) return PassNote{PassNote::Kind::ClockAhead, static_cast<std::uint64_t>(*ahead_ms)};
    return PassNote{};
}

std::optional<std::int64_t> skew_of(const engine::Applied& applied) {
    if (!applied.clock_ahead_ms) return std::nullopt;
    return static_cast<std::int64_t>(*applied.clock_ahead_ms);
}

bool refused_as(const DriveError& error, Kind kind) {
    const auto* failure = error.get_if<DriveError::Relay>();
    return failure && failure->error.kind == kind;
}

// Adds one page's effects to what the pages before it did.
void add_page(std::optional<engine::Applied>& total, engine::Applied page) {
    if (!total) {
        total = std::move(page);
        return;
    }
    if (page.clock_ahead_ms) total->clock_ahead_ms = std::max(total->clock_ahead_ms.value_or(0), *page.clock_ahead_ms);
    total->copies.insert(total->copies.end(), page.copies.begin(), page.copies.end());
    total->notes.insert(total->notes.end(), page.notes.begin(), page.notes.end());
    total->queued.insert(total->queued.end(), page.queued.begin(), page.queued.end());
    total->applied += page.applied;
    total->records += page.records;
    total->forgotten += page.forgotten;
}

struct PulledBack {
    std::optional<engine::Applied> applied;
    std::uint64_t pulled = 0;
};

// Dealing with one pass: the device it speaks as, whether it registered, and
// what it adopted.
class PassRun {
public:
    PassRun(const PassContext& context, quorvane_storage::Connection& conn, RelayDeviceId device,
         const PassOptions& options)
        : p_(context), conn_(conn), device_(std::move(device)), options_(options) {}

    DriveResult<SyncOutcome> run();

private:
    // Empty to go on with the pass, or the outcome it ends with.
    using Ended = std::optional<SyncOutcome>;

    DriveResult<void> register_when_no_handle_is_stored();
    DriveResult<std::string> cursor_as_stored();
    DriveResult<Ended> start_from_the_snapshot();
    DriveResult<Ended> check_the_op_at_the_cursor(const std::string& token);
    DriveResult<Ended> push();
    DriveResult<SyncOutcome> pull_back_after_the_adoption();
    DriveResult<std::variant<PullResponse, SyncOutcome>> pull_one_page_after(const Cursor& cursor);
    DriveResult<Ended> judge_what_came_back_before_pushing(const std::string& token);
    DriveResult<Ended> judge_the_log_end(const Cursor& from, const PullResponse& page_read, std::span<const Op> ops);
    DriveResult<bool> lost_acknowledged(const PullResponse& page_read, std::span<const Op> ops,
                                        std::uint64_t acknowledged);
    DriveResult<store::pushed::SentAgain> send_lost_pushes_again(std::uint64_t end);
    DriveResult<std::vector<Op>> open_unread_elsewhere(std::uint64_t from, const PullResponse& page_read);
    DriveResult<engine::Applied> apply_page(std::uint64_t from, const PullResponse& page_read, std::span<const Op> ops);
    DriveResult<SyncOutcome> outcome_of_the_page(const PullResponse& page_read, engine::Applied applied);
    DriveResult<void> merge_same_names_and_push_them(SyncOutcome& out, engine::Applied& applied);

    std::uint32_t page() const { return options_.page; }
    // The cursor moves with the page when nothing waits to be pushed, or when
    // what waits cannot go out yet: refused for a full quota or otherwise
    // left waiting by the relay, or held behind pushes not yet seen back (the
    // outbox keeps its order either way).
    bool cursor_moves() const { return drained_.waiting == 0 || pushes_wait() || push_held_; }
    bool pushes_wait() const { return drained_.over_quota || drained_.refused.has_value(); }
    PassNote skew_note(bool over_quota) const { return note_of(over_quota, p_.engine.last_clock_skew()); }

    DriveResult<SyncOutcome> come_back(std::uint64_t pushed, std::optional<engine::Bootstrapped> adoption);
    DriveResult<std::optional<engine::Bootstrapped>> register_again_and_adopt();
    DriveResult<PulledBack> pull_back_own_deletes();
    std::optional<engine::SnapshotMark> sealed_head(std::uint64_t generation, const Cursor& page_cursor) const;
    // The pass after the main pull met CursorGone.
    DriveResult<SyncOutcome> after_cut_log(const Drained& drained);
    SyncOutcome unmoved(const Drained& drained, std::optional<engine::Bootstrapped> adoption) const {
        SyncOutcome out;
        out.advanced = adoption.has_value();
        out.adopted = std::move(adoption);
        out.note = skew_note(drained.over_quota);
        out.pushed = drained.pushed;
        out.waiting = drained.waiting;
        out.over_quota = drained.over_quota;
        out.push_refused = drained.refused;
        out.more = true;
        return out;
    }

    const PassContext& p_;
    quorvane_storage::Connection& conn_;
    RelayDeviceId device_;
    const PassOptions& options_;
    bool registered_ = false;
    // Ops pushed earlier have not come back, and the log's end is too far to
    // judge whether the relay kept them: nothing newer goes out before they
    // are judged, lest it reach the others ahead of the ops it was made on.
    bool push_held_ = false;
    std::optional<engine::Bootstrapped> adopted_;
    // What the push sent, counted on by the push after a same-name merge.
    std::uint64_t pushed_ = 0;
    Drained drained_;
};

DriveResult<SyncOutcome> PassRun::come_back(std::uint64_t pushed, std::optional<engine::Bootstrapped> adoption) {
    auto left = QV_TRY(store::outbox::len(conn_));
    SyncOutcome out;
    out.advanced = adoption.has_value();
    out.adopted = std::move(adoption);
    out.note = skew_note(false);
    out.pushed = pushed;
    out.waiting = left;
    out.push_refused = drained_.refused;
    out.more = true;
    return out;
}

DriveResult<std::optional<engine::Bootstrapped>> PassRun::register_again_and_adopt() {
    device_ = QV_TRY(register_again(p_, conn_, options_.label));
    registered_ = true;
    const auto adoption = QV_TRY(adopt_snapshot_if_any(p_.engine, conn_, p_.relay, p_.key, p_.now, page()));
    if (const auto* adopted = adoption.get_if<Adoption::Adopted>()) {
        return std::optional<engine::Bootstrapped>{adopted->bootstrapped};
    }
    return std::optional<engine::Bootstrapped>{};
}

DriveResult<PulledBack> PassRun::pull_back_own_deletes() {
    PulledBack back;
    for (;;) {
        auto merged = QV_TRY(merged_to(conn_));
        auto head = QV_TRY(store::cursor::pushed_delete_head(conn_));
        auto left = QV_TRY(store::outbox::len(conn_));
        if (merged.position >= head || left > 0) return back;

        auto served = p_.relay.pull(PullRequest{device_, std::nullopt, merged, page()});
        if (!served) {
            const auto kind = served.error().kind;
            if (kind == Kind::UnknownDevice || kind == Kind::CursorGone) return back;
            return fail(std::move(served).error());
        }
        if (served->cursor.position <= merged.position) return back;
        QV_TRY_VOID(check_served_page(merged.position, *served));
        const auto ops = QV_TRY(open_unread_elsewhere(merged.position, *served));
        // A note saved while the page was on the wire waits to be pushed:
        // the page is read again after it.
        if (QV_TRY(store::outbox::len(conn_)) > 0) return back;
        auto applied = QV_TRY(p_.engine.apply_reaching(conn_, p_.now, ops, served->cursor.to_token(), std::nullopt,
                                                       engine::PageRead{merged.position, false}));
        p_.engine.set_last_clock_skew(skew_of(applied));
        if (!served->ops.empty()) {
            QV_TRY_VOID(store::cursor::set_cursor_op(
                conn_, store::cursor::CursorOp{served->cursor.position, served->ops.back().idem}));
        }
        back.pulled += served->ops.size();
        add_page(back.applied, std::move(applied));
    }
}

std::optional<engine::SnapshotMark> PassRun::sealed_head(std::uint64_t generation, const Cursor& page_cursor) const {
    if (page_cursor.generation <= generation) return std::nullopt;
    auto framed = p_.relay.fetch_snapshot_manifest();
    if (!framed || !*framed) return std::nullopt;
    auto opened = open_manifest(p_.key, **framed);
    if (!opened) return std::nullopt;
    const auto& manifest = opened->manifest;
    if (manifest.generation > generation && manifest.watermark <= page_cursor.position) {
        return engine::SnapshotMark{manifest.generation, manifest.watermark};
    }
    return std::nullopt;
}

DriveResult<SyncOutcome> PassRun::after_cut_log(const Drained& drained) {
    const auto outcome = QV_TRY(bootstrap(p_.engine, conn_, p_.relay, p_.key, p_.now, page()));
    if (outcome.adopted) return unmoved(drained, outcome.adopted);
    if (outcome.reason == Kind::UnknownDevice && !registered_) {
        auto adoption = QV_TRY(register_again_and_adopt());
        return unmoved(drained, std::move(adoption));
    }
    return unmoved(drained, std::nullopt);
}

// The phases of a pass, in the order `run` takes them. A phase answering
// an outcome ends the pass with it; an empty answer goes on to the next.
DriveResult<SyncOutcome> PassRun::run() {
    QV_TRY_VOID(register_when_no_handle_is_stored());
    // The notebook's binding against the admitted session.
    QV_TRY_VOID(backup::bound(conn_, p_.session));
    const std::string token = QV_TRY(cursor_as_stored());
    if (token.empty()) {
        if (auto ended = QV_TRY(start_from_the_snapshot())) return std::move(*ended);
    }
    if (auto ended = QV_TRY(check_the_op_at_the_cursor(token))) return std::move(*ended);
    if (auto ended = QV_TRY(judge_what_came_back_before_pushing(token))) return std::move(*ended);
    if (auto ended = QV_TRY(push())) return std::move(*ended);
    if (adopted_) return pull_back_after_the_adoption();

    const auto cursor = Cursor::parse(token);
    if (!cursor) return fail(DriveError(SyncError::corrupt("sync_state.cursor is not a relay cursor")));
    auto served = QV_TRY(pull_one_page_after(*cursor));
    if (auto* ended = std::get_if<SyncOutcome>(&served)) return std::move(*ended);
    const PullResponse& page_read = std::get<PullResponse>(served);
    // A page behind the asked cursor, or more promised with nothing read, is
    // refused before anything of it is applied.
    QV_TRY_VOID(check_served_page(cursor->position, page_read));
    const auto ops = QV_TRY(open_unread_elsewhere(cursor->position, page_read));
    if (!page_read.has_more) {
        if (auto ended = QV_TRY(judge_the_log_end(*cursor, page_read, ops))) return std::move(*ended);
    }
    auto applied = QV_TRY(apply_page(cursor->position, page_read, ops));
    return outcome_of_the_page(page_read, std::move(applied));
}

DriveResult<void> PassRun::register_when_no_handle_is_stored() {
    auto row = QV_TRY(store::cursor::load(conn_));
    const bool has_device = row && row->relay_device.has_value();
    if (!has_device && options_.label) {
        device_ = QV_TRY(register_as(p_, conn_, *options_.label, false));
        registered_ = true;
    }
    return {};
}

DriveResult<std::string> PassRun::cursor_as_stored() {
    auto row = QV_TRY(store::cursor::load(conn_));
    if (!row) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
    return std::move(row->cursor);
}

// A device that never read the log starts from the snapshot, if any.
DriveResult<PassRun::Ended> PassRun::start_from_the_snapshot() {
    const auto adoption = QV_TRY(adopt_snapshot_if_any(p_.engine, conn_, p_.relay, p_.key, p_.now, page()));
    if (const auto* adopted = adoption.get_if<Adoption::Adopted>()) {
        adopted_ = adopted->bootstrapped;
    } else if (adoption.is<Adoption::LogMoved>()) {
        return Ended(QV_TRY(come_back(0, std::nullopt)));
    } else if (adoption.is<Adoption::DeviceLost>()) {
        if (registered_) return Ended(QV_TRY(come_back(0, std::nullopt)));
        auto again = QV_TRY(register_again_and_adopt());
        return Ended(QV_TRY(come_back(0, std::move(again))));
    }
    return Ended{};
}

// The relay still holds the op this device read at its cursor.
DriveResult<PassRun::Ended> PassRun::check_the_op_at_the_cursor(const std::string& token) {
    const auto parsed = Cursor::parse(token);
    if (!parsed) return Ended{};
    auto checked = QV_TRY(check_cursor_op(conn_, p_.relay, device_, parsed->generation, parsed->position, true));
    if (checked.is<CursorCheck::Lost>() && !registered_) {
        device_ = QV_TRY(register_again(p_, conn_, options_.label));
        registered_ = true;
        checked = QV_TRY(check_cursor_op(conn_, p_.relay, device_, parsed->generation, parsed->position, true));
    }
    if (const auto* behind = checked.get_if<CursorCheck::Behind>()) {
        return fail(marked_relay_behind(conn_, behind->text));
    }
    if (checked.is<CursorCheck::Lost>()) return Ended(QV_TRY(come_back(0, adopted_)));
    return Ended{};
}

// Ops pushed earlier that have not come back (a pass stopped after its push,
// or a start after a kill) are judged before anything newer is pushed: ops
// the relay lost go out again ahead of the edits made since, which are made
// on top of them. Only a log end near the cursor is read for it; with more
// to read, or any refusal, the pass goes on as it would.
DriveResult<PassRun::Ended> PassRun::judge_what_came_back_before_pushing(const std::string& token) {
    constexpr std::uint32_t kNearEnd = 64;
    const auto cursor = Cursor::parse(token);
    if (!cursor || !QV_TRY(store::pushed::any(conn_))) return Ended{};
    auto served = p_.relay.pull(PullRequest{device_, std::nullopt, *cursor, std::min(page(), kNearEnd)});
    if (!served || !check_served_page(cursor->position, *served)) return Ended{};
    if (served->has_more) {
        push_held_ = true;
        return Ended{};
    }
    auto ops = open_unread_elsewhere(cursor->position, *served);
    if (!ops) return Ended{};
    return judge_the_log_end(*cursor, *served, *ops);
}

// The push: drains the outbox into `drained_`, adopting the account again
// when the relay cut the log and registering again when it lost the device.
DriveResult<PassRun::Ended> PassRun::push() {
    if (push_held_) {
        drained_ = Drained{pushed_, QV_TRY(store::outbox::len(conn_)), false, std::nullopt};
        return Ended{};
    }
    for (;;) {
        auto done = steps::drain_counting(p_, conn_, device_, options_.batch, pushed_);
        if (done) {
            drained_ = *done;
            return Ended{};
        }
        const DriveError failure = std::move(done).error();
        if (refused_as(failure, Kind::CursorGone)) {
            if (adopted_) return Ended(QV_TRY(come_back(pushed_, adopted_)));
            const auto outcome = QV_TRY(bootstrap(p_.engine, conn_, p_.relay, p_.key, p_.now, page()));
            if (!outcome.adopted) return Ended(QV_TRY(come_back(pushed_, std::nullopt)));
            adopted_ = outcome.adopted;
            continue;
        }
        if (refused_as(failure, Kind::UnknownDevice)) {
            if (registered_) return Ended(QV_TRY(come_back(pushed_, adopted_)));
            if (!options_.label) {
                QV_TRY_VOID(forget_relay_device(conn_));
                return fail(DriveError(RelayError::of(Kind::UnknownDevice)));
            }
            device_ = QV_TRY(register_as(p_, conn_, *options_.label, true));
            registered_ = true;
            continue;
        }
        return fail(failure);
    }
}

// After an adoption: pull back what this device deleted, then stop.
DriveResult<SyncOutcome> PassRun::pull_back_after_the_adoption() {
    PulledBack back;
    if (drained_.waiting == 0) back = QV_TRY(pull_back_own_deletes());
    SyncOutcome out = unmoved(drained_, adopted_);
    out.applied = std::move(back.applied);
    out.pulled = back.pulled;
    out.advanced = true;
    return out;
}

// One page after the stored cursor, registering again once if the relay
// lost this device.
DriveResult<std::variant<PullResponse, SyncOutcome>> PassRun::pull_one_page_after(const Cursor& cursor) {
    auto served = p_.relay.pull(PullRequest{device_, options_.wait, cursor, page()});
    if (!served && served.error().kind == Kind::UnknownDevice) {
        if (registered_) return unmoved(drained_, std::nullopt);
        device_ = QV_TRY(register_again(p_, conn_, options_.label));
        registered_ = true;
        served = p_.relay.pull(PullRequest{device_, options_.wait, cursor, page()});
        if (!served && served.error().kind == Kind::UnknownDevice) return unmoved(drained_, std::nullopt);
    }
    if (!served && served.error().kind == Kind::CursorGone) return QV_TRY(after_cut_log(drained_));
    return QV_TRY(std::move(served));
}

// A head that is no non-negative integer counts as 0, as the delete head's
// always has at the end of the log.
quorvane_support::Result<std::uint64_t, SyncError> head_or_none(quorvane_support::Result<std::uint64_t, SyncError> stored) {
    if (stored || !stored.error().is<SyncError::Corrupt>()) return stored;
    return std::uint64_t{0};
}

// Whether a last page shows the relay lost what it acknowledged: the log
// ends below a position a push from here was answered with, or was read past
// an op kept since its push that never came back (its place taken by
// others' ops since).
DriveResult<bool> PassRun::lost_acknowledged(const PullResponse& page_read, std::span<const Op> ops,
                                             std::uint64_t acknowledged) {
    if (page_read.cursor.position < acknowledged) return true;
    return QV_TRY(store::pushed::missing_through(conn_, ops, page_read.cursor.position));
}

// The relay lost what it acknowledged. The page is read again before
// anything is judged; then the ops this device kept since their push are
// queued again ahead of the outbox, for the next pass to send. With none
// kept, nothing can mend it from here and the notebook is marked as ahead
// of the relay.
DriveResult<PassRun::Ended> PassRun::judge_the_log_end(const Cursor& from, const PullResponse& page_read,
                                                       std::span<const Op> ops) {
    const std::uint64_t delete_head = QV_TRY(head_or_none(store::cursor::pushed_delete_head(conn_)));
    const std::uint64_t pushed_head = QV_TRY(head_or_none(store::pushed::head(conn_)));
    const std::uint64_t acknowledged = std::max(delete_head, pushed_head);
    if (!QV_TRY(lost_acknowledged(page_read, ops, acknowledged))) return Ended{};

    auto again = p_.relay.pull(PullRequest{device_, std::nullopt, from, page()});
    if (!again) return fail(DriveError(std::move(again).error()));
    QV_TRY_VOID(check_served_page(from.position, *again));
    // The second read holds what was acknowledged: the first was not the
    // log's end. The next pass reads it whole.
    if (again->has_more) return Ended(QV_TRY(come_back(pushed_, adopted_)));
    const auto again_ops = QV_TRY(open_ops(p_.key, again->ops));
    if (!QV_TRY(lost_acknowledged(*again, again_ops, acknowledged))) return Ended(QV_TRY(come_back(pushed_, adopted_)));

    const std::uint64_t lost_end = again->cursor.position;
    const auto sent = QV_TRY(send_lost_pushes_again(lost_end));
    if (sent.queued > 0) return Ended(QV_TRY(come_back(pushed_, adopted_)));
    // Sent again as often as a lost push is and never read back: the relay
    // is not seen to hold them, and this device says so rather than let
    // them go.
    if (sent.spent > 0) {
        return fail(marked_relay_behind(conn_, "its log still lacks " + std::to_string(sent.spent) +
                                                   " ops this device pushed, sent again " +
                                                   std::to_string(store::pushed::kMostSentAgain) + " times"));
    }
    if (lost_end >= acknowledged) return Ended{};
    if (lost_end < delete_head) {
        return fail(marked_relay_behind(conn_, "its log ends at " + std::to_string(lost_end) + ", below the " +
                                                   std::to_string(delete_head) +
                                                   " it answered a delete this device pushed with"));
    }
    return fail(marked_relay_behind(conn_, "its log ends at " + std::to_string(lost_end) + ", below the " +
                                               std::to_string(pushed_head) +
                                               " it answered a push this device made with"));
}

// In one write: every op kept since its push goes back into the outbox
// ahead of what waits there, and the heads fall to where the log ends (each
// rises again as the ops are accepted again). Answers how many were kept.
DriveResult<store::pushed::SentAgain> PassRun::send_lost_pushes_again(std::uint64_t end) {
    return QV_TRY(quorvane_storage::write(conn_, [&](quorvane_storage::Connection& inside) -> quorvane_support::Result<store::pushed::SentAgain, SyncError> {
        const auto kept = QV_TRY(store::pushed::send_again(inside, p_.now));
        if (kept.queued == 0) return kept;
        QV_TRY_VOID(store::pushed::set_head(inside, end));
        QV_TRY_VOID(store::cursor::clear_pushed_delete_head(inside));
        return kept;
    }));
}

// The page's ops opened, refused whole when one of them was read before at
// another position: the relay serves it in another op's place.
DriveResult<std::vector<Op>> PassRun::open_unread_elsewhere(std::uint64_t from, const PullResponse& page_read) {
    auto ops = QV_TRY(open_ops(p_.key, page_read.ops));
    const auto elsewhere = QV_TRY(store::read_ops::first_read_elsewhere(conn_, ops, from));
    if (elsewhere) {
        return fail(DriveError(RelayError::malformed(
            "the relay's page after " + std::to_string(from) + " serves at " + std::to_string(elsewhere->served_at) +
            " the op it served at " + std::to_string(elsewhere->read_at))));
    }
    return ops;
}

// Applied; the cursor moves only with nothing left to push, or
// with the push refused for a full quota (the outbox then waits in its order
// while this device reads on to the head).
DriveResult<engine::Applied> PassRun::apply_page(std::uint64_t from, const PullResponse& page_read,
                                                 std::span<const Op> ops) {
    // The relay was asked with the writer lent: a note saved meanwhile left
    // an op the drain never saw, and it holds the cursor where it is.
    drained_.waiting = std::max(drained_.waiting, QV_TRY(store::outbox::len(conn_)));
    std::optional<std::string> page_token;
    std::optional<engine::SnapshotMark> mark;
    if (cursor_moves()) {
        page_token = page_read.cursor.to_token();
        if (!page_read.has_more) {
            auto row = QV_TRY(store::cursor::load(conn_));
            if (!row) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
            mark = sealed_head(static_cast<std::uint64_t>(std::max<std::int64_t>(row->generation, 0)),
                               page_read.cursor);
        }
    }
    auto applied = QV_TRY(p_.engine.apply_reaching(
        conn_, p_.now, ops, page_token ? std::optional<std::string_view>(*page_token) : std::nullopt, mark,
        engine::PageRead{from, pushes_wait() || push_held_}));
    // A page that holds no op says nothing about other clocks: what the last
    // ops read said stands, and the pass's note repeats it.
    if (!ops.empty()) p_.engine.set_last_clock_skew(skew_of(applied));
    return applied;
}

DriveResult<SyncOutcome> PassRun::outcome_of_the_page(const PullResponse& page_read, engine::Applied applied) {
    SyncOutcome out;
    out.pushed = drained_.pushed;
    out.waiting = drained_.waiting;
    out.over_quota = drained_.over_quota;
    out.push_refused = drained_.refused;
    out.pulled = page_read.ops.size();
    // Ops still waiting: the same page is read again once they are out.
    if (!cursor_moves()) {
        out.note = skew_note(out.over_quota);
        out.applied = std::move(applied);
        out.more = true;
        return out;
    }
    // The op read at the new cursor, for the next pass's check. Like the page
    // it follows, its commit leaves the log's sync to later: lost to a power
    // cut it is as if the pass had stopped between the two commits, and the
    // next pass's check reads past a cursor op stored for another position.
    if (!page_read.ops.empty()) {
        const auto lazy = QV_TRY(quorvane_storage::DeferredLogSync::open(conn_));
        QV_TRY_VOID(store::cursor::set_cursor_op(
            conn_, store::cursor::CursorOp{page_read.cursor.position, page_read.ops.back().idem}));
    }
    out.advanced = true;
    // More follows: the next pass reads on.
    if (page_read.has_more) {
        out.note = skew_note(out.over_quota);
        out.applied = std::move(applied);
        out.more = true;
        return out;
    }
    // The log read to its end: a join under way now holds the account.
    if (QV_TRY(store::cursor::joining(conn_))) QV_TRY_VOID(store::cursor::set_joining(conn_, false));
    QV_TRY_VOID(merge_same_names_and_push_them(out, applied));
    out.note = skew_note(out.over_quota);
    out.applied = std::move(applied);
    // Ops left waiting for room at the relay are work for a later pass.
    if (out.waiting > 0) out.more = true;
    return out;
}

// Caught up: categories that came to share a name are merged, and what that
// queued is pushed.
DriveResult<void> PassRun::merge_same_names_and_push_them(SyncOutcome& out, engine::Applied& applied) {
    auto same = QV_TRY(p_.engine.merge_same_names(conn_, p_.now));
    const std::uint64_t merged = same.notes_moved + same.categories_written + same.categories_removed;
    if (merged == 0) return {};
    applied.records += merged;
    auto again = steps::drain_counting(p_, conn_, device_, options_.batch, pushed_);
    if (again) {
        out.pushed = again->pushed;
        out.waiting = again->waiting;
        out.over_quota = again->over_quota;
        if (again->refused) out.push_refused = again->refused;
    } else if (again.error().is<DriveError::Relay>()) {
        auto left = QV_TRY(store::outbox::len(conn_));
        out.pushed = pushed_;
        out.waiting = left;
        out.over_quota = false;
        out.more = true;
    } else {
        return fail(std::move(again).error());
    }
    return {};
}

}  // namespace

DriveResult<SyncOutcome> cycle(const PassContext& pass, quorvane_storage::Connection& conn,
                               const RelayDeviceId& device, const PassOptions& options) {
    return PassRun(pass, conn, device, options).run();
}

DriveResult<SyncOutcome> sync_once(engine::Engine& engine, quorvane_storage::Connection& conn,
                                   const SyncRelay& relay, const AccountKey& key, const RelayDeviceId& device,
                                   quorvane_storage::domain::Timestamp now, const PassOptions& options) {
    const backup::Session session = QV_TRY(backup::guard(conn, *engine.session()));
    auto outcome = backup::fence::fenced(relay, engine.session(), session, [&](const backup::fence::FencedRelay& fenced) {
        const PassContext pass{engine, fenced, key, session, now};
        auto cycled = cycle(pass, conn, device, options);
        // One owed account event per successful pass; its outcome is the
        // notices' own and never the pass's.
        if (cycled && session.state == backup::Session::State::SignedIn && session.account) {
            const auto at_ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
            backup::notices::post_one(engine, conn, fenced, *session.account, at_ms);
        }
        return cycled;
    });
    if (!outcome) return outcome;
    if (session.state == backup::Session::State::SignedIn) {
        // A failure here leaves the binding's note as it was; the pass stands.
        // Its commit leaves the log's sync to later too: a power cut can only
        // take the note back to an earlier time than the pass, never past it.
        const auto lazy = quorvane_storage::DeferredLogSync::open(conn);
        (void)quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) {
            return backup::pass_writes::stamp_backed_up_in(inside, now, session);
        });
    }
    return outcome;
}

DriveResult<Driven> drive_until_caught_up(engine::Engine& engine, quorvane_storage::Connection& conn,
                                          const SyncRelay& relay, const AccountKey& key,
                                          quorvane_storage::domain::Timestamp now, const PassOptions& options,
                                          std::uint32_t max_passes,
                                          const std::function<void()>& between_passes) {
    Driven driven;
    for (std::uint32_t pass = 1;; ++pass) {
        if (pass > 1 && between_passes) between_passes();
        auto stored = QV_TRY(this_device(conn));
        if (!stored && !options.label) return fail(DriveError(RelayError::of(Kind::UnknownDevice)));
        const RelayDeviceId device = stored.value_or(RelayDeviceId{});
        auto outcome = sync_once(engine, conn, relay, key, device, now, options);
        if (!outcome) return fail(std::move(outcome).error());
        driven.passes = pass;
        if (outcome->adopted) driven.adopted = outcome->adopted;
        // Driven passes follow one another at once: a push the relay
        // refused ends them with its refusal, for the caller to try later.
        if (outcome->push_refused) return fail(DriveError(*outcome->push_refused));
        driven.last = std::move(outcome).value();
        if (!driven.last.more && driven.last.waiting == 0) {
            driven.caught_up = true;
            return driven;
        }
        if (pass >= max_passes) return driven;
    }
}

}  // namespace quorvane_sync::relay
