// The export and import dialogs over the platform's native file dialogs,
// registered as shared state beside the application handle.
#pragma once

#include "dialogs/file_dialogs.hpp"
#include "shell/platform.hpp"

namespace quorvane::app {

class PlatformDialogs : public dialogs::FileDialogs {
public:
    explicit PlatformDialogs(shell::Platform& platform) : platform_(platform) {}
    std::optional<std::filesystem::path> save(const std::string& title, const dialogs::FileFilter& filter,
                                              const std::string& suggested_name) override {
        auto path = platform_.save_dialog(title, filter.name, filter.extensions, suggested_name);
        if (!path) return std::nullopt;
        return std::filesystem::path(*path);
    }
    std::optional<std::filesystem::path> open(const std::string& title, const dialogs::FileFilter& filter) override {
        auto path = platform_.open_dialog(title, filter.name, filter.extensions);
        if (!path) return std::nullopt;
        return std::filesystem::path(*path);
    }

private:
    shell::Platform& platform_;
};

}  // namespace quorvane::app
