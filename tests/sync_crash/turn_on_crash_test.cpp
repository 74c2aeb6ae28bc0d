// Turning sync on for a notebook with one note, stopped dead at each crash
// point of the turn-on in turn: the candidate's write, the stash of the
// notebook's rows, the minting key, every relay exchange (the keyset put
// that landed unanswered among them), the account key, the install, the
// registration, the import (after each of its slices), the stash's and the candidate's removal, and
// every file write inside them. A child turns sync on with
// QUORVANE_CRASH_AT=n; the next launch turns it on again, first stopped at
// its own first point, then to the end, and once more to settle.
//
// The account state of each child keeps its keychain in a folder and the
// service (with its relay) runs in this process, so both outlive a child.
// After each n: the relay holds one keyset, put once; the device key this
// device kept opens it and the stored account key is the one it yields;
// the note reached the account and is still in the notebook; the code,
// never handed to the person, reads as unsaved; and a further turn-on
// answers "rejoined" without changing the relay. The relay lists this
// device once whatever the stop, also one between the relay taking the
// registration and the notebook committing the handle it answered. A
// joiner's recovery is stopped the same way, also over an account its
// creator compacted, where the first pass adopts the snapshot in slices,
// and for a notebook that synced before, whose rows are stashed and folded
// into the account in slices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/account/shared_before.hpp>
#include <quorvane_sync/engine/sync_identity.hpp>
#include <quorvane_sync/crypto/keyset.hpp>
#include <quorvane_sync/relay/snapshot_upload.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth_routes.hpp"
#include "child_account.hpp"
#include "folder_store.hpp"
#include "quorvane_support/faults.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/recovery/join_with_code.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

constexpr const char* kAccount = kServiceAccount;
constexpr const char* kNoteId = "6C7D8E9F-A0B1-4C2D-9E3F-5A6B7C8D9E0F";
constexpr const char* kJoinerNoteId = "7D8E9FA0-B1C2-4D3E-8F4A-6B7C8D9E0F1A";

bool holds_note(state::NotebookState& notebook, const char* id = kNoteId) {
    auto found = notebook.with_conn(
        [&](state::Connection& c) { return quorvane_storage::repository::fetch(c, *Uuid::parse(id)); });
    return found && found->has_value();
}

// The child's one turn-on: signed in with the tokens the parent issued, over
// the keychain folder, the points armed only for the turn-on itself.
TEST(TurnOnChild, TurnsOn) {
    const char* data_var = std::getenv("QUORVANE_CRASH_DATA");
    if (!data_var) GTEST_SKIP() << "run by the runs below";
    const fs::path data(data_var);

    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    ASSERT_TRUE(account.sign_in());
    sync_client::SyncState& sync = account.sync();
    const std::string& base = account.base();
    // The note about to be sent was agreed to on this session's consent screen.
    sync.launch_memory().note_consent(std::string(kAccount));

    // A joiner recovers with the code the creator's run kept for it.
    const char* code_file = std::getenv("QUORVANE_CRASH_CODE_FILE");
    const std::string code = code_file && std::getenv("QUORVANE_CRASH_JOIN") ? read_file(code_file) : std::string();

    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    auto answer = code.empty() ? sync_client::enable_with(account.three(notebook), base)
                               : sync_client::recover_with(account.three(notebook), code, base);
    ASSERT_TRUE(answer) << answer.error().display();
    write_answer(answer->outcome + (answer->failure ? " failed" : ""));
    // The code goes only to the joiner's run, through the test's own folder.
    if (code_file && code.empty() && answer->recovery_code)
        std::ofstream(code_file) << answer->recovery_code->format();
    // A creator asked to leave a snapshot compacts the account, so that the
    // joiner's first pass adopts it rather than reading the log.
    if (code.empty() && std::getenv("QUORVANE_CRASH_COMPACT")) {
        auto client = sync_client::relay::client_with_margin(account.auth(), base, 0);
        ASSERT_TRUE(client) << client.error().display();
        auto key = sync.keys().account_key(account.auth());
        ASSERT_TRUE(key && *key);
        auto committed = notebook->with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
            Held writer(Rank::NotebookWriter);
            auto compacted = quorvane_sync::relay::compact_once(engine, conn, *client, **key);
            return compacted && compacted->is<quorvane_sync::relay::Compacted::Committed>();
        });
        ASSERT_TRUE(committed && *committed) << "the creator left no snapshot";
    }
}

