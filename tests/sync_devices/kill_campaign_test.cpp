// The multi-process kill campaign: three devices of one account, each the
// real program on its own data folder and keyring, sync installed through
// the libraries before their first start, signed in through the product's
// own sign-in commands, against the service fake as a program on loopback.
// Each device makes edits of its own notes through the notebook commands;
// every edit the device answered is journaled (fsync) before the next one
// goes out. Meanwhile devices are killed with SIGKILL 50 to 2,000 ms apart
// and started again on the same files, and the fake's relay fails calls:
// 503 with Retry-After, tokens that expired, answers dropped after the
// push was applied. Then the faults stop, every device is started and asked
// to sync until each one stands at the relay's head with nothing to push,
// and their notebooks are compared: the same notes, categories and record
// metadata on every device, trash rows that agree where two devices hold
// the same note, no op id offered with two bodies, and
// every journaled edit present on every device or superseded by a later
// edit of the same note. A device signed out on the way (a renewal answer
// lost, once by the fake's doing, or a kill after the service rotated its
// refresh token) is signed in again before the settling.
//
// Now and then a device is started on a notebook its engine cannot resume
// (it takes the notebook for a copy): its edits, deletions included, go
// straight to the notebook and the direct-writes marker stands; the start
// after puts the engine back, which must heal the debt at once (the marker
// gone when the host answers), and the checks above then hold for those
// edits too. Devices also make and remove categories of their own and
// delete trashed notes for good. Compaction is on (the relay asks for one
// early), and a device that is down may find its compaction marks cut short
// at any byte, as a kill in the middle of their plain write leaves them:
// they must read leniently, the start and the sync carrying on.
//
// With QUORVANE_DEVICE_LIES set the relay also lies through the churn: a
// share of pushes and pulls is answered with a captive portal's page or a
// body that is not JSON, and of pulls with a page without its first op,
// with an op served again, with ops swapped or reversed, emptied with more
// promised, with an op read before in another's place, with one op's sealed
// body tampered, or trickled slowly a byte at a time; of pushes with an
// answer for a push the relay then forgets. Then no device may end marked as
// ahead of the relay (the mark whose merge back uploads a whole notebook
// again as new ops), besides every check above. Pushes are refused too: as
// too large, as too many with a wait asked, and as unavailable after the
// relay applied them.
//
// QUORVANE_DEVICE_CHURN_S sets the seconds of churn (30 unless set; the soak
// form runs 120), QUORVANE_DEVICE_SEED the seed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "campaign_knobs.hpp"
#include "device_install.hpp"
#include "edit_journal.hpp"
#include "engine_switch.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "sign_in.hpp"
#include "sync/forgets.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDevices = 3;

class KillCampaign : public ::testing::Test {
protected:
    struct Member {
        std::unique_ptr<TestDevice> device;
        std::mutex mutex;  // held to start, kill or copy the host's address
        std::vector<std::string> notes;  // its own notes, live as far as it answered
        std::map<std::string, std::string> created;  // id -> createdAt
        std::vector<std::string> categories;  // its own categories, live as far as it answered
        std::uint64_t kills = 0;
        // While it runs without an engine: the fingerprint to put back.
        std::optional<Fingerprint> engine_off;
        std::uint64_t restarts = 0;
        // What it answered since it started without an engine: the killer
        // spares it until it answered a few edits, a deletion among them.
        std::atomic<int> engineless_answered{0};
        std::atomic<bool> engineless_deleted{false};
        bool spared() const { return engine_off && (engineless_answered < 5 || !engineless_deleted); }
    };

