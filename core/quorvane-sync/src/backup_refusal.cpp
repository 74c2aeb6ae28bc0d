/*
 * Turns a BackupRefusal into either a sentence that explains it or its bare enumerator name. The
 * two switches are independent and list the same enumerators, so a new refusal needs a case in
 * both. For KeyMismatch, one gives "the account key does not open this device's wrap" and the
 * other "KeyMismatch".
 */
#include "quorvane_sync/backup_refusal.hpp"

namespace quorvane_sync::backup {

// The result points to a string literal: it stays valid for the whole run and must not be freed.
const char* refusal_text(BackupRefusal refusal) noexcept {
    switch (refusal) {
        case BackupRefusal::OtherAccount:
            return "the signed-in account is not this notebook's backup account";
        case BackupRefusal::SignedOut: return "no account is signed in";
        case BackupRefusal::SessionUnknown: return "the host has not said who is signed in";
        case BackupRefusal::Unproven:
            return "this notebook synced before and its backup account is not recorded";
        case BackupRefusal::KeyMismatch: return "the account key does not open this device's wrap";
        case BackupRefusal::AlreadyThisAccount: return "this notebook already backs up to this account";
        case BackupRefusal::NotFullyBackedUp: return "some notes or changes here are not backed up yet";
        case BackupRefusal::NoBackupAccount:
            return "this notebook has no backup account yet: turn backup on first";
        case BackupRefusal::RelayBehind:
            return "the relay lost changes this notebook holds: merge it back into the account first";
        case BackupRefusal::CarriesDeletions:
            return "this notebook keeps deletions from before it started over that are not backed "
                   "up yet";
    }
    // Reached only by a value outside the listed cases; callers get an empty string, not null.
    // With no default label, compilers can warn when an enumerator has no case.
    return "";
}

// Spelled exactly as the enumerator, so renaming one means changing its string here by hand.
const char* refusal_name(BackupRefusal refusal) noexcept {
    switch (refusal) {
        case BackupRefusal::OtherAccount: return "OtherAccount";
        case BackupRefusal::SignedOut: return "SignedOut";
        case BackupRefusal::SessionUnknown: return "SessionUnknown";
        case BackupRefusal::Unproven: return "Unproven";
        case BackupRefusal::KeyMismatch: return "KeyMismatch";
        case BackupRefusal::AlreadyThisAccount: return "AlreadyThisAccount";
        case BackupRefusal::NotFullyBackedUp: return "NotFullyBackedUp";
        case BackupRefusal::NoBackupAccount: return "NoBackupAccount";
        case BackupRefusal::RelayBehind: return "RelayBehind";
        case BackupRefusal::CarriesDeletions: return "CarriesDeletions";
    }
    return "";
}

}  // namespace quorvane_sync::backup