ChildEnd run(testing::ServiceFake& service, const fs::path& data, std::optional<std::uint64_t> crash_at,
             std::vector<std::string> extra = {}) {
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string()};
    for (auto& v : session_variables(service)) vars.push_back(std::move(v));
    for (auto& v : extra) vars.push_back(std::move(v));
    return run_child("TurnOnChild.TurnsOn", data.parent_path(), crash_at, std::move(vars));
}

const auth::AccountId& account() {
    static const auth::AccountId id = *auth::AccountId::parse(kAccount);
    return id;
}

// What the relay holds for the account that a settled run must not change.
struct RelayView {
    std::optional<quorvane_sync::relay::SealedKeyset> keyset;
    std::uint64_t head = 0;
    std::size_t devices = 0;
    friend bool operator==(const RelayView&, const RelayView&) = default;
};

RelayView relay_view(testing::ServiceFake& service) {
    auto& model = service.relay().model();
    return RelayView{model.keyset(kAccount), model.head(kAccount), model.device_rows(kAccount).size()};
}

// `clean` is what a turn-on that never stopped leaves on the relay.
void expect_landed_once(testing::ServiceFake& service, const fs::path& data, const RelayView& clean) {
    const RelayView view = relay_view(service);
    ASSERT_TRUE(view.keyset) << "no keyset landed";
    EXPECT_EQ(view.keyset->generation, clean.keyset->generation) << "more keysets were put than a clean turn-on puts";
    EXPECT_EQ(view.devices, 1u) << "the relay lists this device more than once";
    EXPECT_GE(view.head, 1u) << "the notebook's note never reached the account";

    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    EXPECT_TRUE(holds_note(*notebook)) << "the turn-on lost the notebook's note";
    const auto device = sync_client::turn_on::installed_device(*notebook);
    ASSERT_TRUE(device) << "no engine after the turn-on settled";
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), kAccount))
        << "a code never handed back does not read as unsaved";

    FolderStore store(data / "keychain");
    auto keyset = quorvane_sync::crypto::keyset::Keyset::decode(view.keyset->body);
    ASSERT_TRUE(keyset);
    auto device_key = auth::load_device_key(store, account());
    ASSERT_TRUE(device_key && *device_key);
    auto opened = keyset->open_with_device(*device, **device_key);
    ASSERT_TRUE(opened) << "the kept device key does not open the keyset that landed";
    auto account_key = auth::load_account_key(store, account());
    ASSERT_TRUE(account_key && *account_key);
    EXPECT_EQ(**account_key, *opened);
}

// A fresh notebook with one note and sync consent, beside an empty keychain.
void prepare(const fs::path& data, const char* note = kNoteId) {
    fs::create_directories(data);
    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
        return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(note), "kept", Timestamp{}))
            .has_value();
    }));
    ASSERT_TRUE(sync::consent::grant(notebook->path()));
}

