#include "wiring.hpp"

#include "app/folders.hpp"
#include "app/headless.hpp"
#include "app/test_speech.hpp"
#include "commands/app_control.hpp"
#include "dialogs/file_dialogs.hpp"

namespace quorvane::invoke {
namespace {

// Headless dialogs: every one answers the same path.
class FixedDialogs : public dialogs::FileDialogs {
public:
    explicit FixedDialogs(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> save(const std::string&, const dialogs::FileFilter&,
                                              const std::string&) override {
        return path_;
    }
    std::optional<std::filesystem::path> open(const std::string&, const dialogs::FileFilter&) override {
        return path_;
    }

private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace

std::string wire(App& app, const std::filesystem::path& data, std::optional<std::filesystem::path> dialog_path,
                 std::string api_base, std::optional<std::filesystem::path> speech, bool test_sign_in) {
    // Made here, though the set-up step makes it too, so that a folder the
    // runner cannot use is named as the data folder.
    if (auto made = app::ensure_private_folder(data); !made) return "cannot use the data folder: " + made.error();

    // No process to restart here: the request is only recorded. Registered
    // before the set-up step, so these stay (the first registration wins).
    app.states.manage<commands::AppControl>(std::make_shared<commands::RecordingAppControl>());
    app.states.manage<dialogs::FileDialogs>(std::make_shared<FixedDialogs>(std::move(dialog_path)));
    // Ahead of the set-up's own speech state, so this one decodes.
    if (speech) {
        auto scripted = app::scripted_speech(data / "models", *speech);
        if (!scripted) return scripted.error();
        app.states.manage(*scripted);
    }

    // The application's own set-up step on the headless platform: the same
    // shared state and command handlers as at start-up.
    if (auto ready = app::set_up_headless(data, app.states, app.events, app.dispatcher, {"quorvane"}, std::move(api_base),
                                          test_sign_in);
        !ready)
        return ready.error();
    return {};
}

}  // namespace quorvane::invoke
