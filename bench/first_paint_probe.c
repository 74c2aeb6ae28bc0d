/* A probe preloaded (LD_PRELOAD) into a WebKitGTK program by the launch
 * bench, the same into the application and into the bare page, so both first
 * pages are heard the same way. It wraps webkit_web_view_load_uri: before a
 * view's first load it adds a script, run at the start of every document of
 * the view's top frame, that waits for the page's first contentful paint as
 * the engine reports it (the paint timing entry "first-contentful-paint") and
 * posts it. The probe writes one line per view to standard error:
 *   FIRST_PAINT {"heard":…,"loaded":…,"loadAsked":…,"uri":"…","at":…,
 *                "text":"…","origin":…,"steps":{…},"marks":[…],"resources":[…]}
 * "at" is the paint on the page's own clock made absolute
 * (performance.timeOrigin + startTime, milliseconds since the epoch); "text"
 * the first words the page shows then; "origin" the navigation's start,
 * "steps" its document's milestones and "marks" the page's own performance
 * marks, on the page's clock from "origin". "heard" is when the message
 * reached the program, "loaded" when the program's libraries were loaded and
 * "loadAsked" when it first asked a view to load, on the program's clock.
 *
 * QV_FIRST_PAINT_SETUP, when set, is script run before the page's own at the
 * start of each document (the bench marks first-run steps done with it).
 * At the first load the probe takes itself out of LD_PRELOAD, so the children
 * started from then on start without it. Start the program itself with it,
 * not a wrapper (taskset, nice, timeout), which would load it too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char observe[] =
    "(() => {"
    "  const post = (entry) => window.webkit.messageHandlers.qvFirstPaint.postMessage(JSON.stringify({"
    "    at: performance.timeOrigin + entry.startTime,"
    "    text: (document.body ? document.body.innerText : '').replace(/\\s+/g, ' ').trim().slice(0, 80),"
    "    origin: performance.timeOrigin,"
    "    steps: (({ responseEnd, domInteractive, domContentLoadedEventStart, loadEventStart }) =>"
    "      ({ responseEnd, domInteractive, domContentLoadedEventStart, loadEventStart }))("
    "      performance.getEntriesByType('navigation')[0] || {}),"
    "    marks: performance.getEntriesByType('mark').map((m) => ({ name: m.name, at: m.startTime })),"
    "    resources: performance.getEntriesByType('resource').map((r) =>"
    "      ({ name: r.name, start: r.startTime, end: r.responseEnd, size: r.decodedBodySize })),"
    "  }));"
    "  const seen = new PerformanceObserver((list) => {"
    "    const entry = list.getEntriesByName('first-contentful-paint')[0];"
    "    if (!entry) return;"
    "    seen.disconnect();"
    "    post(entry);"
    "  });"
    "  seen.observe({ type: 'paint', buffered: true });"
    "})();";

/* When the program's libraries were loaded (the probe's own initialiser runs
 * once its dependencies' have) and when it first asked a view to load. */
static double loaded_at, load_asked_at;
__attribute__((constructor)) static void note_loaded(void) { loaded_at = (double)g_get_real_time() / 1000.0; }

static void heard(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer view) {
    (void)manager;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* json = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
    /* The page's own text ends the object; uri and heard go first. */
    fprintf(stderr, "FIRST_PAINT {\"heard\":%.3f,\"loaded\":%.3f,\"loadAsked\":%.3f,\"uri\":\"%s\",%s\n",
            (double)g_get_real_time() / 1000.0, loaded_at, load_asked_at, uri ? uri : "",
            json && json[0] == '{' ? json + 1 : "}");
    fflush(stderr);
    g_free(json);
}

static void add_probe(WebKitWebView* view) {
    if (g_object_get_data(G_OBJECT(view), "qv-first-paint")) return;
    g_object_set_data(G_OBJECT(view), "qv-first-paint", view);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(manager, "script-message-received::qvFirstPaint", G_CALLBACK(heard), view);
    webkit_user_content_manager_register_script_message_handler(manager, "qvFirstPaint");
    const char* setup = getenv("QV_FIRST_PAINT_SETUP");
    const char* sources[] = {setup && *setup ? setup : NULL, observe};
    for (int i = 0; i < 2; ++i) {
        if (!sources[i]) continue;
        WebKitUserScript* script = webkit_user_script_new(sources[i], WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static void (*load)(WebKitWebView*, const gchar*) = NULL;
    if (!load) {
        *(void**)&load = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
        unsetenv("LD_PRELOAD");
        load_asked_at = (double)g_get_real_time() / 1000.0;
    }
    add_probe(view);
    load(view, uri);
}
