// The account state of a crash-test child as the product keeps it: the
// keychain in a folder beside the notebook (folder_store.hpp) and the
// service, with its relay, in the test's own process, so both outlive a
// child stopped dead. The parent hands each child a session of its own.
//
//   parent:  vars = session_variables(service);   // added to the child's environment
//   child:   ChildAccount account(data, notebook); // what the keychain restores
//            ASSERT_TRUE(account.sign_in());       // the parent's session
//            drive with account.auth(), account.sync(), account.base()
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "folder_store.hpp"
#include "service_fake.hpp"
#include "signed_in_child.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_crash {

// The account of every session the service fake issues.
inline constexpr const char* kServiceAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// "access refresh session" of an issued session, as sign_in_issued reads them.
inline std::string tokens_of(const quorvane::testing::IssuedPair& issued) {
    return issued.access_token + " " + issued.refresh_token + " " + issued.session_id;
}

// The service's base and a session freshly issued for one child.
inline std::vector<std::string> session_variables(quorvane::testing::ServiceFake& service) {
    return {"QUORVANE_CRASH_BASE=" + service.base(), "QUORVANE_CRASH_TOKENS=" + tokens_of(service.auth().issue())};
}

// The child's side: the account state over data / "keychain" and the
// journal beside the notebook, talking to the parent's service (none
// without the parent's variables: a port nothing listens on). The parent
// builds one the same way, naming its service's `base`.
class ChildAccount {
public:
    enum class Restore : bool { Later, Now };

    // `Restore::Later` leaves the stored session unread, for a launch that
    // reads it only after its repairs (restore()).
    ChildAccount(const std::filesystem::path& data, state::NotebookState& notebook, Restore restore = Restore::Now,
                 std::optional<std::string> base = std::nullopt) {
        if (base) base_ = std::move(*base);
        else if (const char* from_parent = std::getenv("QUORVANE_CRASH_BASE")) base_ = from_parent;
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{base_, "linux"}, clock_.clock(), budgets_),
                                  std::make_unique<FolderStore>(data / "keychain"),
                                  auth::Owed::beside(notebook.path())};
        auth_ = std::make_shared<auth::AuthState>(std::move(sources));
        auth_->install_session_cell(notebook.session());
        auth_->adopt_sync_cache(sync_->keys().account_cache());
        if (restore == Restore::Now) this->restore();
    }

    // Reads the session the keychain keeps.
    void restore() { auth_->ensure_restored(); }

    // Signs in with the session the parent issued for this child, or with
    // `tokens` ("access refresh session") on the parent's side.
    ::testing::AssertionResult sign_in(std::optional<std::string> tokens = std::nullopt) {
        if (!tokens)
            if (const char* tokens_var = std::getenv("QUORVANE_CRASH_TOKENS")) tokens = tokens_var;
        if (!tokens) return ::testing::AssertionFailure() << "the parent issued no session";
        if (auto refused = sign_in_issued(*auth_, *tokens, kServiceAccount))
            return ::testing::AssertionFailure() << *refused;
        return ::testing::AssertionSuccess();
    }

    const std::string& base() const noexcept { return base_; }
    auth::AuthState& auth() noexcept { return *auth_; }
    sync_client::SyncState& sync() noexcept { return *sync_; }
    // For the states a registry or a command shares.
    const std::shared_ptr<auth::AuthState>& shared_auth() const noexcept { return auth_; }
    const std::shared_ptr<sync_client::SyncState>& shared_sync() const noexcept { return sync_; }
    // The account's states over `notebook`, as the flows take them.
    sync_client::States three(std::shared_ptr<state::NotebookState> notebook) const {
        return {std::move(notebook), sync_, auth_};
    }

private:
    auth::testing::FakeApiClock clock_;
    auth::Budgets budgets_;
    std::string base_ = "http://127.0.0.1:9";
    std::shared_ptr<sync_client::SyncState> sync_ = std::make_shared<sync_client::SyncState>();
    std::shared_ptr<auth::AuthState> auth_;
};

}  // namespace quorvane::sync_crash
