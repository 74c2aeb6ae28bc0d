/*
 * Gives windows their web views and carries the traffic between a page and the native side.
 * `attach_view` builds a view with its bootstrap script, message handler and load signal, then
 * loads a page that `serve_scheme` answers from the assets. A page's call enters at `on_message`
 * and is answered through its reply, perhaps much later; events leave by `emit_impl`, as scripts
 * run in the views or held until the page has loaded. `on_load_changed` ends that wait and retires
 * the start-up script. `mutex_` guards the shared tables and is let go before page-load handlers
 * run or event scripts are evaluated.
 */
#include <nlohmann/json.hpp>

#include "assets/serve.hpp"
#include "shell/gtk/frameless.hpp"
#include "shell/gtk/gtk_platform_class.hpp"
#include "shell/page_answer.hpp"
#include "shell/page_message.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

namespace {

// The most events a window whose page is still to load keeps.
constexpr std::size_t kHeldEventsLimit = 64;

}  // namespace

PlatformResult GtkPlatform::add_page_start_impl(std::string_view label, std::string script) {
    return with_window(label, [script = std::move(script)](Window& w) {
        if (!w.view) return;
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(w.view);
        // A window has one start-up script at a time, and a new one replaces the last. The manager
        // holds its own reference, so ours is dropped separately.
        if (w.page_start) {
            webkit_user_content_manager_remove_script(content, w.page_start);
            webkit_user_script_unref(w.page_start);
        }
        // Our reference is kept after adding, since taking the script out again needs this same
        // object.
        w.page_start = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, w.page_start);
    });
}

PlatformResult GtkPlatform::on_page_load_impl(std::string_view label, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    if (!windows_.count(std::string(label))) return fail(missing(label));
    // A second handler for a label replaces the first. It is called on the loop thread at the
    // start of each load, reloads included.
    page_loads_.insert_or_assign(std::string(label), std::move(handler));
    return {};
}

PlatformResult GtkPlatform::emit_impl(std::string_view event, const Target& target, std::string payload_json) {
    // The name is quoted as JSON, so a quote in it cannot end the string; the payload is spliced
    // in as it stands and must be JSON text already. The check in front makes the script do
    // nothing in a document without the hook.
    const std::string script = "window.__quorvaneEvent && window.__quorvaneEvent(" +
                               nlohmann::json(std::string(event)).dump() + "," + payload_json + ");";
    // The result below means queued, not delivered: the scripts run later, on the loop thread.
    post([this, target, script] {
        std::vector<WebKitWebView*> views;
        {
            std::lock_guard lock(mutex_);
            for (const auto& label : order_) {
                if (!target.reaches(label)) continue;
                // Each label in `order_` must also be in `windows_`, or this lookup would add a
                // blank window.
                Window& w = windows_[label];
                if (w.page_pending) {
                    // A full queue keeps its first 64 events and drops the ones that follow.
                    if (w.held_events.size() < kHeldEventsLimit) w.held_events.push_back(script);
                } else if (w.view) {
                    views.push_back(w.view);
                }
            }
        }
        for (WebKitWebView* view : views)
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return {};
}

void GtkPlatform::page_load_started(const std::string& label) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied out and called without the lock, as it may call methods that take
        // `mutex_`, which is not recursive.
        if (auto found = page_loads_.find(label); found != page_loads_.end()) handler = found->second;
    }
    if (handler) handler();
}

void GtkPlatform::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* context = static_cast<MessageContext*>(data);
    // WebKit reports a failed load as finished too, so held events and waiting views do not hang
    // on a page that could not load.
    if (event == WEBKIT_LOAD_FINISHED) {
        context->platform->drop_page_start(context->label);
        context->platform->give_held_events(context->label);
        if (context->label == kMain) context->platform->release_waiting_views_soon();
    }
    if (event != WEBKIT_LOAD_STARTED) return;
    context->platform->page_load_started(context->label);
}

// The events a held window's page was sent before it loaded, now that
// it has: its bootstrap keeps them until the page's bridge takes them.
void GtkPlatform::give_held_events(const std::string& label) {
    std::vector<std::string> held;
    WebKitWebView* view = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        if (found == windows_.end() || !found->second.page_pending) return;
        // Clearing the flag and taking the queue under one lock sends each event one way: held
        // ones go out below, later ones straight to the view. `emit_impl` delivers on this same
        // thread, so none can slip in between and the order stays.
        found->second.page_pending = false;
        held.swap(found->second.held_events);
        view = found->second.view;
    }
    if (!view) return;
    for (const std::string& script : held)
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The first document has run its start-up script: later ones go without.
void GtkPlatform::drop_page_start(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second.page_start) return;
    Window& w = found->second;
    webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(w.view), w.page_start);
    webkit_user_script_unref(w.page_start);
    // With this null, later finished loads return early and the script is not released twice.
    w.page_start = nullptr;
}

