#include "shell/gtk/gtk_platform_class.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

namespace {

// The longest a hidden window's view waits for the main window's first page.
constexpr auto kViewWaitLimit = std::chrono::milliseconds(3000);
// How long after the main window's first page has loaded they wait: its
// first frame comes 100-300 ms after its load.
constexpr auto kViewAfterMainLoad = std::chrono::milliseconds(500);

}  // namespace

// Each web view starts a web process of its own as it is made, and those
// of the hidden windows made at start-up (the floating cards) would start
// beside the main window's and share the processor with it while the
// page a person waits for loads. So a hidden window made before the main
// window's first page has loaded gets its view and page once that page
// has loaded (failed or not), when the window is first shown, or after
// kViewWaitLimit, whichever comes first. Loop thread only.
bool GtkPlatform::view_waits(const WindowSpec& spec) {
    if (spec.visible || spec.label == kMain || waiting_released_) return false;
    std::lock_guard lock(mutex_);
    return windows_.count(kMain) > 0;
}

void GtkPlatform::attach_waiting_view(Window& w) {
    if (!w.waiting) return;
    const WindowSpec spec = std::move(*w.waiting);
    w.waiting.reset();
    attach_view(spec, w);
}

void GtkPlatform::hold_view(Window& w, const WindowSpec& spec) {
    w.waiting = spec;
    {
        std::lock_guard lock(mutex_);
        w.page_pending = true;
    }
    if (wait_limit_source_) return;
    wait_limit_source_ =
        g_timeout_add(static_cast<guint>(kViewWaitLimit.count()), &GtkPlatform::on_view_wait_limit, this);
}

gboolean GtkPlatform::on_view_wait_limit(gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    self->wait_limit_source_ = 0;
    self->release_waiting_views();
    return G_SOURCE_REMOVE;
}

void GtkPlatform::release_waiting_views_soon() {
    if (waiting_released_ || release_soon_source_) return;
    release_soon_source_ =
        g_timeout_add(static_cast<guint>(kViewAfterMainLoad.count()), &GtkPlatform::on_main_page_settled, this);
}

gboolean GtkPlatform::on_main_page_settled(gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    self->release_soon_source_ = 0;
    self->release_waiting_views();
    return G_SOURCE_REMOVE;
}

void GtkPlatform::release_waiting_views() {
    waiting_released_ = true;
    std::vector<Window*> waiting;
    {
        std::lock_guard lock(mutex_);
        for (auto& [label, w] : windows_)
            if (w.waiting) waiting.push_back(&w);
    }
    for (Window* w : waiting) attach_waiting_view(*w);
}

}  // namespace quorvane::shell::gtk
