// Replacing the notebook with an account: the admission, the refusals that
// leave everything as it was, and the notebook afterwards.
#include "quorvane_sync/moves/replace.hpp"

#include <gtest/gtest.h>

#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "whole_notebook_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace replace = backup::replace;
using backup::BackupRefusal;
using whole::kNowMs;

class Replace : public WholeNotebook {
protected:
    // The new device number, 7, differs from the device 1 that the notebook starts with, so a test
    // can tell the old identity from the new one. Account and key are the fixture account's,
    // whatever session is set.
    backup::merge::Rebind rebind(const relay::SyncRelay& through, int new_device = 7) {
        relay::PassOptions options;
        options.label = "desk";
        return backup::merge::Rebind{device(new_device).text(), {}, fixture_account(), through, account_key(),
                                     fixture_device(), device_key_, options};
    }
    relay::DriveResult<replace::Replaced> replace_through(const relay::SyncRelay& through, bool allow_queued = false) {
        return replace::replace_with_account(slot_, conn(), cell_, rebind(through), whole::kNow, allow_queued);
    }
    // A notebook fully backed up to another account.
    void backed_up_elsewhere() {
        // The session has to be the other account's while its data is driven, and goes back to the
        // fixture account at the end. After the drive nothing waits in the outbox, so a replace
        // may be admitted without allowing queued changes.
        install();
        bind_to(whole::other_account());
        write_note(1, "one");
        write_note(2, "two");
        write_category(10, "Work", "w");
        sign_in(whole::other_account());
        auto elsewhere = fake_.account(whole::other_account().text());
        drive(elsewhere);
        sign_in(fixture_account());
    }
};

TEST_F(Replace, the_admission_refuses_what_would_lose_something_and_lets_queued_category_ops_through) {
    // Turns the outcome into one text, so an admission with its count, a refusal and an unexpected
    // error can all be compared in the same way.
    const auto admit_texts = [&](bool allow_queued) -> std::string {
        auto admitted = replace::admit(conn(), *cell_, allow_queued);
        if (admitted) return "admitted " + std::to_string(*admitted);
        const auto why = refusal_of(admitted.error());
        return why ? backup::refusal_text(*why) : admitted.error().debug();
    };
    // Sync is not installed yet, so this note exists nowhere else and replacing would lose it. It
    // is removed again below so that the next refusal comes from the queued category alone.
    write_note(1, "never reached the account");
    EXPECT_EQ(admit_texts(false), "some notes or changes here are not backed up yet");
    ASSERT_TRUE(quorvane_storage::repository::remove(conn(), rid(1).uuid()));

    install();
    bind_to(whole::other_account());
    write_category(10, "Work", "w");  // waits in the outbox, no notes
    EXPECT_EQ(admit_texts(false), "some notes or changes here are not backed up yet");
    // The same state is refused or admitted depending on the flag. The 1 is the single category
    // change still waiting in the outbox.
    EXPECT_EQ(admit_texts(true), "admitted 1");

    // Allowing queued changes does not lift the other refusals: a notebook already bound to this
    // account is still turned away, and so is a signed-out host.
    bind_to(fixture_account());
    EXPECT_EQ(admit_texts(true), "this notebook already backs up to this account");
    cell_->set(backup::Session::signed_out());
    EXPECT_EQ(backup::refusal_name(*refusal_of(replace::admit(conn(), *cell_, true).error())), std::string("SignedOut"));
}

// Notes 1 and 2 exist on both sides with different texts, so the result shows that the account's
// version took their place and was not merged with the local one.
TEST_F(Replace, afterwards_the_old_identity_is_retired_and_the_notebook_is_the_account_read_to_its_end) {
    backed_up_elsewhere();
    // Has to be read now, because the slot holds the new device's engine afterwards.
    const std::string old_device = slot_->clock().device().text();
    account_holds({account_note(1, "one on the account", 1'783'000'000'000),
                   account_note(2, "two on the account", 1'783'000'000'000),
                   account_note(3, "three", 1'783'000'000'000)});
    ok(backup::mark_shared_before(conn(), std::nullopt));

    const auto replaced = replace_through(account_);
    ASSERT_TRUE(replaced) << replaced.error().debug();
    EXPECT_EQ(replaced->emptied.notes, 2);
    EXPECT_EQ(replaced->emptied.categories, 1);
    ASSERT_TRUE(replaced->emptied.retired);
    EXPECT_EQ(replaced->emptied.retired->device, old_device);
    EXPECT_FALSE(replaced->drive_failure);
    ASSERT_TRUE(replaced->driven);
    EXPECT_TRUE(replaced->driven->caught_up);
    EXPECT_TRUE(ok(backup::is_retired(conn(), old_device)));
    EXPECT_FALSE(ok(backup::shared_before_mark(conn())));

    EXPECT_EQ(notes(), (std::vector<std::pair<std::string, std::string>>{{uuid_text(1), "one on the account"},
                                                                         {uuid_text(2), "two on the account"},
                                                                         {uuid_text(3), "three"}}));
    // The category came from the other account and the new one has none, so it must not survive.
    EXPECT_EQ(rows("category"), 0);
    ASSERT_TRUE(slot_);
    EXPECT_EQ(slot_->clock().device(), device(7));
    ASSERT_TRUE(replaced->state);
    EXPECT_EQ(replaced->state->device, device(7));
    const auto binding = ok(backup::load(conn()));
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->account.text(), fixture_account().text());
    EXPECT_EQ(binding->bound_by, backup::BoundBy::Replaced);
    // Emptying the notebook must not queue deletes, which would otherwise be pushed to the account
    // it has just joined.
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
}

