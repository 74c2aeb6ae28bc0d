#include "shell/gtk/frameless.hpp"

namespace quorvane::shell::gtk {

namespace {

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

// The edge under the event's point, when the window can be resized there.
bool edge_under(GtkWidget* view, GtkWindow* window, double x, double y, GdkWindowEdge& edge) {
    if (!gtk_window_get_resizable(window) || gtk_window_is_maximized(window)) return false;
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    return resize_edge_at(x, y, area.width, area.height, edge);
}

gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    GdkWindowEdge edge;
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY ||
        !edge_under(view, window, event->x, event->y, edge))
        return FALSE;
    gtk_window_begin_resize_drag(window, edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

// While the pointer is in the band the page hears no motion, so its own
// cursor does not replace the resize cursor; once it leaves, the page's
// next cursor takes over again.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    GdkWindowEdge edge;
    if (!edge_under(view, window, event->x, event->y, edge)) return FALSE;
    if (GdkWindow* surface = gtk_widget_get_window(view)) {
        GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), cursor_name(edge));
        gdk_window_set_cursor(surface, cursor);
        if (cursor) g_object_unref(cursor);
    }
    return TRUE;
}

}  // namespace

bool resize_edge_at(double x, double y, int width, int height, GdkWindowEdge& edge) {
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height) return false;
    // A corner is as wide as a band on each side, and a little longer, so it
    // can be found.
    const double corner = kResizeBand * 3;
    const bool west = x < kResizeBand, east = x >= width - kResizeBand;
    const bool north = y < kResizeBand, south = y >= height - kResizeBand;
    const bool near_west = x < corner, near_east = x >= width - corner;
    const bool near_north = y < corner, near_south = y >= height - corner;
    if ((north && near_west) || (west && near_north)) edge = GDK_WINDOW_EDGE_NORTH_WEST;
    else if ((north && near_east) || (east && near_north)) edge = GDK_WINDOW_EDGE_NORTH_EAST;
    else if ((south && near_west) || (west && near_south)) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if ((south && near_east) || (east && near_south)) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (north) edge = GDK_WINDOW_EDGE_NORTH;
    else if (south) edge = GDK_WINDOW_EDGE_SOUTH;
    else if (west) edge = GDK_WINDOW_EDGE_WEST;
    else if (east) edge = GDK_WINDOW_EDGE_EAST;
    else return false;
    return true;
}

void resize_from_edges(GtkWindow* window, GtkWidget* view) {
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    // Connected ahead of the web view's own handlers, which run last.
    g_signal_connect(view, "button-press-event", G_CALLBACK(&on_press), window);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_motion), window);
}

void begin_move_drag(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (!gtk_widget_get_realized(widget)) return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

}  // namespace quorvane::shell::gtk