    TempFolder dir;
    std::unique_ptr<FakeServiceProcess> service;
    std::array<Member, kDevices> members;
    std::uint64_t seed = static_cast<std::uint64_t>(env_number("QUORVANE_DEVICE_SEED", 20261217));
    std::mt19937_64 random{seed};
    std::uint64_t edits_sent = 0;
    std::uint64_t edits_committed = 0;
    std::uint64_t faults_queued = 0;
    std::uint64_t signed_in_again = 0;
    std::uint64_t engineless_starts = 0;
    std::uint64_t healed_starts = 0;
    std::uint64_t marks_cut = 0;
    std::uint64_t category_edits = 0;
    std::uint64_t purges = 0;
    // Answered while the device ran without an engine: edits, and of them
    // trash moves, deletions for good and category removals.
    std::uint64_t engineless_edits = 0;
    std::uint64_t engineless_deletions = 0;
    // Categories whose making or removal went out unanswered: either way.
    std::set<std::string> categories_unsure;
    // Set while the churn runs: only then may a start go without an engine.
    std::atomic<bool> may_go_engineless{false};

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string fresh_id() {
        static const char* const kDigits = "0123456789ABCDEF";
        std::string id;
        for (int i = 0; i < 32; ++i) {
            int digit = pick(0, 15);
            if (i == 12) digit = 4;
            if (i == 16) digit = 8 + (digit & 3);
            id += kDigits[digit];
            if (i == 7 || i == 11 || i == 15 || i == 19) id += '-';
        }
        return id;
    }

    // Starts a device that is down, on its own files; true when it runs.
    bool ensure_running(Member& member) {
        std::lock_guard hold(member.mutex);
        // A program that ended without being killed crashed or aborted (the
        // lock-rank checker aborts on an inversion): that fails the run.
        if (auto status = member.device->ended_by_itself()) {
            ADD_FAILURE() << member.device->label() << " ended by itself, status " << *status << ":\n"
                          << member.device->log_tail();
            member.device->kill();
            return false;
        }
        if (member.device->running()) return true;
        const auto notebook = member.device->notebook();
        cut_marks_short(notebook);
        if (member.engine_off) {
            // Back with an engine: the debt is paid before the host answers.
            if (const std::string failed = switch_engine_on(notebook, *member.engine_off); !failed.empty()) {
                ADD_FAILURE() << member.device->label() << ": the engine could not be put back: " << failed;
                return false;
            }
            member.engine_off.reset();
            if (!member.device->start()) return false;
            // The host answers once the set-up, and so the notebook's opening, is done.
            (void)member.device->invoke("auth_status");
            if (direct_writes_owed(notebook)) {
                ADD_FAILURE() << member.device->label() << " started with its engine but did not heal:\n"
                              << member.device->log_tail();
                return false;
            }
            ++healed_starts;
            return true;
        }
        // Each device's first start again goes without an engine, later
        // ones now and then.
        if (may_go_engineless && (++member.restarts == 1 || pick(0, 5) == 0)) {
            std::string failed;
            member.engine_off = switch_engine_off(notebook, failed);
            if (!member.engine_off) {
                ADD_FAILURE() << member.device->label() << ": the engine could not be switched off: " << failed;
                return false;
            }
            if (!member.device->start()) return false;
            // The host answers once the set-up, and so the notebook's opening, is done.
            (void)member.device->invoke("auth_status");
            if (!direct_writes_owed(notebook)) {
                ADD_FAILURE() << member.device->label() << " started without an engine and left no marker:\n"
                              << member.device->log_tail();
                return false;
            }
            ++engineless_starts;
            member.engineless_answered = 0;
            member.engineless_deleted = false;
            return true;
        }
        return member.device->start();
    }

    // A third of the time, the marks of a device that is down are cut at a
    // random byte.
    void cut_marks_short(const std::filesystem::path& notebook) {
        const auto marks = notebook.parent_path() / sync::kCompactionMarker;
        std::error_code ec;
        const auto size = std::filesystem::file_size(marks, ec);
        if (ec || size == 0 || pick(0, 2) != 0) return;
        std::filesystem::resize_file(marks, static_cast<std::uintmax_t>(pick(0, static_cast<int>(size) - 1)), ec);
        if (!ec) ++marks_cut;
    }

    // Queues a round of relay faults: each met by the route's next calls.
    void queue_faults() {
        const nlohmann::json faults[] = {
            {{"kind", "status"}, {"status", 503}, {"retryAfter", "1"}, {"times", 2}},
            {{"kind", "applyThenDrop"}, {"times", 1}},
            {{"kind", "tokenExpiredOnce"}, {"times", 1}},
        };
        for (const char* route : {"push", "pull"}) {
            for (const auto& fault : faults) {
                if (std::string(route) == "pull" && fault["kind"] == "applyThenDrop") continue;
                auto answer = service->post(std::string("/__fake/relay/fault?route=") + route, fault);
                if (answer && answer->status == 204) ++faults_queued;
            }
        }
    }

