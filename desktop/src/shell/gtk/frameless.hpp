// A window the system draws no frame for: the page draws its title bar and
// its controls. What the frame gave, the window keeps: a press on an edge
// or a corner hands the window to the window manager to resize (the page
// never sees it), the pointer shows the resize cursor there, and the page's
// title bar moves it through `begin_move_drag`. No band while maximised.
//
// Loop thread only, like every GTK call.
#pragma once

#include <gtk/gtk.h>

namespace quorvane::shell::gtk {

// How far in from the window's edge a press resizes it, in logical pixels.
inline constexpr int kResizeBand = 5;

// The edge or corner a point at (x, y) of a window `width` × `height` lies
// on, or none (false).
bool resize_edge_at(double x, double y, int width, int height, GdkWindowEdge& edge);

// Lets the edges of `window` resize it, over `view`, which fills it.
void resize_from_edges(GtkWindow* window, GtkWidget* view);

// Starts a window-manager move of `window` from where the pointer is, as a
// press on a system title bar would; the primary button is the one held.
void begin_move_drag(GtkWindow* window);

}  // namespace quorvane::shell::gtk
