/*
 * Plays out what a stopped process may leave in the journal and checks what the next launch makes
 * of it. The Repair table pairs each record and notebook condition with the record and step names
 * expected afterwards; its test writes the record, runs repair_at_launch and compares journal,
 * trail, marker files, entries and events. Separate tests cover a journal that cannot be read, a
 * deletion left in flight, a replacement of the contents and the page notice commands.
 */
#include "emptied/launch.hpp"

#include "emptied/halves.hpp"
#include "emptied/tests/emptied_fixture.hpp"
#include "state/identity_installer.hpp"

namespace quorvane::emptied::testing {
namespace {

using auth::Emptying;
using auth::EmptyKind;
using auth::OwedParts;
using auth::Retired;

// Only Empty lets the repair finish a mark that is not committed; the other three make it abandon
// the mark. A committed mark is finished without looking at the notebook.
enum class Notebook { WithEntries, Empty, EmptyWithEngine, Unreadable };

// The trail is compared whole, so order counts: the surroundings, then dictation, then the
// provider. The last name ends in (owed) because the launch repair passes clear_key_now as false.
const std::vector<std::string> kWipeFinish = {
    "sync::forget_compaction_marks",
    "settings_sync::SettingsBridge::forget",
    "settings_sync::SettingsStore::forget_sync_state",
    "dictation::cancel_all",
    "dictation::clear_spool",
    "cleanup::ProviderCleanup::wipe(owed)",
};
const std::vector<std::string> kRemoveFinish = {
    "sync::forget_compaction_marks",
    "settings_sync::SettingsBridge::forget",
    "settings_sync::SettingsStore::forget_sync_state",
};

// One row: the journal and notebook as the process stopped, then the journal and trail the repair
// must leave.
struct Stop {
    const char* name;
    OwedParts journal;
    Notebook notebook;
    OwedParts after;
    std::vector<std::string> calls;
};

OwedParts wipe_marked(bool committed) {
    OwedParts p;
    p.emptying = Emptying{EmptyKind::Wipe, committed, std::nullopt, std::nullopt};
    p.page = true;
    p.page_wiped = committed;
    return p;
}
// abandon drops the emptying and page, the only two things an uncommitted mark had set, which
// leaves an empty record.
OwedParts abandoned() {
    return OwedParts{};
}
OwedParts wipe_finished() {
    OwedParts p;
    p.page = true;
    p.page_wiped = true;
    p.keys = true;
    // The wipe marks above carry no session id, so finish_marking sets session as well as keys.
    p.session = true;
    return p;
}
const Retired kRetiring{"0F8FAD5B-D9CB-469F-A165-70867728950E", "DEVICE", std::nullopt};
OwedParts remove_committed() {
    OwedParts p;
    p.emptying = Emptying{EmptyKind::Remove, true, "session-9", kRetiring};
    p.page = true;
    p.cut_off_notice = "x";
    return p;
}
OwedParts remove_finished() {
    OwedParts p;
    p.page = true;
    p.leaving_session = "session-9";
    p.retired = kRetiring;
    return p;
}

class Repair : public EmptiedTest, public ::testing::WithParamInterface<Stop> {};

TEST_P(Repair, FinishesOrAbandonsAsTheJournalSays) {
    const Stop& stop = GetParam();
    ready();
    switch (stop.notebook) {
        case Notebook::WithEntries:
            add_entry(kIdA);
            break;
        case Notebook::Empty:
            break;
        case Notebook::EmptyWithEngine: {
            // An engine in the slot is enough for the repair to treat the notebook as not emptied,
            // even with no entry in it.
            state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
            ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
                return notebook->install_on_slot(slot, writer, installer);
            }));
            break;
        }
        case Notebook::Unreadable:
            // With its table renamed the notebook stays open, but reading the entries fails.
            ASSERT_TRUE(notebook->with_conn([](state::Connection& c) {
                return c.execute("ALTER TABLE \"entry\" RENAME TO \"entry_elsewhere\"").has_value();
            }));
            break;
    }
    // The repair removes no entries itself, so the count must be the same after it, even for a
    // committed wipe over one later entry.
    const std::size_t before = stop.notebook == Notebook::WithEntries ? 1u : 0u;
    // The turn-on and move markers: a wipe's finish removes them all, a
    // removal's the candidate and the stash only.
    const std::vector<std::string> markers = {"sync-candidate", "sync-code-unsaved", "sync-move-marks",
                                              "sync-join/join-stash.json"};
    fs::create_directories(data / "sync-join");
    for (const auto& name : markers) std::ofstream(data / name) << "x";
    ASSERT_TRUE(owed->update([&](OwedParts& p) { p = stop.journal; }));
    steps.clear();

    Host h = host();
    repair_at_launch(h);

    EXPECT_EQ(owed->read(), stop.after) << stop.name;
    EXPECT_EQ(trail(), stop.calls) << stop.name;
    for (const auto& name : markers) {
        // The expected trail tells which outcome the row has: a wipe's, a removal's, or an empty
        // one, where all four files must stay.
        const bool gone = stop.calls == kWipeFinish ||
                          (stop.calls == kRemoveFinish && (name == "sync-candidate" || name == "sync-join/join-stash.json"));
        EXPECT_EQ(fs::exists(data / name), !gone) << stop.name << " " << name;
    }
    // entries() gives 0 for a failed read, so a match here would prove nothing about an unreadable
    // notebook.
    if (stop.notebook != Notebook::Unreadable) {
        EXPECT_EQ(entries(), before) << stop.name;
    }
    // The launch repair is quiet: neither a notebook event nor a settings-sync status goes out.
    EXPECT_TRUE(events.events().empty()) << stop.name;
    // The journal and the session now record the repair: a second launch has nothing left.
    steps.clear();
    repair_at_launch(h);
    EXPECT_TRUE(trail().empty()) << stop.name;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, Repair,
    ::testing::Values(
        Stop{"marked_over_entries", wipe_marked(false), Notebook::WithEntries, abandoned(), {}},
        Stop{"marked_over_an_engine",
             wipe_marked(false),
             Notebook::EmptyWithEngine,
             abandoned(),
             {}},
        Stop{"marked_over_an_unreadable_notebook",
             wipe_marked(false),
             Notebook::Unreadable,
             abandoned(),
             {}},
        Stop{"marked_over_an_empty_notebook", wipe_marked(false), Notebook::Empty, wipe_finished(),
             kWipeFinish},
        Stop{"committed_wipe", wipe_marked(true), Notebook::Empty, wipe_finished(), kWipeFinish},
        Stop{"committed_wipe_over_later_entries", wipe_marked(true), Notebook::WithEntries,
             wipe_finished(), kWipeFinish},
        Stop{"committed_removal", remove_committed(), Notebook::Empty, remove_finished(),
             kRemoveFinish},
        Stop{"wipe_done",
             [] {
                 // A wipe whose keys and session work is already done keeps only the page flags.
                 // With no emptying in the record the repair returns early and the notice
                 // survives.
                 auto p = wipe_finished();
                 p.keys = false;
                 p.session = false;
                 return p;
             }(),
             Notebook::WithEntries,
             [] {
                 auto p = wipe_finished();
                 p.keys = false;
                 p.session = false;
                 return p;
             }(),
             {}}),
    [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// A journal that cannot be read or parsed shows no emptying: the notebook
// and everything around it stay.
class UnreadableJournal : public EmptiedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnreadableJournal, NeverEmptiesANotebook) {
    const fs::path journal = data / "leaving-owed";
    if (GetParam()) {
        fs::create_directories(journal / "in-the-way");
    } else {
        // Cut off inside the word true, so it is not valid JSON although its start looks like a
        // committed wipe.
        std::ofstream(journal) << R"({"emptying":{"kind":"wipe","committed":tru)";
    }
    // The journal is opened again over the bad file, and state made anew, before ready() registers
    // it; the registry would keep an earlier one.
    owed = auth::Owed::beside(data / "quorvane.db");
    state = make();
    ready();
    add_entry(kIdA);
    steps.clear();
    Host h = host();
    repair_at_launch(h);
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(trail().empty());
    EXPECT_TRUE(events.events().empty());
}

