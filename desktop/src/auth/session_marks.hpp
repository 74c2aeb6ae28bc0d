// How a session's events change the owed-work journal's deletion mark and
// cut-off records. Each change is one journal update; a change that leaves
// the record as it was writes nothing.
#pragma once

#include <string>

#include "auth/owed.hpp"

namespace quorvane::auth {

namespace deleting {
// True exactly when the mark is for this account and "unknown".
bool marker_of(const Owed& owed, const std::string& account);
AuthResult<void> mark(Owed& owed, const std::string& account, DeleteState state);
AuthResult<void> forget(Owed& owed);
}  // namespace deleting

// A live session shows the account was not deleted: an "unknown" or "said"
// mark for it is dropped.
AuthResult<void> a_live_account_wasnt_deleted(Owed& owed, const std::string& account);
// The service cut this device off: the notice, and the owed forgetting of
// the account's local data; a mark that was not confirmed is dropped.
AuthResult<void> owe_for_a_cut_off(Owed& owed, const std::string& account);
AuthResult<void> a_new_session_keeps_only_its_own_cut_off_line(Owed& owed, const std::string& account);
// Whether a notice was there; it is gone afterwards.
AuthResult<bool> take_cut_off_notice(Owed& owed);

}  // namespace quorvane::auth
