#include "login_item/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "install_layout/install_layout.hpp"
#include "panics/panics.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::login_item {

namespace fs = std::filesystem;
using quorvane_support::fail;

std::optional<fs::path> autostart_folder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path(config) / "autostart";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "autostart";
    return std::nullopt;
}

std::string exec_line(std::string_view program) {
    // The Exec key's own quoting rules, then the general string escape of the
    // entry format (a backslash is written as two).
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\" --at-login";
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string entry_text(std::string_view program) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Quorvane\n";
    text += "Exec=" + exec_line(program) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

quorvane_support::Result<void, std::string> write_entry(const fs::path& folder, const std::string& text) {
    const fs::path target = folder / kEntryName;
    {
        std::ifstream in(target, std::ios::binary);
        if (in) {
            std::ostringstream current;
            current << in.rdbuf();
            if (current.str() == text) return {};
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    const fs::path tmp = folder / (std::string(kEntryName) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    // From here on a failure takes the half-written sibling away with it.
    auto give_up = [&](std::string why) -> quorvane_support::Result<void, std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return fail(std::move(why));
    };
    if (auto e = quorvane_support::faults::point_error("login_item.entry")) return give_up(e.message());
    if (!durable::write_all(fd, text)) return give_up(std::strerror(errno));
    if (auto flushed = durable::flush(fd); !flushed) return give_up(flushed.error().message());
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return give_up(std::strerror(errno));
    fs::rename(tmp, target, ec);
    if (ec) return give_up(ec.message());
    // The entry is in place; a folder that cannot be flushed only makes the
    // rename less certain to survive a power cut.
    (void)durable::flush_folder(folder);
    return {};
}

std::optional<std::string> running_program() {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // A copy in an install root starts at login as whatever version is
    // current then, not the version that wrote the entry.
    return quorvane_support::utf8::sanitize(install_layout::program_to_start(exe).string());
}

quorvane_support::Result<bool, std::string> enabled() {
    auto folder = autostart_folder();
    if (!folder) return fail(std::string("the home folder is unknown"));
    std::error_code ec;
    bool present = fs::exists(*folder / kEntryName, ec);
    if (ec) return fail(ec.message());
    return present;
}

quorvane_support::Result<void, std::string> turn_on() {
    auto program = running_program();
    if (!program) return fail(std::string("the running program cannot be named"));
    auto folder = autostart_folder();
    if (!folder) return fail(std::string("the home folder is unknown"));
    return write_entry(*folder, entry_text(*program));
}

quorvane_support::Result<void, std::string> turn_off() {
    auto folder = autostart_folder();
    if (!folder) return fail(std::string("the home folder is unknown"));
    return remove_marker(*folder / kEntryName);
}

void settle(const ChoseStartAtLogin* chose) {
    auto on = enabled();
    if (!on || chose == nullptr) return;
    const bool marked = marker_exists(chose->path);
    if (!marked && !*on) return;
    if (*on) {
        // An entry found without the marker counts as the user's choice; with
        // it, the entry is re-pointed at this copy of the program.
        chose->remember();
        (void)turn_on();
        return;
    }
    // Turned off outside the application: forget the choice.
    if (auto removed = remove_marker(chose->path); !removed)
        diag::warn("login_item", "choice_stays_for_now", {{"error", diag::Value::error(removed.error())}});
}

void keep_pointing_here(std::shared_ptr<const ChoseStartAtLogin> chose) {
    // Must run: a failure to start is fatal, as for every thread the launch
    // depends on.
    panics::spawn_named("quorvane-login-item", [chose = std::move(chose)] { settle(chose.get()); })
        .detach();
}

}  // namespace quorvane::login_item