INSTANTIATE_TEST_SUITE_P(Journals, UnreadableJournal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "unreadable" : "damaged");
                         });

TEST_F(EmptiedTest, ADeletionAskedWhenTheProcessStoppedBecomesUnknown) {
    ready();
    ASSERT_TRUE(owed->update([](OwedParts& p) {
        p.deleted_account = auth::DeletedAccount{"ACCOUNT", auth::DeleteState::Asking};
    }));
    Host h = host();
    repair_at_launch(h);
    ASSERT_TRUE(owed->read().deleted_account);
    EXPECT_EQ(owed->read().deleted_account->state, auth::DeleteState::Unknown);
    EXPECT_TRUE(trail().empty());
}

TEST_F(EmptiedTest, AReplacementForgetsTheSurroundingsButKeepsTheVoiceSpool) {
    ready();
    fs::create_directories(voice_dir);
    // A real marker file shows that the forgetting happened, since the watch is told a name before
    // the call is made.
    std::ofstream(data / "sync-compaction") << "x";
    Host h = host();
    replaced_host_half(h);
    EXPECT_EQ(trail(), (std::vector<std::string>{"sync::forget_compaction_marks",
                                                 "settings_sync::SettingsBridge::forget",
                                                 "settings_sync::SettingsStore::forget_sync_state"}));
    EXPECT_EQ(emitted("settings-sync:status"), 1u);
    EXPECT_TRUE(fs::exists(voice_dir));
    EXPECT_FALSE(fs::exists(data / "sync-compaction"));
    EXPECT_EQ(emitted(kReplacedEvent), 1u);
    EXPECT_EQ(emitted(kEmptiedEvent), 0u);
}