TEST(TurnOnCrash, ATurnOnStoppedAnywhereLandsOneKeysetWithItsNoteAndOwesItsCode) {
    quorvane::testing::TempFolder root;
    std::uint64_t points = 0;
    RelayView clean;
    {
        testing::ServiceFake service;
        ASSERT_TRUE(service.listening());
        const fs::path data = root.path() / "clean";
        prepare(data);
        const ChildEnd whole = run(service, data, std::nullopt);
        ASSERT_TRUE(whole.finished()) << read_file(root.path() / "child.err");
        ASSERT_EQ(whole.answer, "first\n");
        clean = relay_view(service);
        ASSERT_TRUE(clean.keyset);
        ASSERT_EQ(clean.devices, 1u);
    }
    std::map<std::string, bool> stopped_at = {
        {"enrol.minting_key_kept", false}, {"enrol.account_key_stored", false}, {"finish.installed", false},
        {"finish.registered", false},      {"finish.imported", false},          {"finish.stash_deleted", false},
        {"turn_on.candidate_kept", false}, {"turn_on.stash_saved", false},      {"finish.candidate_forgotten", false},
        {"relay.answered", false},         {"storage.commit", false},           {"seed.slice_committed", false}};
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 400u) << "the turn-on never finished";
        testing::ServiceFake service;
        ASSERT_TRUE(service.listening());
        const fs::path data = root.path() / ("run-" + std::to_string(n));
        prepare(data);
        const ChildEnd first = run(service, data, n);
        if (first.finished()) {
            points = n - 1;
            EXPECT_EQ(first.answer, "first\n");
            expect_landed_once(service, data, clean);
            break;
        }
        ASSERT_TRUE(first.stopped_dead()) << "n=" << n << " status " << first.status << "\n"
                                    << read_file(root.path() / "child.err");
        const std::string site = first.last_site();
        SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
        for (auto& [name, seen] : stopped_at) seen = seen || site.find(name) != std::string::npos;

        const ChildEnd inside = run(service, data, 1);
        ASSERT_TRUE(inside.stopped_dead() || inside.finished()) << read_file(root.path() / "child.err");
        const ChildEnd again = run(service, data, std::nullopt);
        ASSERT_TRUE(again.finished()) << read_file(root.path() / "child.err");
        EXPECT_TRUE(again.answer == "first\n" || again.answer == "rejoined\n") << again.answer;
        expect_landed_once(service, data, clean);

        const RelayView settled = relay_view(service);
        const ChildEnd further = run(service, data, std::nullopt);
        ASSERT_TRUE(further.finished()) << read_file(root.path() / "child.err");
        EXPECT_EQ(further.answer, "rejoined\n");
        EXPECT_TRUE(relay_view(service) == settled) << "a settled turn-on changed the relay";
        if (::testing::Test::HasFailure()) break;
    }
    for (const auto& [name, seen] : stopped_at) EXPECT_TRUE(seen) << "no run stopped at " << name;
    std::cout << "[ points   ] enable_with (creator with one note): " << points << " crash points, each stopped at\n";
}

// The joiner's device kept a key that opens the keyset the relay holds now,
// its stored account key is the one that yields, its note reached the
// account past what the creator left, and the code reads as saved.
void expect_joined(testing::ServiceFake& service, const fs::path& data, std::uint64_t creator_head) {
    const RelayView view = relay_view(service);
    ASSERT_TRUE(view.keyset);
    EXPECT_EQ(view.devices, 2u) << "the relay lists a device more than once";
    EXPECT_GT(view.head, creator_head) << "the joiner's note never reached the account";
    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    EXPECT_TRUE(holds_note(*notebook, kJoinerNoteId)) << "the recovery lost the joiner's note";
    const auto device = sync_client::turn_on::installed_device(*notebook);
    ASSERT_TRUE(device) << "no engine after the recovery settled";
    EXPECT_FALSE(sync::candidate::code_unsaved(notebook->path(), kAccount));
    FolderStore store(data / "keychain");
    auto keyset = quorvane_sync::crypto::keyset::Keyset::decode(view.keyset->body);
    ASSERT_TRUE(keyset);
    auto device_key = auth::load_device_key(store, account());
    ASSERT_TRUE(device_key && *device_key);
    auto opened = keyset->open_with_device(*device, **device_key);
    ASSERT_TRUE(opened) << "the joiner's kept device key does not open the keyset";
    auto account_key = auth::load_account_key(store, account());
    ASSERT_TRUE(account_key && *account_key);
    EXPECT_EQ(**account_key, *opened);
}

// The notebook in `data` synced once under another id and threw its sync
// tables away: it counts as shared before, so its joiner stashes and folds.
void synced_before(const fs::path& data) {
    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    state::IdentityInstaller installer("9FA0B1C2-D3E4-4F5A-8B6C-7D8E9FA0B1C2");
    ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
        return notebook->install_on_slot(slot, writer, installer);
    }));
    ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
        auto reset = quorvane_storage::write(
            writer, [](state::Connection& inside) -> quorvane_support::Result<void, quorvane_sync::SyncError> {
                QV_TRY(quorvane_sync::backup::reset_sync_tables(inside));
                return quorvane_sync::backup::mark_shared_before(inside, std::nullopt);
            });
        slot.reset();
        return reset.has_value();
    }));
}

