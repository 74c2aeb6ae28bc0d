// What replacing this notebook with an account, or merging it into one,
// asks for: the new sync identity, the account it must be bound to, and what
// the relay check, the account read and the catch-up drive need. Everything
// but the seeds is borrowed for the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/seed_record.hpp"

namespace quorvane_sync::backup::merge {

struct Rebind {
    std::string device;                          // the new identity's device id (a retired id is refused)
    std::vector<migrate::SettingSeed> settings;  // offered only to an empty account
    AccountId account;                           // the account the signed-in user must be
    const relay::SyncRelay& relay;               // reached through the session fence
    const AccountKey& account_key;
    DeviceId keyset_device;                      // this device in the account's keyset
    const DeviceKey& device_key;
    relay::PassOptions options;                  // of every pass of the catch-up drive (its label registers)
    std::uint32_t read_page = 512;               // the page of the account read of a merge back
    std::uint32_t drive_passes = 16;             // the most passes the catch-up drive runs
};

}  // namespace quorvane_sync::backup::merge
