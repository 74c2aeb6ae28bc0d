/*
 * Runs the whole set-up on the headless platform over temporary folders and checks what a launch
 * leaves behind. A test first puts markers, keys or a broken notebook in place, because the set-up
 * looks for them while it runs; it then calls launch() once and reads the result from the state
 * registry, the platform's windows and the files. Work that the set-up hands to other threads is
 * waited for with a deadline. The language tests need no launch: they change the process's
 * environment and ask for the preferred languages directly.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

#include <quorvane_storage/repository.hpp>

#include "app/second_launch.hpp"
#include "app/setup.hpp"
#include "auth/auth_state.hpp"
#include "cleanup/local_cleanup.hpp"
#include "cleanup/provider_cleanup.hpp"
#include "test_support/temp_folder.hpp"
#include "dictation/history_store.hpp"
#include "login_item/markers.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "news/news.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "notifications/alert_open.hpp"
#include "notifications/instant.hpp"
#include "notifications/ringing.hpp"
#include "notifications/scheduler.hpp"
#include "shell/session_events.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/notebook_presence.hpp"
#include "shell/windows/shell_state.hpp"
#include "state/notebook_state.hpp"
#include "telemetry/persisted.hpp"
#include "telemetry/telemetry.hpp"
#include "test_support/eventually.hpp"
#include "updates/updates.hpp"

namespace quorvane::app {
namespace {

using quorvane::testing::TempFolder;
using quorvane::testing::write_file;
namespace fs = std::filesystem;

// Holds everything a launch needs, new for each test. Nothing runs until the test calls launch(),
// which leaves room to prepare the data folder first.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        inputs_.folders.data = home_.path() / "data";
        inputs_.folders.state = home_.path() / "state";
        inputs_.folders.logs = home_.path() / "state" / "logs";
        // Made before any launch so that a test can write markers into it.
        ASSERT_TRUE(ensure_private_folder(inputs_.folders.data));
    }

    // Creates the main window hidden and then runs the set-up, as the program does with its own
    // arguments. A failed check in here leaves only this helper, and the test that called it goes
    // on.
    void launch(std::vector<std::string> args) {
        app_ = std::make_unique<shell::AppHandle>(platform_, states_, events_, std::move(args));
        shell::WindowSpec main;
        main.label = shell::kMain;
        // Hidden at first, so that main_shown() tells what the set-up decided and not how the
        // window was made.
        main.visible = false;
        ASSERT_TRUE(platform_.create_window(main));
        auto done = setup(*app_, inputs_);
        ASSERT_TRUE(done) << done.error();
    }
    // The window must exist, so this is only for use after launch() has created it.
    bool main_shown() { return platform_.window(shell::kMain)->visible; }
    fs::path marker(const char* name) { return inputs_.folders.data / name; }

    TempFolder home_;
    SetupInputs inputs_;
    shell::headless::HeadlessPlatform platform_;
    dispatch::StateRegistry states_;
    dispatch::NullEventSink events_;
    // Declared last and so destroyed first, while the platform, the states and the event sink it
    // was built over still exist.
    std::unique_ptr<shell::AppHandle> app_;
};

TEST_F(Setup, a_normal_start_registers_every_state_and_builds_the_floating_windows) {
    launch({"quorvane"});
    EXPECT_TRUE(main_shown());
    EXPECT_TRUE(states_.has<login_item::ShowAtNextStart>());
    EXPECT_TRUE(states_.has<dictation::HistoryStore>());
    EXPECT_TRUE(states_.has<updates::Updates>());
    EXPECT_TRUE(states_.has<news::NewsSource>());
    EXPECT_TRUE(states_.has<shell::OpenNotebookWrites>());
    // The closed mark and the open notebook's writes exclude each other; the test with the broken
    // notebook expects the reverse of these two lines.
    EXPECT_FALSE(states_.has<shell::NotebookClosedMark>());
    EXPECT_TRUE(states_.has<cleanup::LocalCleanup>());
    EXPECT_TRUE(states_.has<shell::ShellState>());
    EXPECT_TRUE(states_.has<notifications::AlertOpens>());
    // The full list in order, so a window too many fails as surely as one that is missing.
    EXPECT_EQ(platform_.window_labels(),
              (std::vector<std::string>{shell::kMain, shell::kQuickCapture, shell::kDictation}));
    EXPECT_FALSE(platform_.window(shell::kQuickCapture)->visible);
    EXPECT_TRUE(fs::exists(inputs_.folders.data / kNotebookFile));
}

TEST_F(Setup, the_model_store_lives_in_the_data_folder_and_starts_idle) {
    launch({"quorvane"});
    auto store = states_.get<models::ModelState>();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->dir, inputs_.folders.data / "models");
    EXPECT_FALSE(store->busy->load());
    EXPECT_FALSE(fs::exists(store->dir));  // made only when a download starts
    EXPECT_TRUE(states_.has<stt_models::DeviceLanguages>());
}

TEST_F(Setup, the_account_state_tells_the_notebooks_session_cell_who_is_signed_in) {
    // A loopback address, so the launch has no public service to reach, and one the test can
    // recognise when it reads the base back below.
    inputs_.api_base = "http://127.0.0.1:9";
    launch({"quorvane"});
    auto account = states_.get<auth::AuthState>();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->api().base(), "http://127.0.0.1:9");
    EXPECT_EQ(account->status()["state"], "signedOut");
    // The notebook has its own copy of who is signed in. It must agree with the account's answer
    // from the launch on, not only after the first change.
    EXPECT_EQ(states_.get<state::NotebookState>()->session()->get(), sync::Session::signed_out());
}

TEST_F(Setup, a_login_launch_stays_hidden_unless_a_marker_asks_for_the_window) {
    launch({"quorvane", "--at-login"});
    EXPECT_FALSE(main_shown());
    // Staying hidden concerns the main window only; the floating windows are built all the same,
    // ready for use.
    EXPECT_TRUE(platform_.has_window(shell::kQuickCapture));
}

// With no tray icon to lead back to it, a hidden window could only be had
// back by starting the program again: it starts minimised instead.
TEST_F(Setup, a_login_launch_without_a_tray_host_starts_minimised) {
    platform_.set_tray_host(false);
    launch({"quorvane", "--at-login"});
    EXPECT_TRUE(main_shown());
    // Minimised still counts as visible here, so both checks are needed to tell this start from an
    // ordinary one.
    EXPECT_TRUE(platform_.window(shell::kMain)->minimized);
}

TEST_F(Setup, the_one_shot_marker_shows_a_login_launch_once) {
    ASSERT_TRUE(login_item::write_marker(marker(login_item::kShowAtNextStartFile)));
    launch({"quorvane", "--at-login"});
    EXPECT_TRUE(main_shown());
    // The launch removes the marker, and that is what limits it to a single start: the next login
    // launch would find none and stay hidden.
    EXPECT_FALSE(fs::exists(marker(login_item::kShowAtNextStartFile)));
}

TEST_F(Setup, the_standing_marker_shows_every_login_launch) {
    ASSERT_TRUE(login_item::write_marker(marker(login_item::kShowWindowAtLoginFile)));
    launch({"quorvane", "--at-login"});
    EXPECT_TRUE(main_shown());
    // Unlike the one-shot marker, this one must outlive the launch that obeyed it.
    EXPECT_TRUE(fs::exists(marker(login_item::kShowWindowAtLoginFile)));
}

TEST_F(Setup, a_notebook_that_does_not_open_shows_main_and_stops_there) {
    // The file exists, so it is not made afresh, but it lacks the header every SQLite database
    // begins with. The login flag adds to the test: the window must be shown although such a
    // launch would otherwise stay hidden.
    write_file(inputs_.folders.data / kNotebookFile, std::string(8192, 'x'));
    launch({"quorvane", "--at-login"});
    EXPECT_TRUE(main_shown());
    EXPECT_TRUE(states_.has<shell::NotebookClosedMark>());
    // What was registered before the notebook stays; nothing after it exists.
    EXPECT_TRUE(states_.has<updates::Updates>());
    // The states fall on two sides of the notebook step: those up to here do without a notebook,
    // while those below would have to work on one.
    EXPECT_TRUE(states_.has<dictation::DictationState>());
    EXPECT_FALSE(states_.has<shell::OpenNotebookWrites>());
    EXPECT_FALSE(states_.has<shell::ShellState>());
    EXPECT_FALSE(states_.has<notifications::NotificationScheduler>());
    // Only the window that launch() created itself; the floating ones are not built over a closed
    // notebook.
    EXPECT_EQ(platform_.window_labels(), (std::vector<std::string>{shell::kMain}));
}

TEST_F(Setup, a_second_launch_shows_main_opens_an_entry_or_does_nothing_at_login) {
    launch({"quorvane", "--at-login"});
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::vector<std::string> args;
        bool shown;
        std::optional<std::string> opened;
    };
    // The login flag wins over a link, so the second case neither shows nor opens anything. A bad
    // link still shows the window, slashes after the id are ignored, and in the last case the bad
    // link is passed over and the good one after it is opened.
    const Case cases[] = {
        {{"quorvane", "--at-login"}, false, std::nullopt},
        {{"quorvane", "--at-login", "quorvane-alert://open/" + id}, false, std::nullopt},
        {{"quorvane"}, true, std::nullopt},
        {{"quorvane", "quorvane-alert://open/not-an-id"}, true, std::nullopt},
        {{"quorvane", "quorvane-alert://open/" + id + "//"}, true, id},
        {{"quorvane", "quorvane-alert://open/bad", "quorvane-alert://open/" + id + "/"}, true, id},
    };
    auto opens = states_.get<notifications::AlertOpens>();
    for (const auto& c : cases) {
        // Each case starts from a hidden window, or the one shown by an earlier case would count
        // for it.
        ASSERT_TRUE(platform_.hide(shell::kMain));
        on_second_launch(*app_, c.args);
        EXPECT_EQ(main_shown(), c.shown) << c.args.back();
        EXPECT_EQ(opens->take(), c.opened) << c.args.back();
    }
}

TEST(PreferredLanguages, come_from_the_environment_in_order) {
    ::setenv("LANGUAGE", "pt_BR:en", 1);
    // The colon separates the languages and the underscore becomes a hyphen: "pt_BR:en" gives
    // "pt-BR" and then "en".
    EXPECT_EQ(preferred_languages(), (std::vector<std::string>{"pt-BR", "en"}));
    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The C locale stands for no language, so the list is empty and does not contain a tag named
    // "C".
    EXPECT_TRUE(preferred_languages().empty());
    ::unsetenv("LC_ALL");
}

// After "Delete all data" could not delete the provider's key, the next
// launch does, with no settings view opened.
TEST_F(Setup, an_owed_provider_key_removal_is_finished_at_launch) {
    // The marker alone, with no content, says that a removal is owed. The key is stored next, so
    // that there is something to remove.
    write_file(marker("dictation-cleanup-key-owed"), "");
    const std::string stored = R"({"origin":"https://api.openai.com","key":"k"})";
    ASSERT_TRUE(platform_.keychain().set("app.quorvane.desktop.dictation", "dictation-cleanup-key",
                                         std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())));
    launch({"quorvane"});
    const auto provider = states_.get<cleanup::ProviderCleanup>();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->timeout(), std::chrono::seconds(10));
    // The removal runs on the blocking pool; it is waited for, never timed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends when the marker goes or the deadline passes; the check after it tells which of the two
    // it was.
    while (fs::exists(marker("dictation-cleanup-key-owed")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(fs::exists(marker("dictation-cleanup-key-owed")));
    // Looked at only once the marker has gone: a marker cleared while the key remained would leave
    // no launch knowing that a removal is owed.
    EXPECT_FALSE(platform_.keychain().peek("app.quorvane.desktop.dictation", "dictation-cleanup-key"));
}

// The log's header and the page's clock style name the same language.
TEST(PreferredLanguages, are_language_tags_in_their_canonical_case) {
    const char* lang = std::getenv("LANG");
    // Copied, because the text getenv points to may change with the setenv below. Afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string saved = lang ? lang : "";
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "EN_us.UTF-8", 1);
    // The three variables cleared above would be asked before LANG. From "EN_us.UTF-8" the
    // encoding is dropped, the language put in small letters and the region in capitals, which
    // gives "en-US".
    EXPECT_EQ(preferred_languages(), (std::vector<std::string>{"en-US"}));
    if (lang) ::setenv("LANG", saved.c_str(), 1);
    else ::unsetenv("LANG");
}

TEST_F(Setup, the_desktop_saying_the_user_is_back_wakes_the_reminder_thread) {
    launch({"quorvane"});
    auto scheduler = states_.get<notifications::NotificationScheduler>();
    ASSERT_TRUE(scheduler);
    // The drive loop's first pass releases the reminders' sync mark once,
    // which is a wake-up of its own.
    ASSERT_TRUE(quorvane::testing::eventually(
        [&] { return scheduler->sync_mark() == notifications::SyncMark::Released; }));
    // Only the returns: a change that takes the user away also makes the
    // dictation trigger cancel off its thread, which would outlive the test.
    using shell::SessionChange;
    for (SessionChange change : {SessionChange::Woke, SessionChange::Unlocked,
                                 SessionChange::Active, SessionChange::ScreenSaverOff}) {
        // Counted as a difference, so wake-ups from the launch or from an earlier change do not
        // matter. Exactly one is expected: none would leave the reminders asleep, and two would
        // mean the change was passed on twice.
        const auto before = scheduler->wakes();
        ASSERT_TRUE(platform_.scripted_session_events().change(change));
        EXPECT_EQ(scheduler->wakes() - before, 1u) << static_cast<int>(change);
    }
}

// The one "reminder_delivery" cell of the counters file, by bucket.
std::optional<telemetry::Buckets> delivery_cells(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file not yet written, one that does not parse and one without the metric all give no
    // value, so the caller can simply ask again until a delivery is counted.
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    const auto persisted = telemetry::parse_persisted(text);
    if (!persisted) return std::nullopt;
    // The first day that has the metric is enough, as the test delivers a single reminder.
    for (const auto& [day, metrics] : persisted->days)
        if (auto found = metrics.find("reminder_delivery"); found != metrics.end())
            return found->second;
    return std::nullopt;
}

TEST_F(Setup, a_delivered_reminder_is_counted_once_in_the_usage_counters) {
    // Written before the launch, so the reminders are switched on from the start and nothing has
    // to change the settings later.
    write_file(marker("reminders-config.json"),
               R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0]})");
    // The alert centre over the platform's notifications, as the application's handle has it.
    states_.manage_new<notifications::alert_center::AlertCenter>(platform_.notifications());
    launch({"quorvane"});
    using namespace std::chrono_literals;
    const auto now =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    auto uuid = quorvane_storage::domain::Uuid::parse("6a1f3c2e-5b4d-4e8f-9a7b-0c1d2e3f4a5b");
    ASSERT_TRUE(uuid);
    // Created an hour ago and due five seconds ago, so the reminder is already due when it is
    // stored and the test need not wait for its time to come.
    auto entry = quorvane_storage::repository::Entry::make(*uuid, "Water the plants",
                                                           notifications::to_timestamp(now - 1h));
    entry.kind = quorvane_storage::domain::EntryKind::Reminder;
    entry.dueDate = notifications::to_timestamp(now - 5s);
    entry.hasTime = true;
    auto notebook = states_.get<state::NotebookState>();
    // The entry goes straight into the repository, past the program's commands, so the scheduler
    // is told below to look at the notebook again.
    ASSERT_TRUE(notebook->with_conn(
        [&](auto& conn) { return quorvane_storage::repository::upsert(conn, entry); }));
    states_.get<notifications::NotificationScheduler>()->reschedule();

    const fs::path counters = inputs_.folders.data / telemetry::kCountersFile;
    // Waits on the counters file itself, which covers the whole way from the scheduler through the
    // delivery to the saved count.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return delivery_cells(counters).has_value(); }))
        << "no delivery was counted";
    // The whole cell is compared: one bucket with a count of 1, so a second count or a delivery by
    // another way would fail.
    EXPECT_EQ(*delivery_cells(counters), (telemetry::Buckets{{"notification", 1}}));
    const auto calls = platform_.calls();
    // The platform's own record must agree with the counter: one reminder shown, not one counted
    // and two shown.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) {
                                return call.starts_with("notify Reminder");
                            }),
              1);
}

}  // namespace
}  // namespace quorvane::app
