// What an account holds alive at the service fake's relay, read as a device
// of the account would: the snapshot, then the log past it, each opened
// with the account key.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"

namespace quorvane::sync_crash {

// The ids of the account's live records; a snapshot or an op that does not
// open with `key` fails the test.
inline std::set<std::string> records_at_relay(quorvane::testing::ServiceFake& service, const std::string& account,
                                              const quorvane_sync::AccountKey& key) {
    std::set<std::string> ids;
    auto& model = service.relay().model();
    auto snapshot = quorvane_sync::relay::download_snapshot(model.account(account), key, 0);
    if (!snapshot) {
        ADD_FAILURE() << "the relay's snapshot does not open with the kept key";
        return ids;
    }
    if (*snapshot)
        for (const auto& [record, meta] : (*snapshot)->state.records)
            if (meta.is_live()) ids.insert(record.id.text());
    for (const auto& entry : model.log(account)) {
        if (*snapshot && entry.position <= (*snapshot)->watermark) continue;
        auto op = quorvane_sync::crypto::envelope::open_op(key, entry.op);
        if (!op) {
            ADD_FAILURE() << "an op at the relay does not open with the kept key";
            continue;
        }
        if (op->is_delete)
            ids.erase(op->record.text());
        else
            ids.insert(op->record.text());
    }
    return ids;
}

}  // namespace quorvane::sync_crash
