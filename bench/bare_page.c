/* The floor of a window's first page on this machine: a GTK 3 window of the
 * main window's size holding one WebKitGTK 4.1 web view (the toolkit and
 * engine the application links), which loads one small page served from
 * memory through a URI scheme of its own, as the application serves its
 * page, and does nothing else. Nothing here measures: the launch bench
 * (bench/window_first_page.mjs) starts this program and the application the
 * same way and hears both first paints through the same probe.
 *
 * Built as build/bench/bench_bare_page. Run by the launch bench, or alone
 * under any X display:
 *   build/bench/bench_bare_page
 * It runs until closed or sent SIGTERM. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare page</title></head>"
    "<body><p>One page, drawn.</p></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
    (void)unused;
    GInputStream* body = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
    webkit_uri_scheme_request_finish(request, body, (gint64)strlen(page), "text/html");
    g_object_unref(body);
}

static gboolean quit(gpointer unused) {
    (void)unused;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    gtk_window_set_title(GTK_WINDOW(window), "Bare page");
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_unix_signal_add(SIGTERM, quit, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