    // With the relay lying, a round of refused pushes too: too large, too
    // many with a wait asked, and unavailable after the push was applied.
    void queue_refused_pushes() {
        const nlohmann::json refusals[] = {
            {{"kind", "status"}, {"status", 413}, {"times", 1}},
            {{"kind", "status"}, {"status", 429}, {"retryAfter", "2"}, {"times", 1}},
            {{"kind", "applyThenStatus"}, {"status", 503}, {"times", 1}},
        };
        for (const auto& refusal : refusals) {
            auto answer = service->post("/__fake/relay/fault?route=push", refusal);
            if (answer && answer->status == 204) ++faults_queued;
        }
    }

    // One edit of a device's own notes: a new note, a new text for one, or
    // its deletion. Journaled before it goes out and once it was answered.
    void edit(EditJournal& journal, int d) {
        Member& member = members[static_cast<std::size_t>(d)];
        int port = 0;
        std::string token;
        {
            std::lock_guard hold(member.mutex);
            if (!member.device->running()) return;
            port = member.device->host_port();
            token = member.device->token();
        }
        const int roll = pick(0, 99);
        if (roll < 8) return edit_category(member, port, token);
        JournaledEdit e;
        e.device = member.device->label();
        e.n = ++edits_sent;
        const bool create = member.notes.empty() || roll < 50;
        const bool remove = !create && roll >= 85;
        if (create) {
            e.id = fresh_id();
        } else {
            e.id = member.notes[static_cast<std::size_t>(pick(0, static_cast<int>(member.notes.size()) - 1))];
        }
        if (!remove) e.text = member.device->label() + " edit " + std::to_string(e.n);
        ASSERT_TRUE(journal.attempt(e));
        std::optional<nlohmann::json> answer;
        if (remove) {
            answer = TestDevice::invoke_at(port, token, "entry_delete", {{"id", e.id}});
            // Now and then deleted for good at once: a note gone from the
            // trash too.
            if (answer && answer->contains("ok") && pick(0, 2) == 0) {
                auto purged = TestDevice::invoke_at(port, token, "deleted_delete_now", {{"id", e.id}});
                if (purged && purged->contains("ok")) {
                ++purges;
                if (member.engine_off) ++engineless_deletions, member.engineless_deleted = true;
            }
            }
        } else {
            const std::string now = iso_of_ms(wall_ms());
            const std::string created = member.created.count(e.id) ? member.created[e.id] : now;
            answer = TestDevice::invoke_at(
                port, token, "entry_upsert",
                {{"entry", {{"id", e.id}, {"text", *e.text}, {"createdAt", created}, {"updatedAt", now}}}});
            if (answer && answer->contains("ok")) member.created[e.id] = created;
        }
        if (!answer || !answer->contains("ok")) return;  // killed, or refused while it started
        e.committed = true;
        ASSERT_TRUE(journal.committed(e));
        ++edits_committed;
        if (member.engine_off) note_engineless(member, remove);
        if (create) member.notes.push_back(e.id);
        if (remove) std::erase(member.notes, e.id);
        // As the page does after a write: the drive loop is nudged.
        (void)TestDevice::invoke_at(port, token, "data_changed");
    }

    void note_engineless(Member& member, bool deletion) {
        ++engineless_edits;
        ++member.engineless_answered;
        if (!deletion) return;
        ++engineless_deletions;
        member.engineless_deleted = true;
    }

