// Devices of one account edit and sync while, now and then, a notebook
// backed up to a second account moves into the first: merged into it (its
// notes join the account's) or replaced by it (its notes, all backed up to
// the second account, give way to the account's). A new notebook on the
// second account takes its place for the next move. Once every device has
// driven until nothing travels, the devices of the first account hold the
// same notes (not the same trash: see `view`); every note a merge brought in
// reached the account's log, and every note a replacement gave up is in the
// second account's log.
//
// QUORVANE_CONV_SEEDS sets the number of seeds, QUORVANE_CONV_FIRST_SEED the
// first, QUORVANE_CONV_STEPS the steps of each (240 unless set).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_relay.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/moves/merge.hpp"
#include "quorvane_sync/moves/replace.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace {

using namespace quorvane_sync;
namespace fs = std::filesystem;
namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

const char* const kFirst = "6F1C2B3A-0000-4000-8000-0000000000E1";
const char* const kSecond = "6F1C2B3A-0000-4000-8000-0000000000E2";
// The keyset is wrapped for this one device id, and each rebind names it together with
// device_key_, whichever notebook is moving.
const char* const kKeysetDevice = "0ABC0000-1111-2222-3333-4444555566E0";
// A fixed start keeps the timestamps of a run independent of the wall clock.
constexpr std::int64_t kStartMs = 1'783'762'200'000;

