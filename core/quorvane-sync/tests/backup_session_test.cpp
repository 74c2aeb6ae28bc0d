/*
 * Checks which refusal SessionCell::check_holder gives when the session held in a cell is compared
 * with an offered one, through a table of pairs that each get a cell of their own.
 */
#include "quorvane_sync/account/session.hpp"

#include <gtest/gtest.h>

namespace quorvane_sync::testing {
namespace {

using backup::BackupRefusal;
using backup::Session;
using backup::SessionCell;

Session in_account(const char* id, const char* provider, const char* email) {
    return Session::signed_in(*AccountId::parse(id), provider, std::string(email));
}

TEST(SessionHolder, the_holder_is_told_by_kind_and_account_id_alone) {
    const Session not_said{};
    const Session out = Session::signed_out();
    const Session a = in_account("00000000-0000-4000-8000-00000000000a", "apple", "a***@x");
    // Same id as a but another provider and email. It must still pass as the same holder, while b,
    // which shares provider and email with a, must not.
    const Session a_other_facts = in_account("00000000-0000-4000-8000-00000000000a", "google", "b***@y");
    const Session b = in_account("00000000-0000-4000-8000-00000000000b", "apple", "a***@x");
    struct Case {
        const char* what;
        Session held, offered;
        std::optional<BackupRefusal> refusal;
    };
    // When the two differ, the held side picks the refusal: a cell not said gives SessionUnknown
    // and a signed-out cell gives SignedOut. A signed-in cell answers OtherAccount, even when what
    // is offered is a signed-out session.
    const Case cases[] = {
        {"both not said", not_said, not_said, std::nullopt},
        {"both signed out", out, out, std::nullopt},
        {"one account, other facts", a, a_other_facts, std::nullopt},
        {"cell not said", not_said, a, BackupRefusal::SessionUnknown},
        {"cell signed out", out, a, BackupRefusal::SignedOut},
        {"cell in another account", b, a, BackupRefusal::OtherAccount},
        {"cell signed in, offered signed out", a, out, BackupRefusal::OtherAccount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionCell cell;
        cell.set(c.held);
        EXPECT_EQ(SessionCell::check_holder(cell, c.offered), c.refusal);
    }
    // Equality still compares every fact.
    EXPECT_NE(a, a_other_facts);
}

}  // namespace
}  // namespace quorvane_sync::testing