    // A category of the device's own made, or one removed. Their agreement
    // is checked with the rest of the notebook.
    void edit_category(Member& member, int port, const std::string& token) {
        if (member.categories.empty() || pick(0, 1) == 0) {
            const std::string id = fresh_id();
            const std::string name = member.device->label() + " list " + std::to_string(++category_edits);
            const nlohmann::json category{{"id", id}, {"name", name}, {"shortcut", id.substr(0, 8)},
                                          {"colorHex", "#3366AA"}};
            auto answer = TestDevice::invoke_at(port, token, "category_upsert", {{"category", category}});
            if (answer && answer->contains("ok")) {
                member.categories.push_back(id);
                if (member.engine_off) note_engineless(member, false);
            } else {
                categories_unsure.insert(id);
            }
        } else {
            const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(member.categories.size()) - 1));
            const std::string id = member.categories[at];
            auto answer = TestDevice::invoke_at(port, token, "category_delete", {{"id", id}});
            ++category_edits;
            if (answer && answer->contains("ok")) {
                member.categories.erase(member.categories.begin() + static_cast<long>(at));
                if (member.engine_off) note_engineless(member, true);
            } else {
                categories_unsure.insert(id);
            }
        }
        (void)TestDevice::invoke_at(port, token, "data_changed");
    }

    // Every device's view, once each runs; empty when one cannot be read.
    std::vector<NotebookView> views() {
        std::vector<NotebookView> out;
        for (auto& member : members) out.push_back(read_notebook(member.device->notebook().string()));
        return out;
    }

    std::uint64_t relay_head() {
        auto account = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
        return account ? (*account)["head"].get<std::uint64_t>() : 0;
    }

    // Nothing left to push or pull anywhere, and the same notes: what the
    // settling waits for; the comparison after it looks at everything.
    bool caught_up(const std::vector<NotebookView>& seen, std::uint64_t head) {
        for (const auto& view : seen) {
            if (!view.error.empty() || view.outbox != 0 || view.position != head) return false;
            if (view.shared.entries != seen.front().shared.entries) return false;
        }
        return true;
    }

    // For a failure's message: what the journal says of the notes two trash
    // dumps disagree on.
    std::string trash_story(const EditJournal& journal, const std::vector<std::string>& a,
                            const std::vector<std::string>& b) {
        auto ids = [](const std::vector<std::string>& rows) {
            std::set<std::string> out;
            for (const auto& row : rows) out.insert(row.substr(1, 36));
            return out;
        };
        const auto in_a = ids(a);
        const auto in_b = ids(b);
        std::string story;
        int told = 0;
        for (const auto& e : journal.read()) {
            if (told > 40) break;
            if (in_a.count(e.id) == in_b.count(e.id)) continue;
            story += "\n  " + e.id + (in_a.count(e.id) ? " (first only)" : " (second only)") + " n=" +
                     std::to_string(e.n) + " " + e.device + (e.committed ? " committed " : " attempt ") +
                     e.text.value_or("(delete)");
            ++told;
        }
        return story;
    }

    // A device the service signed out is signed in again, as its user
    // would, and its outbox must then reach the others. The one way a kill
    // may cost a session: killed after the service rotated its refresh
    // token and before it kept the new pair, it offers the old token at its
    // next start and is refused as reused. So each sign-out must be matched
    // by such a refusal; any other is a fault. False on a failure.
    bool signed_in_again_if_cut_off(Member& member) {
        const auto status = member.device->ok("auth_status");
        // No answer: the next round looks again (a device that died is
        // caught by ensure_running).
        if (!status || (*status)["state"] == "signedIn") return true;
        const auto refusals = service->get_json("/__fake/auth/refusals");
        const long long reused = refusals ? (*refusals)["reusedRefreshTokens"].get<long long>() : 0;
        if (static_cast<long long>(signed_in_again) >= reused) {
            ADD_FAILURE() << member.device->label() << " is no longer signed in (" << status->dump()
                          << ") but the service refused only " << reused
                          << " reused refresh tokens for " << signed_in_again << " devices signed in again\n"
                          << member.device->log_tail(2000);
            return false;
        }
        if (const std::string failed = sign_in(*member.device, *service); !failed.empty()) {
            ADD_FAILURE() << member.device->label() << " could not sign in again: " << failed;
            return false;
        }
        ++signed_in_again;
        return true;
    }

    // What the journal check found wrong in one notebook: notes whose text
    // is none their edits allow (lost), notes no edit made (stray copies).
    struct JournalFaults {
        std::size_t lost = 0;
        std::size_t stray = 0;
    };

    void run_campaign(std::chrono::seconds churn);
    // With `only`, the edits of that device alone. Each fault fails the test
    // and is counted in the answer.
    JournalFaults check_journal(const EditJournal& journal, const NotebookView& view, const std::string& only = {});
};

