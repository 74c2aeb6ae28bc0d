// A window with a text entry and a password entry, for tests that deliver
// text into another application. It prints "window XID" once mapped, then
// answers one line per line it reads:
//   focus entry | focus password   gives that entry the keyboard focus: "focused"
//   text                            the text entry's contents: "text CONTENTS"
//   clear                           empties both entries: "cleared"
// and ends when its input closes.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

GtkWidget* g_entry = nullptr;
GtkWidget* g_password = nullptr;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    if (!line) return TRUE;
    std::string command(line);
    g_free(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    if (command == "focus entry" || command == "focus password") {
        gtk_widget_grab_focus(command == "focus entry" ? g_entry : g_password);
        say("focused");
    } else if (command == "text") {
        say("text " + std::string(gtk_entry_get_text(GTK_ENTRY(g_entry))));
    } else if (command == "clear") {
        gtk_entry_set_text(GTK_ENTRY(g_entry), "");
        gtk_entry_set_text(GTK_ENTRY(g_password), "");
        say("cleared");
    } else {
        say("unknown " + command);
    }
    return TRUE;
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
    say("window " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Focus target");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    g_entry = gtk_entry_new();
    g_password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(g_password), FALSE);
    gtk_box_pack_start(GTK_BOX(box), g_entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), g_password, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_line, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
