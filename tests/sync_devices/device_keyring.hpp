// One device's own session bus (dbus-daemon on a socket in the device's
// folder) with gnome-keyring serving the Secret Service on it, unlocked with
// a throwaway password. It outlives the device's restarts, so what the
// device keeps in its keychain is there when it starts again; both programs
// end with the object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::testing {

class DeviceKeyring {
public:
    explicit DeviceKeyring(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_ / "run");
        std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
        address_ = "unix:path=" + (folder_ / "run" / "bus").string();
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_},
            environment(), folder_ / "bus.log");
        if (!eventually([&] { return std::filesystem::exists(folder_ / "run" / "bus"); })) return;
        keyring_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                     "--components=secrets"},
            environment(), folder_ / "keyring.log", "test-only-keyring-password");
        ready_ = eventually([&] { return secrets_owned(); });
    }

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    // The variables a program on this bus runs with, beside its own.
    std::vector<std::string> environment() const {
        return {"HOME=" + (folder_ / "home").string(),
                "XDG_DATA_HOME=" + (folder_ / "home" / "data").string(),
                "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=" + address_,
                "PATH=/usr/bin:/bin",
                "GSETTINGS_BACKEND=memory"};
    }

private:
    bool secrets_owned() {
        ChildProcess ask({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                          "org.freedesktop.secrets"},
                         environment(), folder_ / "bus.log");
        const auto answer = ask.line(std::chrono::seconds(10));
        return answer && answer->find("true") != std::string::npos;
    }

    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    bool ready_ = false;
};

}  // namespace quorvane::testing