void KillCampaign::run_campaign(std::chrono::seconds churn) {
    std::printf("campaign: seed %llu\n", static_cast<unsigned long long>(seed));
    service = std::make_unique<FakeServiceProcess>(service_fake_program(), dir.path());
    ASSERT_TRUE(service->ready());
    // Compaction as soon as the log holds a few dozen ops. The long form
    // sends a quarter of a million edits, far more than a person's account
    // holds: the quota is raised out of its way, since a full relay (which
    // stops a device that is behind and still has ops to push) is not what
    // this campaign is about.
    {
        auto limits = service->post(std::string("/__fake/relay/limits?account=") + kFakeAccount,
                                    {{"compactAt", 40}, {"quotaBytes", 4ull << 30}, {"quotaOps", 10'000'000}});
        ASSERT_TRUE(limits && limits->status == 204);
    }
    std::array<std::uint8_t, 32> key{};
    for (auto& b : key) b = static_cast<std::uint8_t>(pick(0, 255));
    for (int d = 0; d < kDevices; ++d) {
        auto& member = members[static_cast<std::size_t>(d)];
        const std::string label = std::string("Desk ") + static_cast<char>('A' + d);
        member.device = std::make_unique<TestDevice>(dir.path() / label.substr(5), service->base(), label);
        ASSERT_TRUE(member.device->keyring_ready()) << label;
        char device_id[37];
        std::snprintf(device_id, sizeof device_id, "D0000000-0000-4000-8000-%012d", d + 1);
        ASSERT_EQ(install_sync(*member.device, service->base(), {kFakeAccount, device_id, key}), "") << label;
    }
    // Every registration before any device signs in: the fake's sessions
    // without a device key then need no proof.
    for (auto& member : members) {
        ASSERT_TRUE(member.device->start()) << member.device->label();
        ASSERT_EQ(sign_in(*member.device, *service), "") << member.device->label();
    }
    // The drive loop and its commands must be there for anything to travel;
    // without them the churn still checks that every device keeps its own
    // answered edits through the kills.
    std::string no_sync;
    {
        auto nudged = members[0].device->invoke("sync_nudge");
        if (!nudged || !nudged->contains("ok"))
            no_sync = "this build has no sync client to drive: \"sync_nudge\" answers " +
                      (nudged ? nudged->dump() : std::string("nothing"));
    }

    EditJournal journal(dir.path() / "journal.jsonl");
    ASSERT_TRUE(journal.open());
    const bool lying = std::getenv("QUORVANE_DEVICE_LIES") != nullptr;
    if (lying) {
        auto lies = service->post("/__fake/relay/lie",
                                  {{"rate", 0.15},
                                   {"kinds", {"dropFirstOp", "repeatOp", "swapOps", "reversePage", "emptyPage",
                                              "html", "notJson", "tamperOp", "trickle", "substituteOp", "forgetPush"}},
                                   {"seed", seed}});
        ASSERT_TRUE(lies && lies->status == 204);
    }

    // The churn: edits on every device, faults at the relay, and a killer.
    std::atomic<bool> churning{true};
    may_go_engineless = true;
    std::thread killer([&] {
        std::mt19937_64 own(random());
        while (churning) {
            const auto gap = std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 2000)(own));
            const auto until = Clock::now() + gap;
            while (churning && Clock::now() < until) std::this_thread::sleep_for(10ms);
            if (!churning) break;
            auto& member = members[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, kDevices - 1)(own))];
            std::lock_guard hold(member.mutex);
            if (!member.device->running() || member.spared()) continue;
            member.device->kill();
            ++member.kills;
        }
    });
    const auto end = Clock::now() + churn;
    auto next_faults = Clock::now();
    // Once, halfway: the next renewal rotates the refresh token and its
    // answer is cut off, as a kill at the wrong moment does now and then.
    // The device that made it is signed out at its next renewal and signed
    // in again at the settling; until then its edits wait.
    const auto renewal_cut_off = Clock::now() + churn / 2;
    bool renewal_cut_off_queued = false;
    while (Clock::now() < end && !HasFatalFailure()) {
        if (Clock::now() >= next_faults) {
            queue_faults();
            if (lying) queue_refused_pushes();
            next_faults = Clock::now() + std::chrono::milliseconds(pick(2000, 4000));
        }
        if (!renewal_cut_off_queued && Clock::now() >= renewal_cut_off) {
            auto queued = service->post("/__fake/auth/script?path=/auth/refresh", {{"status", 0}, {"drop", true}});
            ASSERT_TRUE(queued && queued->status == 204);
            renewal_cut_off_queued = true;
        }
        const int d = pick(0, kDevices - 1);
        if (!ensure_running(members[static_cast<std::size_t>(d)])) {
            ADD_FAILURE() << "device " << d << " did not start again";
            break;
        }
        edit(journal, d);
    }
    churning = false;
    killer.join();
    may_go_engineless = false;
    // A device still running without its engine is stopped as a kill does;
    // its next start heals.
    for (auto& member : members) {
        std::lock_guard hold(member.mutex);
        if (member.engine_off && member.device->running()) {
            member.device->kill();
            ++member.kills;
        }
    }
    ASSERT_FALSE(HasFailure());

    if (!no_sync.empty()) {
        for (auto& member : members) member.device->kill();
        const auto seen = views();
        for (std::size_t d = 0; d < seen.size(); ++d) {
            EXPECT_EQ(seen[d].error, "") << members[d].device->label();
            check_journal(journal, seen[d], members[d].device->label());
        }
        std::uint64_t kills = 0;
        for (auto& member : members) kills += member.kills;
        std::printf("campaign: %llu edits sent, %llu answered, %llu kills, no sync\n",
                    static_cast<unsigned long long>(edits_sent), static_cast<unsigned long long>(edits_committed),
                    static_cast<unsigned long long>(kills));
        EXPECT_GT(kills, 0u);
        EXPECT_GT(edits_committed, 0u);
        GTEST_SKIP() << no_sync;
    }

    // Faults off; every device up, asked to sync until all stand at the
    // head with nothing to push and agree.
    ASSERT_TRUE(service->post("/__fake/relay/clear-faults"));
    std::uint64_t lies_told = 0;
    std::uint64_t pushes_forgotten = 0;
    std::uint64_t ops_substituted = 0;
    if (lying) {
        auto told = service->get_json("/__fake/relay/lie");
        if (told) {
            lies_told = told->value("told", std::uint64_t{0});
            pushes_forgotten = told->value("forgotten", std::uint64_t{0});
            ops_substituted = told->value("substituted", std::uint64_t{0});
        }
        auto off = service->post("/__fake/relay/lie", {{"rate", 0.0}, {"kinds", nlohmann::json::array()}});
        ASSERT_TRUE(off && off->status == 204);
    }
    for (auto& member : members) ASSERT_TRUE(ensure_running(member));
    std::vector<NotebookView> seen;
    std::uint64_t head = 0;
    // A device is stuck only when it stops moving: the give-up runs from the
    // last pass that took any device further along the log, so a long run's
    // hundreds of thousands of ops may take as long as they take to read.
    auto give_up = Clock::now() + 120s;
    const auto last_resort = Clock::now() + 30min;
    std::uint64_t reached = 0;
    bool settled = false;
    while (!settled && Clock::now() < give_up && Clock::now() < last_resort) {
        for (auto& member : members) {
            ASSERT_TRUE(ensure_running(member)) << member.device->label();
            ASSERT_TRUE(signed_in_again_if_cut_off(member));
            (void)member.device->invoke("sync_now");
        }
        head = relay_head();
        seen = views();
        settled = caught_up(seen, head);
        std::uint64_t along = 0;
        for (const auto& view : seen) along += view.position;
        if (along > reached) {
            reached = along;
            give_up = Clock::now() + 120s;
        }
    }
    // What each device said of its last pass helps read a run that did not
    // settle.
    for (std::size_t d = 0; d < members.size() && !settled; ++d) {
        auto& member = members[d];
        const auto last = member.device->invoke("sync_now");
        const NotebookView& view = seen[d];
        ADD_FAILURE() << member.device->label() << " after the settling: " << (last ? last->dump() : "no answer")
                      << "\n" << view.outbox << " ops to push, at " << view.position << " of the relay's " << head
                      << (view.error.empty() ? "" : ", notebook unreadable: " + view.error) << "\n"
                      << member.device->log_tail(2000);
    }
    std::uint64_t kills = 0;
    for (auto& member : members) kills += member.kills;
    std::printf("campaign: %llu edits sent, %llu answered, %llu kills, %llu faults queued, relay head %llu, "
                "%llu devices signed in again\n",
                static_cast<unsigned long long>(edits_sent), static_cast<unsigned long long>(edits_committed),
                static_cast<unsigned long long>(kills), static_cast<unsigned long long>(faults_queued),
                static_cast<unsigned long long>(head), static_cast<unsigned long long>(signed_in_again));
    if (lying)
        std::printf("campaign: %llu lies told, %llu pushes answered and forgotten, %llu pages with an op read before\n",
                    static_cast<unsigned long long>(lies_told), static_cast<unsigned long long>(pushes_forgotten),
                    static_cast<unsigned long long>(ops_substituted));
    for (auto& member : members) member.device->kill();
    seen = views();
    std::size_t trash_apart = 0;
    // Counted as they are checked: notes lost, devices that disagree with the
    // first, devices left short of the end, notes no edit made.
    std::size_t lost = 0, divergent = 0, stuck = 0, stray = 0;
    for (std::size_t d = 0; d < seen.size(); ++d) {
        EXPECT_EQ(seen[d].error, "") << members[d].device->label();
        EXPECT_EQ(seen[d].outbox, 0u) << members[d].device->label() << " still has ops to push";
        EXPECT_EQ(seen[d].position, head) << members[d].device->label() << " stands below the relay's head";
        EXPECT_FALSE(seen[d].relay_behind) << members[d].device->label() << " was marked as ahead of the relay";
        if (!seen[d].error.empty() || seen[d].outbox != 0 || seen[d].position != head || seen[d].relay_behind) ++stuck;
        const auto& a = seen[0].shared;
        const auto& b = seen[d].shared;
        if (a.entries != b.entries || a.categories != b.categories || a.meta != b.meta) ++divergent;
        EXPECT_TRUE(a.entries == b.entries) << "notes differ: " << first_difference(a.entries, b.entries);
        // A note deleted before a device ever held it never enters that
        // device's trash, so trashes may hold different notes; a note in
        // two trashes is the same row in both, and none is a live note.
        std::map<std::string, std::string> first_trash;
        for (const auto& row : a.trashed) first_trash[row.substr(1, 36)] = row;
        std::set<std::string> live_ids;
        for (const auto& [id, text] : seen[d].texts) live_ids.insert(id);
        for (const auto& row : b.trashed) {
            const std::string id = row.substr(1, 36);
            EXPECT_FALSE(live_ids.count(id)) << members[d].device->label() << " has live note " << id << " in its trash";
            if (auto both = first_trash.find(id); both != first_trash.end()) {
                EXPECT_EQ(both->second, row) << "note " << id << " trashed differently on "
                                             << members[d].device->label() << trash_story(journal, a.trashed, b.trashed);
            }
        }
        if (a.trashed != b.trashed) ++trash_apart;
        EXPECT_TRUE(a.categories == b.categories)
            << "categories differ: " << first_difference(a.categories, b.categories);
        EXPECT_TRUE(a.meta == b.meta) << "record metadata differs: " << first_difference(a.meta, b.meta);
        const JournalFaults faults = check_journal(journal, seen[d]);
        lost += faults.lost;
        stray += faults.stray;
        // Every category a device answered for is there, every one it
        // answered the removal of is gone, on every device.
        std::set<std::string> held;
        for (const auto& row : b.categories) held.insert(row.substr(1, 36));
        for (const auto& member : members) {
            for (const auto& id : member.categories)
                EXPECT_TRUE(held.count(id) || categories_unsure.count(id))
                    << members[d].device->label() << " lacks " << member.device->label() << "'s category " << id;
        }
        for (const auto& id : held) {
            const bool live = std::any_of(members.begin(), members.end(), [&](const Member& m) {
                return std::find(m.categories.begin(), m.categories.end(), id) != m.categories.end();
            });
            EXPECT_TRUE(live || categories_unsure.count(id))
                << members[d].device->label() << " holds category " << id << ", removed where it was made";
        }
    }
    std::printf("campaign: %zu of the other %d devices hold other deleted notes in their trash than the first\n",
                trash_apart, kDevices - 1);
    std::printf("campaign: %zu devices, %zu lost, %zu divergent, %zu stuck, %zu stray copies\n", seen.size(), lost,
                divergent, stuck, stray);
    EXPECT_EQ(lost + divergent + stuck + stray, 0u);
    auto account = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
    ASSERT_TRUE(account);
    std::printf("campaign: %llu starts without an engine (%llu edits answered there, %llu of them deletions), "
                "%llu healed, %llu compaction marks cut short, "
                "%llu category edits, %llu notes deleted for good, relay generation %s\n",
                static_cast<unsigned long long>(engineless_starts), static_cast<unsigned long long>(engineless_edits),
                static_cast<unsigned long long>(engineless_deletions), static_cast<unsigned long long>(healed_starts),
                static_cast<unsigned long long>(marks_cut), static_cast<unsigned long long>(category_edits),
                static_cast<unsigned long long>(purges), (*account)["generation"].dump().c_str());
    EXPECT_GT(engineless_deletions, 0u) << "no deletion was made without an engine";
    EXPECT_EQ(healed_starts, engineless_starts) << "every start without an engine is followed by a healing one";
    EXPECT_EQ((*account)["secondBodies"], 0) << "an op id reached the relay with two bodies";
    EXPECT_GT(kills, 0u);
    EXPECT_GT(edits_committed, 0u);
}

