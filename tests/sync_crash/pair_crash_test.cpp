// Pairing a second device into an account, the joiner stopped dead at each
// point of its accept in turn: every relay exchange (the wrap's publish that
// landed unanswered among them), the device key and the account key kept
// with the keychain's file writes, the session deleted, and each commit of
// the landing.
//
// Each child holds both devices of one account, each over its own notebook
// and keychain folder: the first, turned on by a child of its own, answers
// the digit session the joiner starts, and the joiner's points are armed
// only for its accept. The service and its relay run in this process, so
// the folders and the relay outlive every child. After each stop: a key the
// joiner kept opens the keyset the relay holds, under the id it remembered;
// the next launch pairs again, first stopped at its own first point, then
// to the end, and lands the joiner with its note under one device row; no
// session is left waiting for an answer; a turn-on after that answers
// "rejoined" without changing the relay. A second run fails each point's
// write or request once in place of the stop and checks the same.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/crypto/keyset.hpp>
#include <quorvane_sync/pairing/session.hpp>

#include "auth/key_slots.hpp"
#include "auth_routes.hpp"
#include "quorvane_support/faults.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "signed_in_child.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/devices/lock.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/pairing/pairing.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_sync::AccountKey;
using quorvane_sync::relay::PairSessionId;

// The account the service signs everyone in to.
const std::string kPairAccount = quorvane::testing::FakeAccount().user_id;
constexpr const char* kFirstNote = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
constexpr const char* kJoinerNote = "9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void answer(const std::string& text) { std::ofstream(env("QUORVANE_CRASH_ANSWER")) << text << '\n'; }

// The device owner confirms every prompt.
class OwnerPresent final : public sync_client::LockCheck {
public:
    sync_client::LockOutcome confirm(sync_client::LockPurpose, const std::string&,
                                     const std::atomic<bool>&) override {
        return sync_client::LockOutcome::Confirmed;
    }
};

std::string hex_of(const PairSessionId& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : id) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::optional<PairSessionId> session_of_hex(const std::string& text) {
    PairSessionId id{};
    if (text.size() < 2 * id.size()) return std::nullopt;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, id[i], 16);
        if (ec != std::errc()) return std::nullopt;
    }
    return id;
}

// Turns sync on for the device in QUORVANE_CRASH_DATA: the first device of
// the account, or the joiner once more after it settled.
TEST(PairChild, TurnsOn) {
    if (env("QUORVANE_CRASH_DATA").empty()) GTEST_SKIP() << "run by the runs below";
    auto device = FolderDevice::sign_in(env("QUORVANE_CRASH_DATA"), env("QUORVANE_CRASH_BASE"), kPairAccount,
                                        env("QUORVANE_CRASH_TOKENS"));
    ASSERT_TRUE(device);
    auto sync = std::make_shared<sync_client::SyncState>();
    sync->launch_memory().note_consent(kPairAccount);
    auto turned = sync_client::enable_with(sync_client::States{device->notebook, sync, device->auth},
                                           env("QUORVANE_CRASH_BASE"));
    ASSERT_TRUE(turned) << turned.error().display();
    answer(turned->outcome + (turned->failure ? " failed" : ""));
}

