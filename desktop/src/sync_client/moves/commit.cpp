#include <utility>
#include <vector>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/moves/door.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client::moves {

namespace {

using quorvane_sync::relay::DriveError;
namespace migrate = quorvane_sync::migrate;

void warn_commit(diag::Word event, std::string text) {
    diag::warn("sync", event, {{"error", diag::Value::error(std::move(text))}});
}

}  // namespace

Committed Door::commit(const Keys& keys, const quorvane_sync::relay::SyncRelay& relay,
                       const std::function<void()>& replaced) {
    if (stopped()) return Stop::word(outcome::kStopped);
    if (!ticket.still_good(notebook, account_state)) return Stop::word(outcome::kGone);
    auto hold = notebook.hold_join(ticket.door);
    if (!hold) return Stop::word(outcome::kGone);

    const auto installed = installed_id(notebook);
    if (!installed) return Stop::unexpected();
    const bool replacing = replaces(kind);
    const auto device = quorvane_sync::DeviceId::parse(keys.device);
    if (!device) return Stop::unexpected();

    // What the mark records: the identity before, the account and relay row
    // the notebook leaves.
    sync::move_marks::Moving mark;
    mark.before = *installed;
    mark.replaces = replacing;
    auto binding = notebook.with_reader([](state::Connection& conn) { return quorvane_sync::backup::load(conn); });
    if (binding && *binding) mark.left_account = (*binding)->account.text();
    else if (kind == MoveKind::MergeBack) mark.left_account = account.text();
    auto cursor = notebook.with_reader([](state::Connection& conn) { return quorvane_sync::store::cursor::load(conn); });
    if (cursor && *cursor && (*cursor)->relay_device) mark.left_row = (*cursor)->relay_device;

    const auto now = dto::host_now();
    if (!now) return Stop::unexpected();
    const auto stash = sync::join_stash::JoinStash::beside(notebook.path());
    sync::join_stash::Rows rows;
    if (!replacing) {
        auto loaded = stash.load();
        if (!loaded) return Stop::unexpected();
        if (*loaded) rows = std::move(**loaded);
    }
    if (auto aside = stash.set_aside(*installed); !aside) return Stop::unexpected();
    (void)quorvane_support::faults::point("move.stash_set_aside");
    const auto bring_back = [&] {
        if (auto back = stash.recover_aside(*installed); !back)
            warn_commit("stash_set_aside_stays_for_now", "the join stash: " + back.error().message());
    };
    if (auto marked = sync::move_marks::start_moving(notebook.path(), mark); !marked) {
        bring_back();
        return Stop::unexpected();
    }
    (void)quorvane_support::faults::point("move.marked");

    const std::string label = sync.neighbours()->device_label();
    if (kind == MoveKind::MergeBack) sync.hooks().settings_enrolled();
    quorvane_sync::relay::PassOptions options;
    options.label = label;
    const quorvane_sync::backup::merge::Rebind rebind{
        keys.device, replacing ? std::vector<migrate::SettingSeed>{} : sync.hooks().settings_seed(),
        account, relay, keys.account_key, *device, keys.device_key, options};

    std::optional<Rebound> rebound;
    std::optional<DriveError> refused;
    if (replacing) {
        auto done = notebook.replace_with_account(rebind, *now, kind == MoveKind::NoNotesTurnOn);
        if (done) rebound = Rebound::of(*done);
        else refused = std::move(done).error();
    } else {
        auto done = notebook.merge_into_account(rebind, rows, *now);
        if (done) rebound = Rebound::of(*done);
        else refused = std::move(done).error();
    }
    if (!rebound) {
        bring_back();
        sync::move_marks::stop_moving(notebook.path());
        return std::move(*refused);
    }
    (void)quorvane_support::faults::point("move.switched");

    finish_commit(account_state, notebook, mark, rebound->retired, replaced);
    if (auto filed = file_retired(account_state, std::nullopt); !filed)
        warn_commit("left_id_isnt_filed_yet", filed.error().display());
    (void)quorvane_support::faults::point("move.retired_filed");
    return std::move(*rebound);
}

}  // namespace quorvane::sync_client::moves
