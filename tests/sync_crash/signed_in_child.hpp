// What a crash run's child and parent share: the child opens a notebook
// folder and signs in with tokens the parent issued, over a keychain kept in
// a folder beside it; the parent starts the child with its points armed and
// reads back how it ended, the points it passed and what it answered.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "auth/auth_state.hpp"
#include "folder_store.hpp"
#include "state/notebook_state.hpp"
#include "test_child.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_crash {

// The exit status of a child stopped at its crash point.
inline constexpr int kStoppedDead = 137;

inline std::shared_ptr<state::NotebookState> notebook_in(const std::filesystem::path& folder) {
    auto opened = state::NotebookState::open(folder / "quorvane.db");
    if (!opened) return nullptr;
    return std::move(*opened);
}

// Signs `auth` in with "access refresh session" as the parent issued them
// for `account`; answers why not when the account state refused.
inline std::optional<std::string> sign_in_issued(auth::AuthState& auth, const std::string& tokens,
                                                 const std::string& account) {
    auth::TokenPair pair;
    std::istringstream(tokens) >> pair.access_token >> pair.refresh_token >> pair.session_id;
    pair.expires_in = 3600;
    pair.user_id = account;
    auto routed = auth.route({auth::LoginOutcome::Session{{pair, "ada@example.com", "google"}}},
                             {auth::Proof::Identity{"google", "id-token", std::nullopt}});
    if (!routed) return routed.error().display();
    return std::nullopt;
}

// One device of the account inside a child: its notebook and its account
// state, signed in with "access refresh session" as the parent issued them.
struct FolderDevice {
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<auth::AuthState> auth;

    static std::unique_ptr<FolderDevice> sign_in(const std::filesystem::path& folder, const std::string& base,
                                                 const std::string& account, const std::string& tokens) {
        auto device = std::make_unique<FolderDevice>();
        device->notebook = notebook_in(folder);
        if (!device->notebook) return nullptr;
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{base, "linux"}),
                                  std::make_unique<FolderStore>(folder / "keychain"),
                                  auth::Owed::beside(folder / "quorvane.db")};
        device->auth = std::make_shared<auth::AuthState>(std::move(sources));
        device->auth->install_session_cell(device->notebook->session());
        if (sign_in_issued(*device->auth, tokens, account)) return nullptr;
        return device;
    }
};

// How one child ended. `sites` is the points log ("n site" a line) and
// `answer` what the child wrote to its answer file.
struct ChildEnd {
    int status = -1;
    std::string sites;
    std::string answer;

    bool stopped_dead() const { return WIFEXITED(status) && WEXITSTATUS(status) == kStoppedDead; }
    bool finished() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // The last point passed: where a stopped child stopped.
    std::string last_site() const {
        std::string lines = sites;
        while (!lines.empty() && lines.back() == '\n') lines.pop_back();
        const auto start = lines.rfind('\n');
        return start == std::string::npos ? lines : lines.substr(start + 1);
    }
    // The name of that point, without its number.
    std::string last_point() const {
        const std::string line = last_site();
        const auto space = line.find(' ');
        return space == std::string::npos ? line : line.substr(space + 1);
    }
};

// The child's side of the answer file run_child reads back.
inline void write_answer(const std::string& text) {
    if (const char* file = std::getenv("QUORVANE_CRASH_ANSWER")) std::ofstream(file) << text << '\n';
}

// Runs `test` of this program in a child with `variables`, stopped at its
// `stop_at`-th point when given. The points log and the answer file sit in
// `scratch`, emptied before the child starts; its standard error goes to
// "child.err" there.
inline ChildEnd run_child(const std::string& test, const std::filesystem::path& scratch,
                          std::optional<std::uint64_t> stop_at, std::vector<std::string> variables) {
    const auto log = scratch / "points.log";
    const auto answer = scratch / "answer";
    std::error_code ec;
    std::filesystem::remove(log, ec);
    std::filesystem::remove(answer, ec);
    variables.push_back("QUORVANE_FAULT_LOG=" + log.string());
    variables.push_back("QUORVANE_CRASH_ANSWER=" + answer.string());
    if (stop_at) variables.push_back("QUORVANE_CRASH_AT=" + std::to_string(*stop_at));
    ChildEnd end;
    end.status = quorvane::testing::run_test_in_child(test, std::move(variables), scratch / "child.err");
    if (std::filesystem::exists(log, ec)) end.sites = quorvane::testing::read_file(log);
    if (std::filesystem::exists(answer, ec)) end.answer = quorvane::testing::read_file(answer);
    return end;
}

}  // namespace quorvane::sync_crash