TEST_F(EmptiedTest, ThePageNoticeFollowsTheJournal) {
    ready();
    struct Case {
        bool page, wiped, replaced;
        nlohmann::json answer;
    };
    // With all three flags set the answer is wiped, the first one tested; with none it is null.
    for (const Case& c : {Case{true, true, false, "wiped"}, Case{true, false, false, "emptied"},
                          Case{false, false, true, "replaced"}, Case{true, true, true, "wiped"},
                          Case{false, false, false, nullptr}}) {
        ASSERT_TRUE(owed->update([&](OwedParts& p) {
            p.page = c.page;
            p.page_wiped = c.wiped;
            p.page_replaced = c.replaced;
        }));
        EXPECT_EQ(send("leaving_page_owed").value, c.answer) << c.answer;
        EXPECT_TRUE(send("leaving_page_cleared").value.is_null());
        EXPECT_TRUE(send("leaving_page_owed").value.is_null());
    }
    ASSERT_TRUE(owed->update([](OwedParts& p) {
        p.page = true;
        p.keys = true;  // the cleared record is not empty: it is written, not removed
    }));
    // A non-empty directory at the temporary name makes the journal's write fail.
    fs::create_directories(data / "leaving-owed.tmp" / "in-the-way");
    const auto cleared = send("leaving_page_cleared");
    // leaving_page_cleared discards the result of the update, so the command still answers ok with
    // null; only the next read shows that the flags were kept.
    EXPECT_TRUE(cleared.ok);
    EXPECT_TRUE(cleared.value.is_null());
    EXPECT_EQ(send("leaving_page_owed").value, "emptied");  // kept: the notice shows again
}

}  // namespace
}  // namespace quorvane::emptied::testing
