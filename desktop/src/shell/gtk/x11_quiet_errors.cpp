/*
 * Routes Xlib's process-wide error callbacks by display: errors on a listed display are swallowed,
 * others go to the handler that stood before. The handlers are installed on first use and stay;
 * later calls only edit the two lists, under one mutex.
 */
#include "shell/gtk/x11_quiet_errors.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quorvane::shell::gtk {

namespace {

std::mutex g_mutex;
std::vector<Display*> g_quiet;
XErrorHandler g_before = nullptr;
bool g_installed = false;
std::vector<Display*> g_surviving;
XIOErrorHandler g_io_before = nullptr;
bool g_io_installed = false;

int on_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_mutex);
        if (std::find(g_quiet.begin(), g_quiet.end(), display) != g_quiet.end()) return 0;
    }
    // Called outside the lock, so the earlier handler may use the functions here.
    return g_before ? g_before(display, event) : 0;
}

int on_io_error(Display* display) {
    {
        std::lock_guard lock(g_mutex);
        if (std::find(g_surviving.begin(), g_surviving.end(), display) != g_surviving.end())
            return 0;
    }
    return g_io_before ? g_io_before(display) : 0;
}

// Returning, where the default would end the process.
void stay(Display*, void*) {}

}  // namespace

void survive_loss_on(Display* display) {
    std::lock_guard lock(g_mutex);
    g_surviving.push_back(display);
    // on_io_error alone is not enough: once it returns, Xlib calls the display's exit handler,
    // which by default ends the process.
    XSetIOErrorExitHandler(display, stay, nullptr);
    if (!g_io_installed) {
        g_io_before = XSetIOErrorHandler(on_io_error);
        g_io_installed = true;
    }
}

void forget_display(Display* display) {
    std::lock_guard lock(g_mutex);
    g_quiet.erase(std::remove(g_quiet.begin(), g_quiet.end(), display), g_quiet.end());
    g_surviving.erase(std::remove(g_surviving.begin(), g_surviving.end(), display),
                      g_surviving.end());
}

void quiet_errors_on(Display* display) {
    std::lock_guard lock(g_mutex);
    g_quiet.push_back(display);
    if (!g_installed) {
        // A second installation would save on_error as its own predecessor and make it call itself
        // without end.
        g_before = XSetErrorHandler(on_error);
        g_installed = true;
    }
}

void loud_errors_on(Display* display) {
    std::lock_guard lock(g_mutex);
    g_quiet.erase(std::remove(g_quiet.begin(), g_quiet.end(), display), g_quiet.end());
}

}  // namespace quorvane::shell::gtk