// The joiner's recovery stopped at each of its points in turn, over an
// account whose creator left its log alone or, `from_snapshot`, compacted
// it, so that the joiner adopts the snapshot slice by slice; with
// `shared_before` the joiner's notebook synced before and folds its stash.
void recovery_stopped_anywhere(bool from_snapshot, bool shared_before = false) {
    quorvane::testing::TempFolder root;
    const fs::path code_file = root.path() / "code";
    std::uint64_t points = 0;
    // A notebook that never synced merges into the account in one commit of
    // its own; the stash's points belong to notebooks that synced before.
    std::map<std::string, bool> stopped_at = {
        {"enrol.recovery_put_landed", false}, {"relay.answered", false}, {"storage.commit", false}};
    if (from_snapshot) stopped_at.emplace("bootstrap.slice", false);
    if (shared_before) {
        stopped_at.emplace("finish.joiner_stashed", false);
        stopped_at.emplace("join.slice_committed", false);
        stopped_at.emplace("finish.joiner_landed", false);
    }
    std::vector<std::string> mint = {"QUORVANE_CRASH_CODE_FILE=" + code_file.string()};
    if (from_snapshot) mint.emplace_back("QUORVANE_CRASH_COMPACT=1");
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 400u) << "the recovery never finished";
        testing::ServiceFake service;
        ASSERT_TRUE(service.listening());
        const fs::path creator = root.path() / ("creator-" + std::to_string(n));
        prepare(creator);
        const ChildEnd minted = run(service, creator, std::nullopt, mint);
        ASSERT_TRUE(minted.finished()) << read_file(root.path() / "child.err");
        ASSERT_EQ(minted.answer, "first\n");
        const std::uint64_t creator_head = relay_view(service).head;

        const fs::path data = root.path() / ("joiner-" + std::to_string(n));
        prepare(data, kJoinerNoteId);
        if (shared_before) {
            ASSERT_NO_FATAL_FAILURE(synced_before(data));
        }
        const std::vector<std::string> join = {"QUORVANE_CRASH_CODE_FILE=" + code_file.string(), "QUORVANE_CRASH_JOIN=1"};
        const ChildEnd first = run(service, data, n, join);
        if (first.finished()) {
            points = n - 1;
            EXPECT_EQ(first.answer, "rejoined\n");
            expect_joined(service, data, creator_head);
            break;
        }
        ASSERT_TRUE(first.stopped_dead()) << "n=" << n << " status " << first.status << "\n"
                                    << read_file(root.path() / "child.err");
        const std::string site = first.last_site();
        SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
        for (auto& [name, seen] : stopped_at) seen = seen || site.find(name) != std::string::npos;

        const ChildEnd inside = run(service, data, 1, join);
        ASSERT_TRUE(inside.stopped_dead() || inside.finished()) << read_file(root.path() / "child.err");
        const ChildEnd again = run(service, data, std::nullopt, join);
        ASSERT_TRUE(again.finished()) << read_file(root.path() / "child.err");
        EXPECT_EQ(again.answer, "rejoined\n");
        expect_joined(service, data, creator_head);
        if (from_snapshot) {
            auto notebook = notebook_in(data);
            ASSERT_TRUE(notebook);
            EXPECT_TRUE(holds_note(*notebook)) << "the joiner lost the note the snapshot brought";
        }
        if (::testing::Test::HasFailure()) break;
    }
    for (const auto& [name, seen] : stopped_at) EXPECT_TRUE(seen) << "no run stopped at " << name;
    std::cout << "[ points   ] recover_with (joiner with one note" << (from_snapshot ? ", from a snapshot" : "")
              << (shared_before ? ", shared before" : "") << "): " << points << " crash points, each stopped at\n";
}

TEST(TurnOnCrash, ARecoveryStoppedAnywhereJoinsWithItsNoteOnTheNextLaunch) { recovery_stopped_anywhere(false); }

TEST(TurnOnCrash, ARecoveryAdoptingASnapshotStoppedAnywhereJoinsWithItsNoteOnTheNextLaunch) {
    recovery_stopped_anywhere(true);
}

TEST(TurnOnCrash, ARecoveryOfANotebookSharedBeforeStoppedAnywhereFoldsItsNoteOnTheNextLaunch) {
    recovery_stopped_anywhere(false, true);
}

}  // namespace
}  // namespace quorvane::sync_crash
