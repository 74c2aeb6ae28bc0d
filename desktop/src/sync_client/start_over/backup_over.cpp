/*
 * Starts a damaged backup over and answers with one outcome word, alone or beside the sync status.
 * The shared core does the work; this code supplies the check that admits only a damaged standing,
 * and translates the core's result.
 */
#include "sync_client/start_over/backup_over.hpp"

#include "state/notebook_state.hpp"
#include "sync_client/start_over/checked.hpp"
#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client::start_over {

std::string start_backup_over_word(const States& three, const std::shared_ptr<auth::AuthState>& relay_account,
                                   const std::string& api_base) {
    // Set by the check through its reference capture, so that the switch can tell a Gone that came
    // from another standing from any other Gone.
    bool not_damaged = false;
    const AdmitCheck damaged_only = [&]() -> std::optional<RunWord> {
        const state::SyncStanding standing = three.notebook->sync_standing();
        if (standing == state::SyncStanding::Damaged) return std::nullopt;
        if (standing == state::SyncStanding::ProbeFailed) return RunWord::Failed;
        not_damaged = true;
        return RunWord::Gone;
    };
    switch (start_over_checked(three, relay_account, api_base, Filing::BoundHere, damaged_only)) {
        case RunWord::Done: return "done";
        case RunWord::SignIn: return "signIn";
        case RunWord::Gone: return not_damaged ? "notDamaged" : "failed";
        case RunWord::Ask:
        case RunWord::Failed: break;
    }
    return "failed";
}

nlohmann::ordered_json start_over_with(const States& three, const std::shared_ptr<auth::AuthState>& relay_account,
                                       const std::string& api_base) {
    // The run comes first, so the status read below shows the notebook as the run left it.
    const std::string word = start_backup_over_word(three, relay_account, api_base);
    nlohmann::ordered_json dto;
    dto["status"] = status_of(*three.notebook, *three.sync, *three.auth);
    dto["outcome"] = word;
    return dto;
}

}  // namespace quorvane::sync_client::start_over
