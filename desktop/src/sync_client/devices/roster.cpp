/*
 * Builds the settings page's device list and removes other devices, both through a client that
 * exists only while a RelayLender runs one task. Each operation fills its answer inside that task;
 * a relay refusal is turned into a word there, and a client that could not be built is turned into
 * one after lend returns. Listing reads the account key only once the backup has admitted the
 * account. Removing checks this device's own row, then the sign-in, then spends the pass, and only
 * then reaches the relay.
 */
#include "sync_client/devices/roster.hpp"

#include <algorithm>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>

#include "state/notebook_state.hpp"
#include "sync_client/devices/this_row.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::sync_client {

namespace {

using Variant = error::BridgeError::Variant;
using Kind = wire::RelayError::Kind;

// An absent text becomes a JSON null, so the key is still present in the reply.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Everything but the failure keeps its default: no devices, no limit, and names_hidden false even
// though no name was read.
SyncRosterDto empty_roster(std::string_view word) {
    SyncRosterDto roster;
    roster.failure = std::string(word);
    return roster;
}

// Whether the notebook's backup admits the signed-in account: on the reader
// in a read transaction, or on the writer when the reader cannot begin.
bool admitted(state::NotebookState& notebook) {
    return notebook.with_reader([&](state::Connection& conn) {
        return static_cast<bool>(quorvane_sync::backup::guard(conn, *notebook.session()));
    });
}

// None both when nobody is signed in and when the stored user id does not parse, so callers treat
// the two alike.
std::optional<auth::AccountId> signed_in_account(auth::AuthState& auth) {
    const auto user = auth.user_id();
    return user ? auth::AccountId::parse(*user) : std::nullopt;
}

}  // namespace

nlohmann::ordered_json to_json(const SyncDeviceDto& device) {
    nlohmann::ordered_json out;
    out["id"] = device.id;
    out["label"] = text_or_null(device.label);
    out["cursor"] = device.cursor;
    out["lastSeenMs"] = device.last_seen_ms;
    out["thisDevice"] = device.this_device;
    return out;
}

nlohmann::ordered_json to_json(const SyncRosterDto& roster) {
    nlohmann::ordered_json out;
    out["devices"] = nlohmann::ordered_json::array();
    for (const auto& device : roster.devices) out["devices"].push_back(to_json(device));
    out["namesHidden"] = roster.names_hidden;
    out["failure"] = text_or_null(roster.failure);
    out["deviceLimit"] = roster.device_limit ? nlohmann::ordered_json(*roster.device_limit) : nullptr;
    return out;
}

nlohmann::ordered_json to_json(const SyncForgetDto& forget) {
    nlohmann::ordered_json out;
    out["removed"] = forget.removed;
    out["failure"] = text_or_null(forget.failure);
    return out;
}

std::string_view failure_word(const error::BridgeError& error) {
    if (error.is(Variant::SyncGated)) return "signedOut";
    if (error.is(Variant::Offline) || error.is(Variant::SessionNotRenewed)) return "offline";
    return "other";
}

std::string_view failure_word(const wire::RelayError& error) {
    switch (error.kind) {
        case Kind::Unauthorized: return "signedOut";
        case Kind::SyncClosed: return "syncClosed";
        case Kind::RateLimited:
        case Kind::Unavailable:
        case Kind::Transport: return "offline";
        default: return "other";
    }
}

// The work runs before this returns, on a client that is a local here: a task must not keep the
// reference it is given. When no client can be built the work is not run at all.
quorvane_support::Result<void, error::BridgeError> SessionRelay::lend(
    const std::function<void(const wire::SyncRelay&)>& work) const {
    auto client = relay::client_with_margin(*auth_, api_base_, 0);
    if (!client) return quorvane_support::fail(client.error());
    work(*client);
    return {};
}

SyncRosterDto devices(auth::AuthState& auth, state::NotebookState& notebook, const RelayLender& relay,
                      const AccountKeyRead& account_key) {
    SyncRosterDto roster;
    auto lent = relay.lend([&](const wire::SyncRelay& client) {
        auto listed = client.devices();
        if (!listed) {
            roster = empty_roster(failure_word(listed.error()));
            return;
        }
        // The key stays empty when the backup refuses the account, when no account id is at hand
        // or when the key cannot be read. The rows are still listed in each case, with null labels
        // and names_hidden set.
        std::optional<auth::AccountKey> key;
        if (admitted(notebook))
            if (const auto account = signed_in_account(auth)) key = account_key(*account);
        const auto own = this_relay_row(notebook);

        for (const wire::RelayDevice& device : *listed) {
            SyncDeviceDto row{device.id.value, std::nullopt, device.cursor, device.last_seen,
                              own && *own == device.id.value};
            // A label that does not open leaves a null for its own row only; names_hidden then
            // stays false, since it follows the key and not the labels.
            if (key)
                if (auto opened = quorvane_sync::crypto::label::open_device_label(*key, device.label))
                    row.label = std::move(*opened);
            roster.devices.push_back(std::move(row));
        }
        // With last-seen times 50, 10 (this device), 70 and 50 the order becomes 10, 70, 50, 50.
        // The sort must be stable for the two 50s to keep the relay's order.
        std::stable_sort(roster.devices.begin(), roster.devices.end(),
                         [](const SyncDeviceDto& a, const SyncDeviceDto& b) {
                             if (a.this_device != b.this_device) return a.this_device;
                             return a.last_seen_ms > b.last_seen_ms;
                         });
        // A limit of 0 means none and is left out. A failed state request also just leaves the
        // limit out; the devices already read are still answered.
        if (auto limits = client.state(); limits && limits->device_limit != 0) roster.device_limit = limits->device_limit;
        roster.names_hidden = !key.has_value();
    });
    if (!lent) return empty_roster(failure_word(lent.error()));
    return roster;
}

quorvane_support::Result<SyncForgetDto, error::BridgeError> forget_device(auth::AuthState& auth,
                                                                          state::NotebookState& notebook,
                                                                          const RelayLender& relay,
                                                                          const ForgetSync& sync,
                                                                          const std::string& id) {
    // A notebook without a relay row compares unequal to any id and goes on.
    if (this_relay_row(notebook) == id) return SyncForgetDto{false, std::string("other")};
    if (!signed_in_account(auth))
        return quorvane_support::fail(error::BridgeError::sync_gated("sign in to sync"));
    // The pass is spent before the relay is asked, so a removal the relay then refuses needs a new
    // confirmation.
    if (auto spent = cut_off::spend_pass(auth, *sync.passes, id, DeviceAct::Remove); !spent)
        return quorvane_support::fail(spent.error());

    return acted_on_device(relay, sync, [&](const wire::SyncRelay& client) -> wire::RelayResult<bool> {
        auto removed = client.remove_device(wire::RelayDeviceId{id});
        if (!removed) return quorvane_support::fail(removed.error());
        return *removed == wire::Removed::Removed;
    });
}

}  // namespace quorvane::sync_client
