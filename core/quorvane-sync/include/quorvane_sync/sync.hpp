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
// Groups. This header brings in every public header of the library; a
// host file that needs one group includes that group's header alone. They
// stand in tiers, lowest first, and each folder includes only its own tier
// and those below (the build's include check holds it):
//   the document's values (this header): ops, stamps and registers (op.hpp,
//     hlc.hpp, registers.hpp), documents, states and their merge (doc.hpp,
//     state.hpp, merge.hpp, conflict.hpp), snapshots and seeds
//     (snapshot.hpp, snapshot_spool.hpp, seed_record.hpp), identities
//     (identity.hpp), the errors (sync_error.hpp, codec_error.hpp,
//     backup_refusal.hpp) and the primitives of libcrypto
//     (crypto_primitives.hpp);
//   "quorvane_sync/account.hpp": the session cell the host sets and the
//     notebook's binding to an account;
//   "quorvane_sync/crypto.hpp": the sealed formats and their keys;
//   "quorvane_sync/store.hpp": the sync tables of a notebook;
//   "quorvane_sync/wire.hpp": the relay interface, its records and errors,
//     the sealed envelopes and the read position;
//   "quorvane_sync/pairing.hpp": handing the account key to a new device;
//   "quorvane_sync/engine.hpp": the engine and its mutations, the notebook's
//     rows as the projection of the merged records, conflict copies,
//     forgetting and compaction;
//   "quorvane_sync/backup.hpp": admission, the account notices, recovery,
//     removing and starting over (it brings in account.hpp and moves.hpp
//     too);
//   "quorvane_sync/relay.hpp": the sync pass, its drive loop and the
//     snapshot (it brings in wire.hpp too);
//   "quorvane_sync/migrate.hpp" and "quorvane_sync/join.hpp": seeding a
//     notebook's rows as ops, and joining an account that holds data;
//   "quorvane_sync/moves.hpp": merging into and replacing by an account.
// Everything else is private to the library (src/).
#pragma once

#include "quorvane_sync/account.hpp"
#include "quorvane_sync/backup.hpp"
#include "quorvane_sync/backup_refusal.hpp"
#include "quorvane_sync/codec_error.hpp"
#include "quorvane_sync/conflict.hpp"
#include "quorvane_sync/crypto.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/join.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/migrate.hpp"
#include "quorvane_sync/moves.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/pairing.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/relay.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/snapshot.hpp"
#include "quorvane_sync/snapshot_spool.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/store.hpp"
#include "quorvane_sync/sync_error.hpp"
#include "quorvane_sync/wire.hpp"
