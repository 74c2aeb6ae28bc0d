/*
 * Builds the shell's GTK windows, changes and reads them by label, and drops their records when
 * they close. Creation goes through on_loop() to create_now(), which sets up the widget, connects
 * its signals, records it in windows_ and order_ under mutex_, and then attaches the web view or
 * holds it back. Later requests reach the window through with_window() or read_window(), and the
 * kinds that bring it into use attach a view still held back first. A delete event asks the
 * window-event hook; unless the hook prevents the close, forget() removes the records, and the
 * last window to go ends the application.
 */
#include <algorithm>

#include "shell/gtk/frameless.hpp"
#include "shell/gtk/gtk_platform_class.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

// The spec is captured by value, so the task owns its strings whatever becomes of the caller's.
PlatformResult GtkPlatform::create_window_impl(const WindowSpec& spec) {
    return on_loop<PlatformResult>([this, spec]() -> PlatformResult { return create_now(spec); });
}

// The copy is made under the lock, so later creations and closings don't alter what the caller
// holds. Labels come in order of creation: with main, a and b made and a closed since, the answer
// is main, b.
std::vector<std::string> GtkPlatform::window_labels_impl() {
    std::lock_guard lock(mutex_);
    return order_;
}

// For the kinds that bring a window into use this takes two steps: attach the view if it was held
// back, then make the change. The view has to come first because show_notice_now() sets a size on
// w.view, which a waiting window doesn't have yet. The first step's result is dropped, since the
// change looks the label up again and its result is the one returned.
PlatformResult GtkPlatform::change_window_impl(std::string_view label, const WindowChange& change) {
    using Kind = WindowChange::Kind;
    // A view held back is wanted as soon as its window is.
    if (change.kind == Kind::Show || change.kind == Kind::BringForward || change.kind == Kind::Focus ||
        change.kind == Kind::ShowNotice || change.kind == Kind::ShowMinimized)
        (void)with_window(label, [this](Window& w) { attach_waiting_view(w); });
    switch (change.kind) {
        case Kind::Show:
            return with_window(label, [](Window& w) { gtk_widget_show_all(w.window); });
        case Kind::Hide:
            return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
        case Kind::Unminimize:
            return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
        case Kind::Minimize:
            return with_window(label, [](Window& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
        case Kind::Focus:
            return with_window(label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.window)); });
        case Kind::BringForward:
            return with_window(label, [](Window& w) {
                // Presenting alone would show the window but not children that are still hidden.
                gtk_widget_show_all(w.window);
                gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
            });
        case Kind::Resize:
            return with_window(label, [inner = change.size](Window& w) {
                // The casts drop fractions: 400.8 by 300.2 asks for 400 by 300. GTK takes only
                // sizes above zero here.
                gtk_window_resize(GTK_WINDOW(w.window), static_cast<gint>(inner.width),
                                  static_cast<gint>(inner.height));
            });
        case Kind::Move:
            return with_window(label, [outer = change.position](Window& w) {
                gtk_window_move(GTK_WINDOW(w.window), static_cast<gint>(outer.x), static_cast<gint>(outer.y));
            });
        case Kind::FloatingPanel:
            return to_panel(label, GDK_WINDOW_TYPE_HINT_UTILITY, true);
        case Kind::NoticePanel:
            return to_panel(label, GDK_WINDOW_TYPE_HINT_NOTIFICATION, false);
        case Kind::IgnorePointer:
            return with_window(label, [](Window& w) {
                // Kept by the widget and applied again whenever it is realized.
                cairo_region_t* nothing = cairo_region_create();
                // An empty region lets the pointer through to whatever lies below. A null one
                // would do the reverse: it removes the shape, and the window catches the pointer
                // again.
                gtk_widget_input_shape_combine_region(w.window, nothing);
                cairo_region_destroy(nothing);
            });
        case Kind::ShowNotice:
            return with_window(label, [inner = change.size, margin = change.bottom_margin](Window& w) {
                show_notice_now(w, inner, margin);
            });
        // The same request the window manager's close button makes: the
        // delete event reaches the window-event hook.
        case Kind::Close:
            // GTK delivers the delete event from its loop later, so the window is still listed
            // when this returns, and on_delete() may yet keep it open.
            return with_window(label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.window)); });
        case Kind::ShowMinimized:
            return with_window(label, [](Window& w) {
                // Asked before the window is mapped, it reaches the screen minimised.
                gtk_window_iconify(GTK_WINDOW(w.window));
                gtk_widget_show_all(w.window);
            });
        case Kind::Maximize:
            return with_window(label, [](Window& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
        case Kind::Unmaximize:
            return with_window(label, [](Window& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
        case Kind::ToggleMaximize:
            return with_window(label, [](Window& w) {
                GtkWindow* window = GTK_WINDOW(w.window);
                if (gtk_window_is_maximized(window))
                    gtk_window_unmaximize(window);
                else
                    gtk_window_maximize(window);
            });
        case Kind::StartMoveDrag:
            return with_window(label, [](Window& w) { begin_move_drag(GTK_WINDOW(w.window)); });
    }
    // Each case above returns, so only a kind without a case gets here.
    return fail(std::string("an unknown window change"));
}

// Visible means shown as far as GTK's own flag goes: a minimised window still reads as visible,
// and only one hidden or never shown reads as not.
PlatformValue<WindowState> GtkPlatform::window_state_impl(std::string_view label) {
    return read_window<WindowState>(label, [](Window& w) {
        gint x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
        return WindowState{static_cast<bool>(gtk_widget_get_visible(w.window)),
                           Position{static_cast<double>(x), static_cast<double>(y)},
                           static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w.window)))};
    });
}