// The window's web view, with its bootstrap script and message handler,
// loading the window's page.
void GtkPlatform::attach_view(const WindowSpec& spec, Window& w) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Events that come before the page's bridge exists wait for it.
    const std::string bootstrap = "window.__QUORVANE__ = " + window_metadata(spec.label) +
                                  ";window.__quorvaneEvent = function (name, payload) {"
                                  "(window.__quorvaneEarly = window.__quorvaneEarly || []).push([name, payload]);};";
    WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive unheard.
    g_signal_connect_data(content, "script-message-with-reply-received::quorvane", G_CALLBACK(&GtkPlatform::on_message),
                          new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvane", nullptr);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    // A see-through window (its visual chosen above) shows through its page.
    if (spec.transparent && gtk_widget_get_app_paintable(w.window)) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    gtk_container_add(GTK_CONTAINER(w.window), view);
    // Adding a child does not show it, so a view that comes late to a window already on screen is
    // shown here.
    if (gtk_widget_get_visible(w.window)) gtk_widget_show(view);
    if (!spec.decorations && spec.resizable) resize_from_edges(GTK_WINDOW(w.window), view);
    g_signal_connect_data(view, "load-changed", G_CALLBACK(&GtkPlatform::on_load_changed),
                          new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
    {
        std::lock_guard lock(mutex_);
        w.view = WEBKIT_WEB_VIEW(view);
    }
    // A page "index.html" goes after the host `app`, so `serve_scheme` sees the path
    // "/index.html".
    const std::string uri = std::string(kScheme) + "://app/" + spec.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
}

gboolean GtkPlatform::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
    auto* context = static_cast<MessageContext*>(data);
    PageCall call;
    call.window = context->label;
    gchar* json = jsc_value_to_json(value, 0);
    auto message = read_page_message(json ? json : "null");
    g_free(json);
    // The reply is sent after this handler has returned, so both it and the script context need
    // references of our own until then.
    webkit_script_message_reply_ref(reply);
    // The answer is made in the context the message came from: a context
    // of our own per reply would mean a whole script engine made and torn
    // down for every call, and values that outlive their engine.
    auto* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
    // Copied out because a reply can come after the window has closed and `context` has been freed
    // with its connection.
    GtkPlatform* self = context->platform;
    // To be called exactly once: its task gives back the references to the reply and the script
    // context, and a second call would give them back again.
    call.reply = [self, reply, js](bool ok, std::string answer) {
        const std::string text = answer_object(ok, answer);
        // The reply belongs to the loop thread; a command answered on a
        // pool thread posts it there.
        self->post([reply, js, text] {
            JSCValue* result = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            g_object_unref(js);
            webkit_script_message_reply_unref(reply);
        });
    };
    if (!message) {
        // The answer is itself JSON text, hence the quotes inside the string.
        call.reply(false, "\"a call names its command\"");
        return TRUE;
    }
    call.command = std::move(message->command);
    call.args_json = std::move(message->args_json);
    self->page_call(std::move(call));
    return TRUE;
}

void GtkPlatform::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const assets::Response page = assets::serve(path ? path : "/");
    // The stream neither copies nor frees these bytes, so they must stay alive until WebKit has
    // read them.
    GInputStream* body =
        g_memory_input_stream_new_from_data(page.body.data(), static_cast<gssize>(page.body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(page.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status),
                                          page.status == 200 ? "OK" : "Not Found");
    const std::string type(page.content_type.empty() ? "text/plain" : page.content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string csp;
    // HTML served with status 200 carries the policy; for anything else `csp` stays empty, and
    // `served_` records it that way.
    if (page.is_html && page.status == 200) {
        csp = self->csp_;
        soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    }
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // The response takes over `headers`, so they are not released here, while `response` and
    // `body` still are.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
    std::lock_guard lock(self->mutex_);
    self->served_.push_back(Served{path ? path : "/", page.status, csp});
}

}  // namespace quorvane::shell::gtk
