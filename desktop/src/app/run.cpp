#include "app/run.hpp"

#include <fcntl.h>
#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/folders.hpp"
#include "app/quit_relay.hpp"
#include "app/second_launch.hpp"
#include "app/setup.hpp"
#include "app/test_seams.hpp"
#include "app/test_speech.hpp"
#include "app_context/context.hpp"
#include "dispatch/dispatcher.hpp"
#include "net/api_base.hpp"
#include "notifications/alert_open.hpp"
#include "panics/panics.hpp"
#include "shell/app.hpp"
#include "shell/desktop_notifications.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/headless/test_host.hpp"
#include "shell/main_window.hpp"
#include "shell/page_ops.hpp"
#include "shell/quit.hpp"
#include "shell/single_instance.hpp"
#include "telemetry/telemetry.hpp"
#include "voice_spool/commands.hpp"

namespace quorvane::app {

namespace {

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

std::string working_folder() {
    std::vector<char> buffer(4096);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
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

// Termination requests arrive on any thread (libraries start threads of
// their own before main), so the handler only writes one byte to a pipe
// that a watcher thread turns into a quit request.
int g_quit_pipe[2] = {-1, -1};
// A request that arrives before the loop ran the set-up waits for it, so the
// quit flow sees every quit.
std::atomic<bool> g_loop_ready{false};

void on_quit_signal(int) {
    const char one = 1;
    (void)!::write(g_quit_pipe[1], &one, 1);
}

void watch_quit_signals(std::shared_ptr<shell::AppHandle> app) {
    if (::pipe2(g_quit_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action{};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    panics::spawn_named("quorvane-signals", [app] {
        relay_quit_requests(g_quit_pipe[0], [&app] {
            while (!g_loop_ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            app->request_exit(0);
        });
    }).detach();
}

}  // namespace

int run(int argc, char** argv, DesktopPlatform make_desktop_platform) {
    std::vector<std::string> args(argv, argv + argc);
    const bool headless = has_flag(args, "--headless");
    const bool test_host = has_flag(args, "--test-host");
    if (test_host && !headless) {
        std::fprintf(stderr, "quorvane: --test-host needs --headless\n");
        return 2;
    }
    auto seams = read_test_seams(args, test_host);
    if (!seams) {
        std::fprintf(stderr, "quorvane: %s\n", seams.error().c_str());
        return 2;
    }

    // Everything this program writes is the user's alone: folders 0700,
    // files 0600, whoever creates them.
    ::umask(0077);

    // Failure capture first, so a crash anywhere later leaves a note; the
    // notes live in the state folder.
    auto folders = resolve_folders();
    std::optional<std::filesystem::path> state_folder;
    if (folders && folders->state && ensure_private_folder(*folders->state)) state_folder = folders->state;
    panics::install(state_folder ? std::optional(panics::default_crash_folder(*state_folder)) : std::nullopt);

    // One running copy: a second launch hands over its arguments and ends.
    std::unique_ptr<shell::SingleInstance> instance;
    if (folders) {
        const auto folder = shell::SingleInstance::default_folder(state_folder.value_or(folders->data));
        auto acquired = shell::SingleInstance::acquire(folder, {args, working_folder()});
        if (acquired && !*acquired) return 0;
        if (!acquired) {
            // Without the lock this launch may be a second copy: it never
            // opens the notebook.
            std::fprintf(stderr, "quorvane: not starting: %s\n", acquired.error().c_str());
            return 1;
        }
        instance = std::move(*acquired);
    }

    // The generated context, on its own large-stack thread.
    const app_context::AppContext context = app_context::build_or_exit();

    // The platform. These objects live until the process ends: threads
    // that outlive the loop may still reach them.
    shell::Platform* platform = nullptr;
    shell::headless::HeadlessPlatform* recording = nullptr;
    if (headless) {
        recording = new shell::headless::HeadlessPlatform();
        platform = recording;
        // No page reaches a headless window until the test host serves one.
        recording->set_page_presence([](std::string_view) { return false; });
        if (seams->session_notifications) {
            recording->use_notifications(std::make_unique<shell::DesktopNotifications>(
                [recording](std::function<void()> task) { recording->post(std::move(task)); }));
        }
    } else {
        auto desktop = make_desktop_platform(context, &argc, &argv);
        if (!desktop) {
            std::fprintf(stderr, "quorvane: %s\n", desktop.error().c_str());
            return 1;
        }
        platform = desktop->release();
    }
    auto* states = new dispatch::StateRegistry();
    auto* events = new shell::PlatformEvents(*platform);
    auto* dispatcher = new dispatch::Dispatcher(dispatch::Services{*states, *events});
    // Registered ahead of the platform's dialogs, so these answer.
    if (seams->dialog) states->manage<dialogs::FileDialogs>(std::make_shared<FixedDialogs>(*seams->dialog));
    // Registered ahead of the set-up's own speech state, so this one decodes.
    if (seams->speech && folders) {
        auto speech = scripted_speech(folders->data / "models", *seams->speech);
        if (!speech) {
            std::fprintf(stderr, "quorvane: %s\n", speech.error().c_str());
            return 1;
        }
        states->manage(*speech);
    }
    auto built = build_app_handle(*platform, *states, *events, *dispatcher, args);
    if (!built) {
        std::fprintf(stderr, "quorvane: %s\n", built.error().c_str());
        return 1;
    }
    std::shared_ptr<shell::AppHandle> app = std::move(*built);

    // A termination request from the session (logging out, `kill`) is a
    // quit request like any other.
    watch_quit_signals(app);

    if (instance) {
        shell::SingleInstance* guard = instance.get();
        app->at_exit_first([guard] { guard->release(); });
        guard->listen([app](shell::SecondLaunch launch) {
            app->platform().post([app, launch = std::move(launch)] { on_second_launch(*app, launch.args); });
        });
    }

    std::unique_ptr<shell::headless::TestHost> host;

    // The main window comes from the context, hidden until set-up decides.
    shell::WindowSpec main_spec;
    main_spec.label = std::string(context.main_window.label);
    main_spec.title = std::string(context.main_window.title);
    main_spec.page = std::string(context.main_window.url);
    main_spec.inner = {static_cast<double>(context.main_window.inner_size.width),
                       static_cast<double>(context.main_window.inner_size.height)};
    main_spec.visible = false;

    SetupInputs inputs;
    if (folders) inputs.folders = *folders;
    inputs.api_base = seams->api_base ? *seams->api_base : net::api_base();
    shell::Hooks hooks;
    hooks.setup = [&, app]() -> shell::PlatformResult {
        struct Ready {
            ~Ready() { g_loop_ready = true; }
        } ready;
        if (!folders) return quorvane_support::fail(folders.error());
        if (auto made = app->platform().create_window(main_spec); !made)
            return quorvane_support::fail("the main window cannot be built: " + made.error());
        auto done = setup(*app, inputs);
        // The test host listens only once commands can be served, and its
        // address line tells the client so.
        if (done && test_host) {
            auto started = shell::headless::TestHost::start(*recording);
            if (!started) return quorvane_support::fail("the test host did not start: " + started.error());
            host = std::move(*started);
            std::printf("QUORVANE_TEST_HOST %s\n", host->url().c_str());
            std::fflush(stdout);
        }
        return done;
    };
    hooks.window_event = [app, base = inputs.api_base](std::string_view label, shell::WindowEvent& event) {
        shell::on_window_event(*app, label, event);
        voice_spool::on_window_event(*app, label, event);
        // The usage counters upload when the main window gains focus.
        if (label == "main" && event.kind == shell::WindowEvent::Kind::Focus && event.focused) {
            if (auto counters = app->states().get<telemetry::Telemetry>()) counters->flush_in_background(base);
        }
    };
    hooks.run_event = [app](shell::RunEvent& event) { shell::on_run_event(*app, event); };
    hooks.command = [app, dispatcher](shell::PageCall call) { deliver(*app, *dispatcher, std::move(call)); };

    // Clicks that started this process arrive once the loop runs: the
    // handling waits in place, set-up then attaches to it.
    notifications::Clicks::install(*app);
    const int code = platform->run(std::move(hooks));
    if (host) host->stop();
    if (platform->restart_requested()) {
        // The same program, the same arguments: those it was started with,
        // as the toolkit's start-up removes its own options from argv. Every
        // descriptor of ours is close-on-exec, and the single-instance name
        // was given up at exit.
        std::vector<char*> again;
        for (auto& arg : args) again.push_back(arg.data());
        again.push_back(nullptr);
        ::execv("/proc/self/exe", again.data());
        std::perror("quorvane: restart");
        return 1;
    }
    return code;
}

}  // namespace quorvane::app
