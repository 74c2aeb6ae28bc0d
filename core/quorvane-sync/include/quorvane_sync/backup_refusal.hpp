// Why sync may not run for this notebook now.
#pragma once

namespace quorvane_sync::backup {

enum class BackupRefusal {
    OtherAccount,
    SignedOut,
    SessionUnknown,
    Unproven,
    KeyMismatch,
    AlreadyThisAccount,
    NotFullyBackedUp,
    NoBackupAccount,
    RelayBehind,
    CarriesDeletions,
};

// The refusal's display text.
const char* refusal_text(BackupRefusal refusal) noexcept;
// Its variant name, for diagnostics.
const char* refusal_name(BackupRefusal refusal) noexcept;

}  // namespace quorvane_sync::backup