// Every journaled edit is what each note holds now, unless a later edit of
// the same note was sent after it (answered or cut off by a kill). Notes no
// answered edit created may be there or not; no other note is.
KillCampaign::JournalFaults KillCampaign::check_journal(const EditJournal& journal, const NotebookView& view,
                                                        const std::string& only) {
    JournalFaults faults;
    std::map<std::string, std::string> live(view.texts.begin(), view.texts.end());
    std::map<std::string, std::vector<JournaledEdit>> by_note;
    for (const auto& e : journal.read())
        if (only.empty() || e.device == only) by_note[e.id].push_back(e);
    std::set<std::string> known;
    for (const auto& [id, edits] : by_note) {
        known.insert(id);
        const JournaledEdit* last = nullptr;
        for (const auto& e : edits)
            if (e.committed && (!last || e.n > last->n)) last = &e;
        // What the note may hold: the last answered edit, or any edit sent
        // after it (none for a deletion).
        std::set<std::optional<std::string>> allowed;
        if (last) allowed.insert(last->text);
        for (const auto& e : edits)
            if (!e.committed && (!last || e.n > last->n)) allowed.insert(e.text);
        if (!last) allowed.insert(std::nullopt);  // never answered: may never have landed
        const auto found = live.find(id);
        const std::optional<std::string> holds =
            found == live.end() ? std::nullopt : std::optional<std::string>(found->second);
        if (!allowed.count(holds)) ++faults.lost;
        EXPECT_TRUE(allowed.count(holds)) << "note " << id << " holds " << holds.value_or("(nothing)")
                                          << " but its last answered edit was "
                                          << (last ? last->text.value_or("(deleted)") : "(none)");
    }
    for (const auto& [id, text] : live) {
        if (!known.count(id)) ++faults.stray;
        EXPECT_TRUE(known.count(id)) << "a note no edit made: " << id << " " << text;
    }
    return faults;
}

TEST_F(KillCampaign, devices_killed_while_they_edit_and_sync_agree_once_faults_stop) {
    run_campaign(std::chrono::seconds(env_number("QUORVANE_DEVICE_CHURN_S", 30)));
    // A failed run leaves its folders (notebooks, logs, journal) for a look.
    if (HasFailure()) {
        const auto kept = std::filesystem::temp_directory_path() / ("quorvane-kill-campaign-" + std::to_string(::getpid()));
        // File by file: the devices' bus sockets cannot be copied, and a
        // whole-tree copy stops at the first of them.
        std::error_code ec;
        std::filesystem::create_directories(kept, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(dir.path(), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto to = kept / std::filesystem::relative(it->path(), dir.path());
            std::error_code one;
            if (it->is_directory(one))
                std::filesystem::create_directories(to, one);
            else if (it->is_regular_file(one))
                std::filesystem::copy_file(it->path(), to, std::filesystem::copy_options::overwrite_existing, one);
        }
        std::printf("campaign: the run's folders are kept in %s\n", kept.c_str());
    }
}

}  // namespace
}  // namespace quorvane::testing