// The joiner in QUORVANE_CRASH_DATA pairs with the first device in
// QUORVANE_CRASH_FIRST, both in this process; the points count from the
// joiner's accept.
TEST(PairChild, Joins) {
    if (env("QUORVANE_CRASH_DATA").empty()) GTEST_SKIP() << "run by the runs below";
    const std::string base = env("QUORVANE_CRASH_BASE");
    auto first = FolderDevice::sign_in(env("QUORVANE_CRASH_FIRST"), base, kPairAccount,
                                       env("QUORVANE_CRASH_FIRST_TOKENS"));
    auto joiner = FolderDevice::sign_in(env("QUORVANE_CRASH_DATA"), base, kPairAccount, env("QUORVANE_CRASH_TOKENS"));
    ASSERT_TRUE(first && joiner);
    const sync_client::States first_three{first->notebook, std::make_shared<sync_client::SyncState>(), first->auth};
    const sync_client::States joiner_three{joiner->notebook, std::make_shared<sync_client::SyncState>(), joiner->auth};
    sync_client::SyncState& first_sync = *first_three.sync;
    sync_client::SyncState& joiner_sync = *joiner_three.sync;
    joiner_sync.launch_memory().note_consent(kPairAccount);

    using quorvane_sync::relay::PairMode;
    auto begun = sync_client::pair_begin_joining(joiner_three, base, PairMode::Sas, 1);
    ASSERT_TRUE(begun) << begun.error().display();
    {
        sync_client::PairingLock slot_lock = joiner_sync.pairing().lock_slot();
        const auto& held = std::get<sync_client::JoiningPairing>(joiner_sync.pairing().slot()->side);
        std::ofstream(env("QUORVANE_CRASH_SESSION")) << hex_of(held.machine.session().session_id);
    }
    OwnerPresent owner;
    auto authorized = sync_client::pair_authorize(first_three, base, 1,
                                                  sync_client::LockGate(owner, std::nullopt));
    ASSERT_TRUE(authorized) << authorized.error().display();
    auto joiner_sees = sync_client::pair_poll(*joiner->auth, joiner_sync, base);
    ASSERT_TRUE(joiner_sees) << joiner_sees.error().display();
    auto first_sees = sync_client::pair_poll(*first->auth, first_sync, base);
    ASSERT_TRUE(first_sees) << first_sees.error().display();
    ASSERT_TRUE(joiner_sees->sas && joiner_sees->sas == first_sees->sas) << "the devices show other digits";
    auto confirmed = sync_client::pair_confirm(*joiner->auth, joiner_sync, base);
    ASSERT_TRUE(confirmed) << confirmed.error().display();
    auto released = sync_client::pair_release(first_three, base);
    ASSERT_TRUE(released) << released.error().display();

    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    auto accepted = sync_client::pair_accept(joiner_three, base);
    quorvane_support::faults::disarm();
    answer(accepted ? accepted->outcome : accepted.error().serialize().dump());
}

const quorvane_sync::AccountId& account() {
    static const quorvane_sync::AccountId id = *quorvane_sync::AccountId::parse(kPairAccount);
    return id;
}

// A notebook folder with one note and sync consent.
void prepare(const fs::path& data, const char* note) {
    fs::create_directories(data);
    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
        return quorvane_storage::repository::upsert(
                   c, quorvane_storage::repository::Entry::make(*Uuid::parse(note), "written here", Timestamp{}))
            .has_value();
    }));
    ASSERT_TRUE(sync::consent::grant(notebook->path()));
}

bool holds_note(const fs::path& data, const char* note) {
    auto notebook = notebook_in(data);
    if (!notebook) return false;
    auto found = notebook->with_conn(
        [&](state::Connection& c) { return quorvane_storage::repository::fetch(c, *Uuid::parse(note)); });
    return found && found->has_value();
}

// The account's one device of its own and one joiner, in folders under one
// root, with the service that both sign in to.
class PairRun {
public:
    explicit PairRun(const fs::path& root) : root_(root) {}

    bool listening() const { return service_.listening(); }
    quorvane::testing::FakeRelay& relay() { return service_.relay().model(); }
    fs::path first() const { return root_ / "first"; }
    fs::path joiner() const { return root_ / "joiner"; }
    fs::path session_file() const { return root_ / "session"; }
    std::string child_errors() const { return read_file(root_ / "child.err"); }

