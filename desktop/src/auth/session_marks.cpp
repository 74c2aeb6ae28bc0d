/*
 * Edits the deletion mark and the cut-off records of an owed-work journal, passing each change as
 * one closure to Owed::update so that its checks and its writes act on the same OwedParts. The
 * account-bound functions compare ids before they drop anything, while deleting::mark and
 * deleting::forget replace or clear the mark whoever it belongs to. Entries in cut_off_forgets are
 * only added here, not removed.
 */
#include "auth/session_marks.hpp"

#include <algorithm>

namespace quorvane::auth {

namespace deleting {

bool marker_of(const Owed& owed, const std::string& account) {
    const auto parts = owed.read();
    return parts.deleted_account && parts.deleted_account->id == account &&
           parts.deleted_account->state == DeleteState::Unknown;
}

AuthResult<void> mark(Owed& owed, const std::string& account, DeleteState state) {
    return owed.update([&](OwedParts& p) { p.deleted_account = DeletedAccount{account, state}; });
}

AuthResult<void> forget(Owed& owed) {
    return owed.update([](OwedParts& p) { p.deleted_account.reset(); });
}

}  // namespace deleting

AuthResult<void> a_live_account_wasnt_deleted(Owed& owed, const std::string& account) {
    return owed.update([&](OwedParts& p) {
        if (p.deleted_account && p.deleted_account->id == account &&
            (p.deleted_account->state == DeleteState::Said || p.deleted_account->state == DeleteState::Unknown))
            p.deleted_account.reset();
    });
}

AuthResult<void> owe_for_a_cut_off(Owed& owed, const std::string& account) {
    return owed.update([&](OwedParts& p) {
        // Confirmed and RecordingsGone marks outlast the cut-off, as does a mark for another
        // account.
        if (p.deleted_account && p.deleted_account->id == account &&
            p.deleted_account->state != DeleteState::Confirmed && p.deleted_account->state != DeleteState::RecordingsGone)
            p.deleted_account.reset();
        p.cut_off_notice = account;
        // A second cut-off of the same account adds no duplicate entry.
        if (std::find(p.cut_off_forgets.begin(), p.cut_off_forgets.end(), account) == p.cut_off_forgets.end())
            p.cut_off_forgets.push_back(account);
    });
}

AuthResult<void> a_new_session_keeps_only_its_own_cut_off_line(Owed& owed, const std::string& account) {
    return owed.update([&](OwedParts& p) {
        // A notice for account A survives A signing in again and goes when B does.
        if (p.cut_off_notice && *p.cut_off_notice != account) p.cut_off_notice.reset();
    });
}

AuthResult<bool> take_cut_off_notice(Owed& owed) {
    return owed.update([](OwedParts& p) {
        const bool present = p.cut_off_notice.has_value();
        p.cut_off_notice.reset();
        return present;
    });
}

}  // namespace quorvane::auth