// atoll answers 0 for text that is no number, so unset, unreadable, zero and negative values all
// give the fallback. A first seed of 0 therefore runs as seed 1.
std::size_t env_count(const char* name, std::size_t fallback) {
    if (const char* text = std::getenv(name)) {
        const long long n = std::atoll(text);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return fallback;
}

// The 36 characters and the ending zero fill the 37 bytes exactly. Notes are numbered from 1,
// engine installs from 501 and rebinds from 901.
std::string id_text(std::uint64_t n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llu", static_cast<unsigned long long>(n));
    return text;
}

// Gives 32 consecutive byte values. The starts 0x21, 0x41 and 0x61 used below lie 32 apart, so the
// three arrays share no byte.
std::array<std::uint8_t, 32> counting(std::uint8_t first) {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

template <class E>
std::string error_text(const E& error) {
    // Error types print themselves in different ways; the choice is made at compile time, so a
    // type needs only one of the two methods.
    if constexpr (requires { error.debug(); }) {
        return error.debug();
    } else {
        return error.to_string();
    }
}
// Turns an error into an exception that names the place, so calls can be nested in expressions and
// the test catches a failure once per seed.
template <class T, class E>
T must(quorvane_support::Result<T, E> result, const std::string& where) {
    if (!result) throw std::runtime_error(where + ": " + error_text(result.error()));
    return std::move(result).value();
}
template <class E>
void must(quorvane_support::Result<void, E> result, const std::string& where) {
    if (!result) throw std::runtime_error(where + ": " + error_text(result.error()));
}

// One simulated notebook. The session cell is shared with the engine, while `account` is the
// harness's own note of which relay and key to use, so a move has to change both.
struct Device {
    std::optional<quorvane_storage::Connection> conn;
    backup::EngineSlot engine;
    std::shared_ptr<backup::SessionCell> cell = std::make_shared<backup::SessionCell>();
    std::string account;
};

// Plays one seed: random steps on a growing list of devices, then a settling phase that compares
// them. Between steps the last device is the only one on the second account and all before it are
// on the first; move() and settle() build on that.
class Moves {
public:
    Moves(std::uint64_t seed, fs::path folder) : rng_(seed * 0x9E3779B97F4A7C15ull + 11), folder_(std::move(folder)) {
        for (const char* account : {kFirst, kSecond}) {
            auto limits = fake_.limits(account);
            // Each move opens one more device on the second account and adds one to the first, so
            // the number of devices grows with the steps.
            limits.device_limit = 1'000;
            fake_.set_limits(account, limits);
        }
        created_.keyset.add_device_wrap(created_.account_key, *DeviceId::parse(kKeysetDevice), device_key_);
        // Only the first account has a keyset on its relay; the second works with the plain fixed
        // second_key_.
        must(first_.put_keyset({created_.keyset.generation, created_.keyset.encode()}, 0), "keyset");
    }

    void run(std::size_t steps) {
        for (int d = 0; d < 2; ++d) devices_.push_back(open_device(kFirst));
        devices_.push_back(open_device(kSecond));
        for (step_ = 0; step_ < steps; ++step_) {
            // The time grows by at least 1 ms a step and is common to all devices, so no two steps
            // edit with the same timestamp.
            now_ms_ += pick(1, 30'000);
            Device& device = devices_[static_cast<std::size_t>(pick(0, static_cast<int>(devices_.size()) - 1))];
            const int roll = pick(0, 99);
            // Of 100 rolls, 55 edit, 37 sync and 8 move, so 240 steps hold about 19 moves, on
            // average half of them merges.
            if (roll < 55) {
                edit(device);
            } else if (roll < 92) {
                pass(device);
            } else {
                move();
            }
        }
        settle();
    }

    std::uint64_t merges = 0, replacements = 0;

private:
    // All random choices pass through here, so their order is part of what a seed reproduces: one
    // extra call changes the rest of the run. The distribution is left to the standard library, so
    // another library may play the same seed differently.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    Timestamp now() const { return Timestamp{std::chrono::milliseconds{now_ms_}}; }
    std::string where() const { return "step " + std::to_string(step_); }

    const relay::SyncRelay& relay_of(const std::string& account) {
        if (account == kFirst) return first_;
        return second_;
    }
    const AccountKey& key_of(const std::string& account) {
        return account == kFirst ? created_.account_key : second_key_;
    }
    relay::PassOptions options() {
        relay::PassOptions options;
        options.label = "device";
        options.batch = 16;
        options.page = 32;
        return options;
    }

    Device open_device(const std::string& account) {
        Device device;
        // The counter is raised here and read again for the install id below, so device-1.db goes
        // with id 501 and no two devices of a run share either.
        const fs::path file = folder_ / ("device-" + std::to_string(++opened_) + ".db");
        device.conn.emplace(must(quorvane_storage::setup::open(file.string(), quorvane_storage::setup::Role::Writer),
                                 "open"));
        device.account = account;
        // The cell is filled before the engine receives it, so the engine starts out signed in.
        device.cell->set(backup::Session::signed_in(*AccountId::parse(account), "apple", std::nullopt));
        must(store::schema::create(*device.conn), "tables");
        device.engine.emplace(must(engine::Engine::install_with(*device.conn, id_text(500 + opened_), device.cell), "install"));
        return device;
    }

    void edit(Device& device) {
        const auto live = must(repository::all_ids(*device.conn), "ids");
        // Values 0 to 4 write a new note, 5 to 7 extend one and 8 or 9 delete one. An empty
        // notebook can only write, as there is no id to pick.
        const int what = pick(0, 9);
        if (live.empty() || what < 5) {
            // One counter serves the devices of both accounts, so a merge cannot bring in an id
            // that the first account already uses for another note.
            const std::uint64_t n = ++notes_;
            auto entry = repository::Entry::make(*Uuid::parse(id_text(n)), "note " + std::to_string(n), now());
            must(device.engine->mutate(*device.conn, now(), [&](engine::Mutation& m) { return m.save_entry(entry); }),
                 where());
            return;
        }
        const Uuid id = live[static_cast<std::size_t>(pick(0, static_cast<int>(live.size()) - 1))];
        if (what < 8) {
            auto entry = *must(repository::fetch(*device.conn, id), "fetch");
            // The step number marks each edit: note 3 changed at step 12 reads "note 3 +12", so a
            // lost edit can be told from the text.
            entry.text += " +" + std::to_string(step_);
            entry.updatedAt = now();
            must(device.engine->mutate(*device.conn, now(), [&](engine::Mutation& m) { return m.save_entry(entry); }),
                 where());
        } else {
            must(device.engine->mutate(*device.conn, now(), [&](engine::Mutation& m) { return m.delete_entry(id); }),
                 where());
        }
    }

    relay::DriveResult<relay::Driven> drive(Device& device, std::uint32_t passes) {
        return relay::drive_until_caught_up(*device.engine, *device.conn, relay_of(device.account),
                                            key_of(device.account), now(), options(), passes);
    }
    // A single pass may leave work behind, which lets devices drift apart between steps; moving
    // and settling allow 500 passes instead.
    void pass(Device& device) { must(drive(device, 1), where() + " pass"); }

    // The second account's notebook, caught up, moves into the first.
    void move() {
        Device& moving = devices_.back();
        // This has to come before the session changes: the notes must reach the second account's
        // log while the device still works with that account's relay and key. settle() later looks
        // for the replaced ones there.
        must(drive(moving, 500), where() + " catch up before the move");
        // The session changes before the move and `account` only after it. In between nothing may
        // call drive(), which would still choose the second account's relay; the move gets its
        // relay and key from the rebind.
        moving.cell->set(backup::Session::signed_in(*AccountId::parse(kFirst), "apple", std::nullopt));
        const backup::merge::Rebind rebind{id_text(900 + ++moves_), {}, *AccountId::parse(kFirst), first_,
                                           created_.account_key, *DeviceId::parse(kKeysetDevice), device_key_,
                                           options(), 32, 8};
        // Read before the move, because afterwards the notebook no longer shows which notes it
        // brought along.
        const auto held = must(repository::all_ids(*moving.conn), "ids");
        if (pick(0, 1)) {
            auto merged = must(backup::merge::merge_into_account(moving.engine, *moving.conn, moving.cell, rebind, now()),
                               where() + " merge");
            for (const auto& id : held) merged_in_.insert(id.text());
            ++merges;
        } else {
            for (const auto& id : held) given_up_.insert(id.text());
            must(backup::replace::replace_with_account(moving.engine, *moving.conn, moving.cell, rebind, now(), false),
                 where() + " replace");
            ++replacements;
        }
        moving.account = kFirst;
        // The push may reallocate the vector and leave `moving` dangling, so it stays the last
        // statement. It also puts a second-account device back at the end of the list.
        devices_.push_back(open_device(kSecond));
    }

    void settle() {
        // One round is not enough: what a later device uploads reaches the devices before it only
        // in the next round.
        for (int round = 0; round < 6; ++round)
            for (auto& device : devices_) must(drive(device, 500), "settle");
        std::optional<std::string> first_view;
        for (std::size_t d = 0; d < devices_.size(); ++d) {
            // The notebook still on the second account has other notes and is left out; the first
            // device on the first account serves as the reference.
            if (devices_[d].account != kFirst) continue;
            const std::string seen = view(devices_[d]);
            if (!first_view) {
                first_view = seen;
            } else {
                if (seen != *first_view) {
                    std::istringstream a(seen), b(*first_view);
                    // Only the lines that differ are printed. A note whose text differs shows up
                    // in both lists, a note missing on one side in just one.
                    std::set<std::string> la, lb;
                    for (std::string l; std::getline(a, l);) la.insert(l);
                    for (std::string l; std::getline(b, l);) lb.insert(l);
                    std::string diff;
                    for (const auto& l : la)
                        if (!lb.contains(l)) diff += "  only here: " + l + "\n";
                    for (const auto& l : lb)
                        if (!la.contains(l)) diff += "  only on the first: " + l + "\n";
                    ADD_FAILURE() << where() << ": device " << d << " does not agree with the first:\n" << diff;
                }
            }
        }
        // Agreement alone would not show a loss, since all devices could lack the same note; the
        // logs are therefore checked against the ids recorded at each move.
        EXPECT_TRUE(in_journal(kFirst, merged_in_)) << "a merged note never reached the account";
        EXPECT_TRUE(in_journal(kSecond, given_up_)) << "a replaced note was never backed up";
    }

    // A device's live notes, id and text, sorted. The trash is left out: it
    // is each notebook's own and does not converge. A merge seeds the
    // notebook's live notes only, so the rows its trash held before the merge
    // stay in that notebook's trash alone; and a deletion applied on a device
    // that holds neither the live row nor a trashed one writes no trash row,
    // so a device that first hears of a note with its deletion keeps nothing
    // of it.
    std::string view(Device& device) {
        std::string out;
        for (const auto& entry : must(repository::all_without_vectors(*device.conn), "notes"))
            out += entry.id.text() + " " + entry.text + "\n";
        // The lines are sorted so that the order in which the database returns notes does not
        // count. Splitting at line ends works because the texts written by edit() contain none.
        std::vector<std::string> lines;
        std::string line;
        for (char c : out) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const auto& l : lines) sorted += l + "\n";
        return sorted;
    }

    // Opens the log entries one at a time, so one that does not open is skipped without hiding the
    // others. Any entry naming the note counts, whatever its content, so a note edited or deleted
    // later still passes. The search stops at the first id that is missing.
    bool in_journal(const char* account, const std::set<std::string>& ids) {
        std::set<std::string> written;
        for (const auto& kept : fake_.journal(account)) {
            const std::vector<relay::SealedOp> one{kept.entry.op};
            auto opened = relay::open_ops(key_of(account), one);
            if (opened) written.insert(opened->front().record.text());
        }
        for (const auto& id : ids)
            if (!written.contains(id)) {
                ADD_FAILURE() << account << " lacks " << id;
                return false;
            }
        return true;
    }

    std::mt19937_64 rng_;
    fs::path folder_;
    // The order of these members matters, since they are built from top to bottom: the relay takes
    // its time from clock_, and both account relays come from fake_. The devices are declared
    // after them and so are destroyed first.
    quorvane::testing::ManualClock clock_;
    quorvane::testing::FakeRelay fake_{clock_.source()};
    quorvane::testing::FakeAccountRelay first_ = fake_.account(kFirst);
    quorvane::testing::FakeAccountRelay second_ = fake_.account(kSecond);
    crypto::keyset::Created created_ = crypto::keyset::Keyset::create(*AccountId::parse(kFirst),
                                                                      *Entropy32::make(counting(0x21)));
    AccountKey second_key_ = AccountKey::of(counting(0x61));
    DeviceKey device_key_ = DeviceKey::of(counting(0x41));
    std::vector<Device> devices_;
    std::set<std::string> merged_in_, given_up_;
    // This is the time given to the devices; the relay reads clock_, which the harness does not
    // advance.
    std::int64_t now_ms_ = kStartMs;
    std::uint64_t notes_ = 0;
    int opened_ = 0;
    int moves_ = 0;
    // Kept as a member so that where() can name the failing step; while settling it equals the
    // number of steps.
    std::size_t step_ = 0;
};

TEST(AccountMovesConvergence, devices_agree_after_notebooks_merge_into_or_are_replaced_by_the_account) {
    const std::size_t seeds = env_count("QUORVANE_CONV_SEEDS", 4);
    const std::size_t first = env_count("QUORVANE_CONV_FIRST_SEED", 1);
    const std::size_t steps = env_count("QUORVANE_CONV_STEPS", 240);
    std::uint64_t merges = 0, replacements = 0;
    for (std::size_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // mkdtemp replaces the X's in place, so from then on `pattern` holds the name of the real
        // folder.
        std::string pattern = (fs::temp_directory_path() / "qv-moves-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        {
            Moves moves(seed, pattern);
            try {
                moves.run(steps);
            } catch (const std::exception& failed) {
                // An exception ends this seed only as a recorded failure, so its counts are still
                // added and its folder is still removed.
                ADD_FAILURE() << failed.what();
            }
            merges += moves.merges;
            replacements += moves.replacements;
        }
        // The inner block has ended by now and destroyed the devices, whose database files lie in
        // this folder.
        fs::remove_all(pattern);
        // Stops at the first failing seed; the trace names it, and QUORVANE_CONV_FIRST_SEED can
        // start a run there.
        if (::testing::Test::HasFailure()) break;
    }
    std::fprintf(stderr, "account moves: %llu merges, %llu replacements\n", static_cast<unsigned long long>(merges),
                 static_cast<unsigned long long>(replacements));
    // Without moves the comparison would say nothing about them, so each kind must have occurred
    // at least once over all seeds. A run cut down to a few steps can fail here by chance alone.
    EXPECT_GT(merges, 0u);
    EXPECT_GT(replacements, 0u);
}

}  // namespace
