/*
 * Edits the owed-work record in memory, one function for each stage of an emptying; writing it out
 * is the caller's part.
 */
#include "emptied/journal.hpp"

namespace quorvane::emptied::journal {

using auth::EmptyKind;

void wipe_started(auth::OwedParts& p, const std::optional<std::string>& session_id) {
    p.emptying = auth::Emptying{EmptyKind::Wipe, false, session_id, std::nullopt};
    p.page = true;
}

void wipe_committed(auth::OwedParts& p) {
    if (p.emptying) p.emptying->committed = true;
    p.cut_off_notice.reset();
    p.page_wiped = true;
}

void wipe_done(auth::OwedParts& p) {
    p.emptying.reset();
}

void finish_marking(auth::OwedParts& p, EmptyKind kind,
                    const std::optional<std::string>& session_id,
                    const std::optional<auth::Retired>& retiring) {
    // This reset comes before session_id and retiring are read, so the caller must pass copies,
    // not references into p.emptying.
    p.emptying.reset();
    p.leaving_session = session_id;
    p.cut_off_notice.reset();
    if (kind == EmptyKind::Wipe) {
        p.keys = true;
        p.page_wiped = true;
        // With no session id to name in leaving_session, the session as a whole is marked owed.
        if (!session_id) p.session = true;
    } else if (retiring) {
        p.retired = retiring;
    }
}

void page_cleared(auth::OwedParts& p) {
    p.page = false;
    p.page_replaced = false;
    p.page_wiped = false;
}

void abandon(auth::OwedParts& p) {
    p.emptying.reset();
    p.page = false;
}

}  // namespace quorvane::emptied::journal