    ChildEnd turn_on(const fs::path& data) {
        return run_child("PairChild.TurnsOn", root_, std::nullopt, vars(data));
    }
    ChildEnd join(std::optional<std::uint64_t> stop_at, std::vector<std::string> extra = {}) {
        auto variables = vars(joiner());
        for (auto& v : extra) variables.push_back(std::move(v));
        const auto issued = service_.auth().issue();
        variables.push_back("QUORVANE_CRASH_FIRST=" + first().string());
        variables.push_back("QUORVANE_CRASH_FIRST_TOKENS=" + issued.access_token + " " + issued.refresh_token + " " +
                            issued.session_id);
        variables.push_back("QUORVANE_CRASH_SESSION=" + session_file().string());
        std::error_code ec;
        fs::remove(session_file(), ec);
        return run_child("PairChild.Joins", root_, stop_at, std::move(variables));
    }
    std::optional<PairSessionId> last_session() const {
        std::error_code ec;
        if (!fs::exists(session_file(), ec)) return std::nullopt;
        return session_of_hex(read_file(session_file()));
    }

private:
    std::vector<std::string> vars(const fs::path& data) {
        const auto issued = service_.auth().issue();
        return {"QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_CRASH_BASE=" + service_.base(),
                "QUORVANE_CRASH_TOKENS=" + issued.access_token + " " + issued.refresh_token + " " + issued.session_id};
    }

    fs::path root_;
    testing::ServiceFake service_;
};

// What the relay holds for the account that a settled device must not change.
struct RelayHolds {
    std::optional<quorvane_sync::relay::SealedKeyset> keyset;
    std::uint64_t head = 0;
    std::size_t devices = 0;
    friend bool operator==(const RelayHolds&, const RelayHolds&) = default;
};

RelayHolds holds(quorvane::testing::FakeRelay& relay) {
    return RelayHolds{relay.keyset(kPairAccount), relay.head(kPairAccount), relay.device_rows(kPairAccount).size()};
}

std::optional<AccountKey> kept_account_key(const fs::path& data) {
    FolderStore store(data / "keychain");
    auto read = auth::load_account_key(store, account());
    return read ? *read : std::nullopt;
}

// Whatever the joiner kept opens what the relay holds: its account key is
// the account's, and its device key opens the keyset under the id it holds
// (the engine's, else the one remembered for the account).
void expect_only_keys_that_open(quorvane::testing::FakeRelay& relay, const fs::path& joiner,
                                const AccountKey& the_accounts) {
    if (auto kept = kept_account_key(joiner)) {
        EXPECT_TRUE(*kept == the_accounts) << "a foreign account key was kept";
    }
    FolderStore store(joiner / "keychain");
    auto device_key = auth::load_device_key(store, account());
    ASSERT_TRUE(device_key);
    if (!*device_key) return;
    auto notebook = notebook_in(joiner);
    ASSERT_TRUE(notebook);
    auto device = sync_client::turn_on::installed_device(*notebook);
    if (!device) {
        auto remembered = sync::candidate::entry(notebook->path(), kPairAccount);
        ASSERT_TRUE(remembered && *remembered) << "a device key kept for no device id";
        device = quorvane_sync::DeviceId::parse((*remembered)->device);
        ASSERT_TRUE(device);
    }
    const auto sealed = relay.keyset(kPairAccount);
    ASSERT_TRUE(sealed);
    auto keyset = quorvane_sync::crypto::keyset::Keyset::decode(sealed->body);
    ASSERT_TRUE(keyset);
    auto opened = keyset->open_with_device(*device, **device_key);
    ASSERT_TRUE(opened) << "the kept device key does not open the account's keyset";
    EXPECT_TRUE(*opened == the_accounts);
}

// The joiner landed: an engine, its keys opening the keyset and equal to
// the account's, its note in the notebook and at the account past what the
// first device left, no code owed, and no session waiting for an answer.
void expect_joined(quorvane::testing::FakeRelay& relay, const fs::path& joiner, const AccountKey& the_accounts,
                   std::uint64_t first_head) {
    auto notebook = notebook_in(joiner);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(sync_client::turn_on::installed_device(*notebook)) << "the joiner did not land";
    EXPECT_FALSE(sync::candidate::code_unsaved(notebook->path(), kPairAccount)) << "a pairing owes no code";
    notebook.reset();
    ASSERT_NO_FATAL_FAILURE(expect_only_keys_that_open(relay, joiner, the_accounts));
    EXPECT_TRUE(kept_account_key(joiner)) << "no account key kept";
    FolderStore store(joiner / "keychain");
    auto device_key = auth::load_device_key(store, account());
    EXPECT_TRUE(device_key && *device_key) << "no device key kept";
    EXPECT_TRUE(holds_note(joiner, kJoinerNote)) << "the pairing lost the joiner's note";
    EXPECT_GT(relay.head(kPairAccount), first_head) << "the joiner's note never reached the account";
    auto open = relay.account(kPairAccount).open_session();
    ASSERT_TRUE(open);
    EXPECT_FALSE(*open) << "a session still waits for an answer";
}