// The panel attributes only take before the window reaches the screen.
PlatformResult GtkPlatform::to_panel(std::string_view label, GdkWindowTypeHint hint, bool takes_keyboard) {
    // The test and the hints share one call on the window, and its answer tells whether the window
    // was already realized. True means nothing was changed and becomes a failure below; false
    // means the hints are set; an error from the lookup is passed on as it is.
    auto realized = read_window<bool>(label, [hint, takes_keyboard](Window& w) -> bool {
        GtkWindow* window = GTK_WINDOW(w.window);
        if (gtk_widget_get_realized(w.window)) return true;
        gtk_window_set_type_hint(window, hint);
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        gtk_window_stick(window);
        // A notice must not take the keyboard from the window being typed in: the first call
        // refuses focus in general, the second keeps the window from asking for it as it appears.
        if (!takes_keyboard) {
            gtk_window_set_accept_focus(window, FALSE);
            gtk_window_set_focus_on_map(window, FALSE);
        }
        return false;
    });
    if (!realized) return fail(std::move(realized).error());
    if (*realized) return fail(std::string("the window is already on screen"));
    return {};
}

// Loop thread only.
void GtkPlatform::show_notice_now(Window& w, Size inner, double bottom_margin) {
    // A notice already on screen keeps its place and grows or shrinks upwards; a hidden one is
    // placed afresh at the bottom of the monitor the pointer is on. Both cases only work out x, y
    // and width, and the calls at the end apply them.
    GtkWindow* window = GTK_WINDOW(w.window);
    gint width = static_cast<gint>(inner.width);
    const gint height = static_cast<gint>(inner.height);
    gint x = 0, y = 0;
    if (gtk_widget_get_visible(w.window)) {
        gint at_x = 0, at_y = 0, was_height = 0;
        gtk_window_get_position(window, &at_x, &at_y);
        // The width on screen replaces the requested one; only the height follows the request.
        gtk_window_get_size(window, &width, &was_height);
        x = at_x;
        // The bottom edge stays where it is: at y 900 with height 60, a new height of 100 gives
        // 900 + 60 - 100 = 860, and both end at 960. The bottom margin plays no part here.
        y = at_y + was_height - height;
    } else {
        GdkDisplay* display = gtk_widget_get_display(w.window);
        GdkMonitor* monitor = nullptr;
        if (GdkSeat* seat = gdk_display_get_default_seat(display))
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
                gint px = 0, py = 0;
                gdk_device_get_position(pointer, nullptr, &px, &py);
                monitor = gdk_display_get_monitor_at_point(display, px, py);
            }
        // Without a seat, a pointer or a monitor under it, the display's first monitor is used.
        // That can be null too, so the area starts out as the notice's own size at the origin.
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle area{0, 0, width, height};
        if (monitor) gdk_monitor_get_workarea(monitor, &area);
        // Centred across the work area, which leaves out panels and docks. In an area of 1920 by
        // 1040 at 0,0, a notice of 400 by 80 with margin 24 goes to x 760 and y 1040 - 24 - 80 =
        // 936. One wider than the area starts at its left edge instead of left of it.
        x = area.x + std::max((area.width - width) / 2, 0);
        y = area.y + area.height - static_cast<gint>(bottom_margin) - height;
    }
    // A window that is not resizable takes its content's size: the web
    // view asks for this one exactly.
    gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
    gtk_window_resize(window, width, height);
    gtk_window_move(window, x, y);
    gtk_widget_show_all(w.window);
    // Raising changes only the stacking order; presenting the window would ask for the focus as
    // well.
    if (GdkWindow* native = gtk_widget_get_window(w.window)) gdk_window_raise(native);
}

