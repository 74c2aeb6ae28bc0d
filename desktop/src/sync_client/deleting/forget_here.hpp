// Forgetting an account's synced data on this device, keeping every note:
// the stashed rows are folded back, the notebook's binding to the account is
// forgotten with its sync tables, then the direct-writes marker, the turn-on
// candidates, the account's keychain slots and a retired identity of that
// account in the journal go. Both the deletion of the account and the
// settling of a cut-off run it, each holding the sync state's forget lock.
#pragma once

#include <cstdint>

#include <quorvane_sync/sync.hpp>

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::deleting {

struct ForgetHere {
    enum class Word : std::uint8_t {
        Later,    // nothing done: the session is not known yet; try again later
        Skipped,  // nothing to forget here: the account is the one signed in
        Done,     // the fields below say what was done
    };
    Word word = Word::Later;
    bool forgotten = false;  // the notebook's binding was forgotten
    bool keys_gone = false;  // the account's keychain slots are gone

    static ForgetHere later() { return {Word::Later, false, false}; }
    static ForgetHere skipped() { return {Word::Skipped, false, false}; }
};

// `said`: the person (or a cut-off) asked to forget the account without the
// service confirming a deletion; then nothing is forgotten while that very
// account is signed in, and nothing before a session was named at launch.
// The drive gate is held around the fold, the writer lock with the engine
// slot inside it; the keychain and journal steps run after both are let go.
ForgetHere forget_here(const States& three, const quorvane_sync::AccountId& account, bool said);

}  // namespace quorvane::sync_client::deleting
