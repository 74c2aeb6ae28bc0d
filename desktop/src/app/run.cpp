#include "app/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/folders.hpp"
#include "app/info_flags.hpp"
#include "app/page_start.hpp"
#include "app/quit_signals.hpp"
#include "app/second_launch.hpp"
#include "app/setup.hpp"
#include "app/test_seams.hpp"
#include "quorvane_support/faults.hpp"
#include "app/test_speech.hpp"
#include "app_context/context.hpp"
#include "dispatch/dispatcher.hpp"
#include "dto/convert.hpp"
#include "net/api_base.hpp"
#include "notifications/alert_open.hpp"
#include "panics/panics.hpp"
#include "shell/windows/app.hpp"
#include "shell/services/desktop_notifications.hpp"
#include "shell/services/secret_service.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/headless/test_host.hpp"
#include "sync/lock_rank.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/page_ops.hpp"
#include "shell/windows/quit.hpp"
#include "shell/services/single_instance.hpp"
#include "telemetry/telemetry.hpp"
#include "updates/install_root.hpp"
#include "updates/signature.hpp"
#include "updates/updates.hpp"
#include "sync_client/wiring/announce.hpp"
#include "voice_spool/commands.hpp"

namespace quorvane::app {

namespace {

// A launch that ends before the loop, with its exit status; the reason was
// written to standard error.
struct EndsHere {
    int status = 1;
};
template <class T>
using Step = quorvane_support::Result<T, EndsHere>;

EndsHere refused(int status, const std::string& reason) {
    std::fprintf(stderr, "quorvane: %s\n", reason.c_str());
    return EndsHere{status};
}

// What the command line asks for.
struct Launch {
    std::vector<std::string> args;
    bool headless = false;
    bool test_host = false;
    TestSeams seams;
    // A test host's updater: the manifest on the loopback base, the key of
    // "--update-key".
    std::optional<updates::Source> update_source;
};

// The test host's update source: packages from the loopback service, checked
// with the test's own key when one is given, else the release key.
Step<std::optional<updates::Source>> test_update_source(const TestSeams& seams) {
    if (!seams.api_base && !seams.update_key) return std::optional<updates::Source>();
    updates::Source source = updates::built_in_source();
    if (seams.api_base) {
        source.endpoint = *seams.api_base + "/linux/latest.json";
        source.plain_http = true;
    }
    if (seams.update_key) {
        std::ifstream in(*seams.update_key, std::ios::binary);
        std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) return quorvane_support::fail(refused(2, "--update-key: the file does not read"));
        if (auto key = updates::read_public_key_document(document); !key)
            return quorvane_support::fail(refused(2, "--update-key: " + key.error()));
        source.pubkey = updates::base64_encode(document);
    }
    return std::optional<updates::Source>(std::move(source));
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

Step<Launch> read_launch(int argc, char** argv) {
    Launch launch;
    launch.args.assign(argv, argv + argc);
    launch.headless = has_flag(launch.args, "--headless");
    launch.test_host = has_flag(launch.args, "--test-host");
    if (launch.test_host && !launch.headless) return quorvane_support::fail(refused(2, "--test-host needs --headless"));
    auto seams = read_test_seams(launch.args, launch.test_host);
    if (!seams) return quorvane_support::fail(refused(2, seams.error()));
    launch.seams = std::move(*seams);
    auto update_source = test_update_source(launch.seams);
    if (!update_source) return quorvane_support::fail(update_source.error());
    launch.update_source = std::move(*update_source);
    // Crash points are armed by the test host only; a normal start never reads their variables.
    if (launch.test_host && !quorvane_support::faults::arm_from_environment()) return quorvane_support::fail(refused(2, "a crash point variable does not parse"));
    // The test host runs with the sync client's lock order checked.
    if (launch.test_host) sync::lock_rank::arm();
    // Set before any thread reads the host clock.
    if (launch.seams.clock_offset_ms) dto::offset_host_clock(*launch.seams.clock_offset_ms);
    return launch;
}

std::string working_folder() {
    std::vector<char> buffer(4096);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// The folders, failure capture, and the one running copy's lock.
struct Claim {
    quorvane_support::Result<Folders, std::string> folders = quorvane_support::fail(std::string());
    std::unique_ptr<shell::SingleInstance> instance;
};

Step<Claim> claim_instance(const Launch& launch) {
    // Everything this program writes is the user's alone: folders 0700,
    // files 0600, whoever creates them.
    ::umask(0077);
    // Failure capture first, so a crash anywhere later leaves a note; the
    // notes live in the state folder.
    Claim claim;
    claim.folders = resolve_folders();
    const auto& folders = claim.folders;
    std::optional<std::filesystem::path> state_folder;
    if (folders && folders->state && ensure_private_folder(*folders->state)) state_folder = folders->state;
    panics::install(state_folder ? std::optional(panics::default_crash_folder(*state_folder)) : std::nullopt);
    if (!folders) return claim;

    // One running copy: a second launch hands over its arguments and ends.
    const auto folder = shell::SingleInstance::default_folder(state_folder.value_or(folders->data));
    auto acquired = shell::SingleInstance::acquire(folder, {launch.args, working_folder()});
    if (acquired && !*acquired) return quorvane_support::fail(EndsHere{0});
    // Without the lock this launch may be a second copy: it never opens the
    // notebook.
    if (!acquired) return quorvane_support::fail(refused(1, "not starting: " + acquired.error()));
    claim.instance = std::move(*acquired);
    return claim;
}

// The platform and what the application is made of. These objects live
// until the process ends: threads that outlive the loop may still reach them.
struct Made {
    shell::Platform* platform = nullptr;
    shell::headless::HeadlessPlatform* recording = nullptr;  // headless only
    dispatch::Dispatcher* dispatcher = nullptr;
    std::shared_ptr<shell::AppHandle> app;
};

Step<shell::Platform*> open_platform(const Launch& launch, Made& made, const app_context::AppContext& context,
                                     DesktopPlatform make_desktop_platform, int* argc, char*** argv) {
    if (!launch.headless) {
        auto desktop = make_desktop_platform(context, argc, argv);
        if (!desktop) return quorvane_support::fail(refused(1, desktop.error()));
        return desktop->release();
    }
    auto* recording = made.recording = new shell::headless::HeadlessPlatform();
    // No page reaches a headless window until the test host serves one.
    recording->set_page_presence([](std::string_view) { return false; });
    // Signed-in test devices keep their keys where a restart finds them:
    // the Secret Service of the test's session bus.
    if (launch.seams.test_sign_in) recording->use_keychain(std::make_unique<shell::SecretServiceKeychain>());
    if (launch.seams.session_notifications) {
        recording->use_notifications(std::make_unique<shell::DesktopNotifications>(
            [recording](std::function<void()> task) { recording->post(std::move(task)); }));
    }
    return static_cast<shell::Platform*>(recording);
}

Step<Made> make_app(const Launch& launch, const Claim& claim, const app_context::AppContext& context,
                    DesktopPlatform make_desktop_platform, int* argc, char*** argv) {
    Made made;
    auto platform = open_platform(launch, made, context, make_desktop_platform, argc, argv);
    if (!platform) return quorvane_support::fail(platform.error());
    made.platform = *platform;
    auto* states = new dispatch::StateRegistry();
    auto* events = new shell::PlatformEvents(*made.platform);
    made.dispatcher = new dispatch::Dispatcher(dispatch::Services{*states, *events});
    // Registered ahead of the platform's dialogs, so these answer.
    if (launch.seams.dialog)
        states->manage<dialogs::FileDialogs>(std::make_shared<FixedDialogs>(*launch.seams.dialog));
    // Registered ahead of the set-up's own speech state, so this one decodes.
    if (launch.seams.speech && claim.folders) {
        auto speech = scripted_speech(claim.folders->data / "models", *launch.seams.speech);
        if (!speech) return quorvane_support::fail(refused(1, speech.error()));
        states->manage(*speech);
    }
    auto built = build_app_handle(*made.platform, *states, *events, *made.dispatcher, launch.args);
    if (!built) return quorvane_support::fail(refused(1, built.error()));
    made.app = std::move(*built);
    return made;
}

// Later launches reach this one through the lock, until the exit gives it up.
void hand_over_second_launches(const std::shared_ptr<shell::AppHandle>& app, shell::SingleInstance& instance) {
    shell::SingleInstance* guard = &instance;
    app->at_exit_first([guard] { guard->release(); });
    guard->listen([app](shell::SecondLaunch launch) {
        app->platform().post([app, launch = std::move(launch)] { on_second_launch(*app, launch.args); });
    });
}

// The command channel: the shell's own operations, else the dispatcher in
// its panic guard.
void deliver(shell::AppHandle& app, dispatch::Dispatcher& dispatcher, shell::PageCall call) {
    if (shell::is_page_operation(call.command)) {
        shell::run_page_operation(app, std::move(call));
        return;
    }
    auto reply = std::move(call.reply);
    dispatch::Call dispatched{std::move(call.command), dispatch::Payload::json(std::move(call.args_json)),
                              std::move(call.window),
                              dispatch::Responder([reply](dispatch::Reply r) { reply(r.ok, std::move(r.json)); })};
    dispatch::guarded(dispatcher, std::move(dispatched));
}

// What the set-up hook works from, and the test host it may start; kept by
// `run` for as long as the loop runs.
struct LoopInputs {
    const Launch& launch;
    const Claim& claim;
    const Made& made;
    shell::WindowSpec main_spec;
    SetupInputs setup;
    std::unique_ptr<shell::headless::TestHost> host;
};

// The main window comes from the context, hidden until set-up decides.
shell::WindowSpec main_window_spec(const app_context::AppContext& context) {
    shell::WindowSpec spec;
    spec.label = std::string(context.main_window.label);
    spec.title = std::string(context.main_window.title);
    spec.page = std::string(context.main_window.url);
    spec.inner = {static_cast<double>(context.main_window.inner_size.width),
                  static_cast<double>(context.main_window.inner_size.height)};
    spec.min_inner = {static_cast<double>(context.main_window.min_inner_size.width),
                      static_cast<double>(context.main_window.min_inner_size.height)};
    spec.resizable = context.main_window.resizable;
    spec.decorations = context.main_window.decorations;
    spec.visible = false;
    return spec;
}

shell::PlatformResult set_up_on_loop(LoopInputs& loop) {
    struct Ready {
        ~Ready() { quit_signals_ready(); }
    } ready;
    if (!loop.claim.folders) return quorvane_support::fail(loop.claim.folders.error());
    shell::AppHandle& app = *loop.made.app;
    // The test host listens before the set-up, so that a page loads its
    // files meanwhile; what reaches the program's state (calls, event
    // streams, desk input) waits until the set-up is done.
    if (loop.launch.test_host) {
        auto started = shell::headless::TestHost::start_held(*loop.made.recording);
        if (!started) return quorvane_support::fail("the test host did not start: " + started.error());
        loop.host = std::move(*started);
        std::printf("QUORVANE_TEST_HOST %s\n", loop.host->url().c_str());
        std::fflush(stdout);
    }
    if (auto made = app.platform().create_window(loop.main_spec); !made)
        return quorvane_support::fail("the main window cannot be built: " + made.error());
    auto done = setup(app, loop.setup);
    // The main window's page gets its start-up answers with it, when they
    // come in time; a page that starts without them asks for them itself.
    if (done && !loop.host) {
        if (auto script = page_start_script(*loop.made.dispatcher, kPageStartWait))
            (void)app.platform().add_page_start(loop.main_spec.label, std::move(*script));
    }
    // A failed set-up ends the loop: the stopping host answers the held
    // requests then.
    if (done && loop.host) loop.host->serve_calls();
    return done;
}

shell::Hooks make_hooks(LoopInputs& loop) {
    std::shared_ptr<shell::AppHandle> app = loop.made.app;
    shell::Hooks hooks;
    hooks.setup = [&loop] { return set_up_on_loop(loop); };
    hooks.window_event = [app, base = loop.setup.api_base](std::string_view label, shell::WindowEvent& event) {
        shell::on_window_event(*app, label, event);
        voice_spool::on_window_event(*app, label, event);
        sync_client::on_window_event(*app, label, event);
        // The usage counters upload when the main window gains focus.
        if (label == "main" && event.kind == shell::WindowEvent::Kind::Focus && event.focused) {
            if (auto counters = app->states().get<telemetry::Telemetry>()) counters->flush_in_background(base);
        }
    };
    hooks.run_event = [app](shell::RunEvent& event) { shell::on_run_event(*app, event); };
    hooks.command = [app, dispatcher = loop.made.dispatcher](shell::PageCall call) {
        deliver(*app, *dispatcher, std::move(call));
    };
    return hooks;
}

// The same program, the same arguments: those it was started with, as the
// toolkit's start-up removes its own options from argv. Every descriptor of
// ours is close-on-exec, and the single-instance name was given up at exit.
// A copy in an install root of its own starts the version "current" names,
// which an update has just pointed at the new one.
int restart(std::vector<std::string>& args) {
    std::vector<char*> again;
    for (auto& arg : args) again.push_back(arg.data());
    again.push_back(nullptr);
    const std::string program = updates::program_to_restart(updates::running_executable()).string();
    ::execv(program.c_str(), again.data());
    std::perror("quorvane: restart");
    return 1;
}

}  // namespace

int run(int argc, char** argv, DesktopPlatform make_desktop_platform) {
    const std::vector<std::string> given(argv, argv + argc);
    if (auto answer = info_answer(given)) {
        std::fputs(answer->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    auto launch = read_launch(argc, argv);
    if (!launch) return launch.error().status;
    auto claim = claim_instance(*launch);
    if (!claim) return claim.error().status;

    // The generated context, on its own large-stack thread.
    const app_context::AppContext context = app_context::build_or_exit();
    auto made = make_app(*launch, *claim, context, make_desktop_platform, &argc, &argv);
    if (!made) return made.error().status;
    watch_quit_signals(made->app);
    if (claim->instance) hand_over_second_launches(made->app, *claim->instance);

    LoopInputs loop{*launch, *claim, *made, main_window_spec(context), {}, nullptr};
    if (claim->folders) loop.setup.folders = *claim->folders;
    loop.setup.api_base = launch->seams.api_base ? *launch->seams.api_base : net::api_base();
    loop.setup.test_sign_in = launch->seams.test_sign_in;
    loop.setup.update_source = launch->update_source;

    // Clicks that started this process arrive once the loop runs: the
    // handling waits in place, set-up then attaches to it.
    notifications::Clicks::install(*made->app);
    const int code = made->platform->run(make_hooks(loop));
    if (loop.host) loop.host->stop();
    if (made->platform->restart_requested()) return restart(launch->args);
    return code;
}

}  // namespace quorvane::app