// Builds the window hidden, records it, settles its view and only then shows it. The label test
// comes first because the assignment into windows_ below would silently replace a record of the
// same name and lose its widget. The lock is let go again before the GTK calls, which can run
// handlers that take it.
PlatformResult GtkPlatform::create_now(const WindowSpec& spec) {
    {
        std::lock_guard lock(mutex_);
        if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(spec.inner.width),
                                static_cast<gint>(spec.inner.height));
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    // Both sides have to be above zero: a minimum of 300 by 0 sets no limit at all.
    if (spec.min_inner.width > 0 && spec.min_inner.height > 0) {
        GdkGeometry least{};
        least.min_width = static_cast<gint>(spec.min_inner.width);
        least.min_height = static_cast<gint>(spec.min_inner.height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &least, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focused);
    if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        // Transparency needs a visual with an alpha channel and a running compositor; lacking
        // either, the window stays opaque. The visual is chosen now because it can't change once
        // the window is realized.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
            gtk_widget_set_visual(window, rgba);
            gtk_widget_set_app_paintable(window, TRUE);
        }
    }
    // Each connection gets a context of its own, with its own copy of the label, because each
    // closure calls drop_context for its own data when it goes. One context shared by the three
    // would be dropped three times.
    g_signal_connect_data(window, "delete-event", G_CALLBACK(&GtkPlatform::on_delete),
                          new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
    g_signal_connect_data(window, "focus-in-event", G_CALLBACK(&GtkPlatform::on_focus_in),
                          new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
    g_signal_connect_data(window, "focus-out-event", G_CALLBACK(&GtkPlatform::on_focus_out),
                          new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
    // Asked before the block below, since view_waits() takes mutex_ itself.
    const bool waits = view_waits(spec);
    Window* made = nullptr;
    {
        std::lock_guard lock(mutex_);
        // This pointer is used after the lock is let go, so windows_ must be a container whose
        // elements stay in place when others are added.
        made = &(windows_[spec.label] = Window{spec.label, window, nullptr, nullptr, std::nullopt, false, {}});
        order_.push_back(spec.label);
    }
    if (spec.label == "main" && !app_menu_.empty()) attach_app_menu(window);
    if (waits)
        hold_view(*made, spec);
    else
        attach_view(spec, *made);
    // A visible window never waits, as view_waits() answers false for it, so its view is in place
    // by the time it is shown.
    if (spec.visible) gtk_widget_show_all(window);
    return {};
}

// The hook answers through event.prevent_close. TRUE stops GTK here, and the window stays open and
// listed. FALSE lets GTK destroy the widget, so the records go first and windows_ isn't left
// pointing at a destroyed window.
gboolean GtkPlatform::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* context = static_cast<MessageContext*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    context->platform->window_event(context->label, event);
    if (event.prevent_close) return TRUE;
    context->platform->forget(context->label);
    return FALSE;
}

gboolean GtkPlatform::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    return on_focus(*static_cast<MessageContext*>(data), true);
}

gboolean GtkPlatform::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    return on_focus(*static_cast<MessageContext*>(data), false);
}

// FALSE lets GTK's own focus handling run after the hook; TRUE would end the event here, before
// the widgets inside hear of it.
gboolean GtkPlatform::on_focus(const MessageContext& context, bool gained) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Focus;
    event.focused = gained;
    context.platform->window_event(context.label, event);
    return FALSE;
}

// The label is read again after the erasures, so it must not refer into windows_ or order_;
// on_delete() passes the copy in its signal context. What follows the removal runs without the
// lock, because release_waiting_views() takes it. When main closes and others remain, their held
// views are released at once, as there is no longer a first page to wait for.
void GtkPlatform::forget(const std::string& label) {
    bool none_left = false;
    {
        std::lock_guard lock(mutex_);
        // The record holds the script as a plain pointer, so its reference has to be given back
        // before the erase loses it.
        if (auto found = windows_.find(label); found != windows_.end() && found->second.page_start)
            webkit_user_script_unref(found->second.page_start);
        windows_.erase(label);
        page_loads_.erase(label);
        order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
        // Read under the same lock as the erase, so it describes exactly the state this removal
        // left.
        none_left = windows_.empty();
    }
    // The last window closed (the notebook did not open, so main is the
    // only one): the application ends, through the quit flow.
    if (none_left)
        request_exit(0);
    else if (label == kMain)
        release_waiting_views();
}

}  // namespace quorvane::shell::gtk