// A session the accept ran in is gone from the relay, or at most holds the
// answer sealed for the process that stopped.
void expect_session_over(quorvane::testing::FakeRelay& relay, const std::optional<PairSessionId>& id,
                         bool cancelled) {
    ASSERT_TRUE(id) << "no session was noted";
    auto seen = relay.account(kPairAccount).session(*id);
    if (cancelled) {
        EXPECT_FALSE(seen) << "a finished pairing's session is still at the relay";
    } else if (seen) {
        EXPECT_TRUE(seen->sealed.has_value()) << "a session the accept ran in waits for an answer";
    }
}

TEST(PairCrash, AJoinerStoppedAnywhereInItsAcceptLandsOnTheNextPairing) {
    quorvane::testing::TempFolder root;
    std::uint64_t points = 0;
    // A joiner that never synced lands in commits of its own; the stash's
    // points belong to notebooks that synced before.
    std::map<std::string, bool> stopped_at = {
        {"pair.wrap_published", false},    {"pair.device_key_stored", false}, {"pair.account_key_stored", false},
        {"pair.session_cancelled", false}, {"durable.rename", false},        {"storage.commit", false},
        {"relay.answered", false}};
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 400u) << "the accept never finished";
        const fs::path folder = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(folder);
        PairRun run(folder);
        ASSERT_TRUE(run.listening());
        ASSERT_NO_FATAL_FAILURE(prepare(run.first(), kFirstNote));
        ASSERT_NO_FATAL_FAILURE(prepare(run.joiner(), kJoinerNote));
        const ChildEnd first = run.turn_on(run.first());
        ASSERT_TRUE(first.finished()) << run.child_errors();
        ASSERT_EQ(first.answer, "first\n");
        const std::uint64_t first_head = run.relay().head(kPairAccount);
        const auto the_accounts = kept_account_key(run.first());
        ASSERT_TRUE(the_accounts);

        const ChildEnd stopped = run.join(n);
        if (stopped.finished()) {
            points = n - 1;
            EXPECT_EQ(stopped.answer, "rejoined\n");
            expect_joined(run.relay(), run.joiner(), *the_accounts, first_head);
            expect_session_over(run.relay(), run.last_session(), true);
            EXPECT_EQ(run.relay().device_rows(kPairAccount).size(), 2u);
            break;
        }
        ASSERT_TRUE(stopped.stopped_dead()) << "n=" << n << " status " << stopped.status << "\n"
                                            << run.child_errors();
        const std::string site = stopped.last_site();
        SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
        for (auto& [name, seen] : stopped_at) seen = seen || site.find(name) != std::string::npos;
        const auto stopped_session = run.last_session();
        ASSERT_NO_FATAL_FAILURE(expect_only_keys_that_open(run.relay(), run.joiner(), *the_accounts));

        const ChildEnd inside = run.join(1);
        ASSERT_TRUE(inside.stopped_dead() || inside.finished()) << run.child_errors();
        const ChildEnd again = run.join(std::nullopt);
        ASSERT_TRUE(again.finished()) << run.child_errors();
        EXPECT_EQ(again.answer, "rejoined\n");
        expect_joined(run.relay(), run.joiner(), *the_accounts, first_head);
        expect_session_over(run.relay(), run.last_session(), true);
        expect_session_over(run.relay(), stopped_session, false);
        // A registration the relay took whose answer the stop cut off finds
        // its row again rather than listing the joiner twice.
        EXPECT_EQ(run.relay().device_rows(kPairAccount).size(), 2u) << "the device rows after a stop at " << site;

        const RelayHolds settled = holds(run.relay());
        const ChildEnd further = run.turn_on(run.joiner());
        ASSERT_TRUE(further.finished()) << run.child_errors();
        EXPECT_EQ(further.answer, "rejoined\n");
        EXPECT_TRUE(holds(run.relay()) == settled) << "a settled joiner changed the relay";
        if (::testing::Test::HasFailure()) break;
        fs::remove_all(folder);
    }
    for (const auto& [name, seen] : stopped_at) EXPECT_TRUE(seen) << "no run stopped at " << name;
    std::cout << "[ points   ] pair_accept (joiner with one note): " << points << " crash points, each stopped at\n";
}

