// The sync library's front door: read this header first. It brings in what
// a host needs to keep one notebook in step with its account's relay.
//
//     namespace qs = quorvane_sync;
//     auto cell = std::make_shared<qs::backup::SessionCell>();   // the host's sign-in sets it
//     cell->set(qs::backup::Session::signed_in(account, provider, email));
//     (void)qs::store::schema::create(conn);                // once, inside a transaction
//     auto engine = qs::engine::Engine::install_with(conn, device_id_text, cell);
//     //   (Engine::resume_with(conn, cell) on a notebook that has an identity)
//     engine->mutate(conn, now, [&](qs::engine::Mutation& m) { return m.save_entry(entry); });
//     qs::relay::PassOptions options;
//     options.label = "desk";                               // this pass may register the device
//     auto driven = qs::relay::drive_until_caught_up(*engine, conn, relay, account_key, now,
//                                                    options, 8);
//     if (!driven) log(driven.error().message());           // a DriveError: local, relay, crypto
//
// Threads. The library starts no thread of its own: every call runs whole on
// the thread that makes it. An engine and the writer connection it works
// through are one notebook's, and are used by one thread at a time; a pass
// opens its own short transactions on that connection, and registering or
// forgetting the relay row refuses to run inside one the caller holds. The
// session cell is the one value shared across threads (behind its own
// lock): the host sets it from its sign-in code, and each pass reads it
// through the fence, which stops the pass's relay calls once the holder
// changes. A relay is lent as const to the fence and the pass's helpers, so
// an implementation keeps whatever it changes behind its own locks.
//
// The other public headers are the types these calls carry and the flows a
// host runs on their own (pairing, joining, the account moves under
// backup/); everything else is private to the library (src/).
#pragma once

#include "quorvane_sync/backup/session.hpp"
#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/key_material.hpp"
#include "quorvane_sync/relay/drive_error.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/sync_relay.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "quorvane_sync/sync_error.hpp"
