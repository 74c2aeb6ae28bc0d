/*
 * Puts the application together on a platform without a display and ends by running the shared
 * set-up step. What the platform emits is translated into the dispatcher's target type and passed
 * to the caller's sink. The handle comes first, then the main window, then `setup`; a failure in
 * either of the first two returns its error before set-up starts.
 */
#include "app/headless.hpp"

#include "app/app_handle.hpp"
#include "app/setup.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/services/secret_service.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::app {

quorvane_support::Result<void, std::string> set_up_headless(const std::filesystem::path& data,
                                                           dispatch::StateRegistry& states,
                                                           dispatch::EventSink& events,
                                                           dispatch::Dispatcher& dispatcher,
                                                           std::vector<std::string> args, std::string api_base,
                                                           bool test_sign_in) {
    // Lives until the process ends, as the shared state that refers to it.
    auto* platform = new shell::headless::HeadlessPlatform();
    // The observer holds `events` by reference and the platform is never deleted, so the sink must
    // outlive everything that can still emit.
    platform->observe_emits([&events](const std::string& event, const shell::Target& target,
                                      const std::string& payload) {
        // A target that is neither one window nor all but one keeps this default value.
        dispatch::EventTarget to;
        if (target.kind == shell::Target::Kind::Window) to = dispatch::EventTarget::window(target.label);
        if (target.kind == shell::Target::Kind::AllBut) to = dispatch::EventTarget::all_but(target.label);
        events.deliver(event, to, payload);
    });
    // A runner that registered its own process control keeps it.
    if (test_sign_in) platform->use_keychain(std::make_unique<shell::SecretServiceKeychain>());

    auto app = QV_TRY(build_app_handle(*platform, states, events, dispatcher, std::move(args)));

    shell::WindowSpec main;
    main.label = shell::kMain;
    main.title = "Quorvane";
    main.visible = false;
    QV_TRY_VOID(platform->create_window(main));

    SetupInputs inputs;
    inputs.folders.data = data;
    inputs.folders.logs = data / "logs";
    inputs.api_base = std::move(api_base);
    inputs.test_sign_in = test_sign_in;
    return setup(*app, inputs);
}

}  // namespace quorvane::app