// The same accept with the n-th point failing its write or its request
// (EIO) in place of a stop: the accept answers what it answers, keeps only
// keys that open the keyset, and the next pairing lands the joiner.
TEST(PairCrash, AJoinerWhoseWriteOrRequestFailsAnywhereLandsOnTheNextPairing) {
    quorvane::testing::TempFolder root;
    std::uint64_t points = 0;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 400u) << "the accept never finished";
        const fs::path folder = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(folder);
        PairRun run(folder);
        ASSERT_TRUE(run.listening());
        ASSERT_NO_FATAL_FAILURE(prepare(run.first(), kFirstNote));
        ASSERT_NO_FATAL_FAILURE(prepare(run.joiner(), kJoinerNote));
        const ChildEnd first = run.turn_on(run.first());
        ASSERT_TRUE(first.finished()) << run.child_errors();
        const std::uint64_t first_head = run.relay().head(kPairAccount);
        const auto the_accounts = kept_account_key(run.first());
        ASSERT_TRUE(the_accounts);

        const ChildEnd failed = run.join(std::nullopt, {"QUORVANE_FAIL_AT=" + std::to_string(n) + ":5"});
        ASSERT_TRUE(failed.finished()) << "n=" << n << " status " << failed.status << "\n" << run.child_errors();
        const std::string mark = std::to_string(n) + " ";
        const auto at = ("\n" + failed.sites).find("\n" + mark);
        if (at == std::string::npos) {
            // Fewer than n points: nothing failed, and the accept landed.
            points = n - 1;
            EXPECT_EQ(failed.answer, "rejoined\n");
            expect_joined(run.relay(), run.joiner(), *the_accounts, first_head);
            break;
        }
        const std::string site = failed.sites.substr(at, failed.sites.find('\n', at) - at);
        SCOPED_TRACE("failed at point " + site + ", answered " + failed.answer);
        const auto failed_session = run.last_session();
        ASSERT_NO_FATAL_FAILURE(expect_only_keys_that_open(run.relay(), run.joiner(), *the_accounts));

        const ChildEnd again = run.join(std::nullopt);
        ASSERT_TRUE(again.finished()) << run.child_errors();
        EXPECT_EQ(again.answer, "rejoined\n");
        expect_joined(run.relay(), run.joiner(), *the_accounts, first_head);
        expect_session_over(run.relay(), run.last_session(), true);
        expect_session_over(run.relay(), failed_session, false);
        EXPECT_EQ(run.relay().device_rows(kPairAccount).size(), 2u) << "the device rows after a failure at " << site;

        const RelayHolds settled = holds(run.relay());
        const ChildEnd further = run.turn_on(run.joiner());
        ASSERT_TRUE(further.finished()) << run.child_errors();
        EXPECT_EQ(further.answer, "rejoined\n");
        EXPECT_TRUE(holds(run.relay()) == settled) << "a settled joiner changed the relay";
        if (::testing::Test::HasFailure()) break;
        fs::remove_all(folder);
    }
    std::cout << "[ points   ] pair_accept (joiner with one note): " << points << " points, each failed once\n";
}

}  // namespace
}  // namespace quorvane::sync_crash