// Replacing can succeed before the account has been read completely. The joining mark records that
// gap, so it has to outlast the first call and be cleared by whichever later pass reaches the end.
TEST_F(Replace, the_emptied_notebook_stays_joining_until_a_pass_reads_the_account_to_its_end) {
    backed_up_elsewhere();
    account_holds({account_note(1, "one on the account", 1'783'000'000'000),
                   account_note(2, "two on the account", 1'783'000'000'000),
                   account_note(3, "three", 1'783'000'000'000)});
    backup::merge::Rebind small = rebind(account_);
    // With one item per page and a single pass, the first drive cannot get through three notes, so
    // it stops without being caught up.
    small.options.page = 1;
    small.drive_passes = 1;  // the catch-up stopped after its first page
    const auto replaced = replace::replace_with_account(slot_, conn(), cell_, small, whole::kNow, false);
    ASSERT_TRUE(replaced) << replaced.error().debug();
    ASSERT_TRUE(replaced->driven);
    ASSERT_FALSE(replaced->driven->caught_up);
    EXPECT_TRUE(ok(store::cursor::joining(conn())));

    ASSERT_TRUE(slot_);
    // Carries on with the engine left in the slot, still one item per page, with up to 64 passes
    // to finish.
    const auto driven = relay::drive_until_caught_up(*slot_, conn(), account_, account_key(), whole::kNow, small.options, 64);
    ASSERT_TRUE(driven) << driven.error().debug();
    ASSERT_TRUE(driven->caught_up);
    EXPECT_FALSE(ok(store::cursor::joining(conn())));
    EXPECT_EQ(notes().size(), 3u);
}

// The first two cases change the session partway through the relay check, so a check made just at
// the start would miss them. In each case notes, category, binding and device must be untouched.
TEST_F(Replace, refusals_before_the_transaction_delete_nothing) {
    backed_up_elsewhere();
    const auto before = notes();
    struct Case {
        const char* what;
        std::function<void(AfterCheck&)> arrange;
        std::optional<BackupRefusal> refusal;
    };
    const std::vector<Case> cases = {
        {"the session changes after the relay check",
         [&](AfterCheck& hooked) { hooked.after_devices = [&] { sign_in(whole::other_account()); }; },
         BackupRefusal::OtherAccount},
        {"the host signs out during the relay check",
         [&](AfterCheck& hooked) { hooked.after_state = [&] { cell_->set(backup::Session::signed_out()); }; },
         BackupRefusal::SignedOut},
        {"the account is at its device limit",
         [&](AfterCheck&) {
             // A limit of zero leaves no room for the new device. This case comes last because the
             // changed limit stays on the shared relay.
             auto limits = fake_.limits(fixture_account().text());
             limits.device_limit = 0;
             fake_.set_limits(fixture_account().text(), limits);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases leave a different session behind, so each one starts signed in again and
        // with fresh hooks.
        sign_in(fixture_account());
        AfterCheck hooked(account_);
        c.arrange(hooked);
        const auto refused = replace_through(hooked);
        ASSERT_FALSE(refused);
        expect_refused_with(refused.error(), c.refusal);
        EXPECT_EQ(notes(), before);
        EXPECT_EQ(rows("category"), 1);
        EXPECT_EQ(ok(backup::load(conn()))->account.text(), whole::other_account().text());
        ASSERT_TRUE(slot_);
        // Still the identity given at install; a replace that had gone through would show device
        // 7.
        EXPECT_EQ(slot_->clock().device(), device(1));
    }
    // Here the session matches the notebook's binding but not the account named in the request,
    // and that alone is enough for a refusal.
    sign_in(whole::other_account());
    const auto other = replace_through(account_);
    ASSERT_FALSE(other);
    EXPECT_EQ(refusal_in(other.error()), BackupRefusal::OtherAccount) << "the request names another account";
}

}  // namespace
}  // namespace quorvane_sync::testing
