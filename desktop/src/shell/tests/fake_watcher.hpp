// A tray host of the test's own: a StatusNotifierWatcher on the test's
// private session bus (GDBus, on a thread with its own main context), which
// records the items that register with it. Only what an indicator asks of
// a watcher is there: the two register methods and three properties.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "test_support/eventually.hpp"

namespace quorvane::testing {

// The constructor starts a thread that connects, registers the object and runs the main loop,
// while the test asks owned and item from its own thread. mutex_ guards owned_, failed_ and item_,
// and changed_ tells of their changes.
class FakeWatcher {
public:
    // An item as it registered: the bus name that sent it and the object
    // path it named (or the path "/StatusNotifierItem" when it named a bus
    // name).
    struct Item {
        std::string bus_name;
        std::string path;
    };

    // With `answer_first` false the first item to register gets no reply until the watcher ends,
    // so a test can see how an indicator copes with a silent host.
    explicit FakeWatcher(const std::string& bus_address, bool answer_first = true)
        : answer_first_(answer_first),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this, bus_address] { serve(bus_address); });
        std::unique_lock lock(mutex_);
        // Ends on success, on failure or at the time limit without throwing, so a test has to ask
        // owned() before it relies on the watcher.
        changed_.wait_for(lock, kWaitLimit, [&] { return owned_ || failed_; });
    }
    ~FakeWatcher() {
        // Queued on the watcher's context, so it lands even before the loop runs.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        // The thread uses the loop and the context until its last line, so they are released after
        // the join.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool owned() {
        std::lock_guard lock(mutex_);
        return owned_;
    }
    // The first item to register, waited for up to `limit`.
    std::optional<Item> item(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // An item that registered before the call is returned at once; at the limit the answer is
        // empty.
        changed_.wait_for(lock, limit, [&] { return item_.has_value(); });
        return item_;
    }

private:
    static constexpr const char* kInterface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            if (!self->answer_first_ && !self->held_) {
                // The call is neither recorded nor answered. With held_ now set, the next
                // registration takes the normal path below.
                self->held_ = invocation;
                return;
            }
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // From sender ":1.7", the argument "/org/x/Item" gives bus name ":1.7" and that path,
            // while "org.x.Item" gives bus name "org.x.Item" and path "/StatusNotifierItem".
            Item item{sender, service};
            if (!item.path.starts_with("/")) {
                item.bus_name = service;
                item.path = "/StatusNotifierItem";
            }
            std::lock_guard lock(self->mutex_);
            // A further registration replaces this one, so item returns the latest at the time it
            // looks.
            self->item_ = item;
            self->changed_.notify_all();
        }
        // Registering a host comes straight here: it gets an empty reply and nothing is recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError**, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        const std::string property(name);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        // The list holds at most one entry, the bus name with the path joined on, such as
        // ":1.7/StatusNotifierItem". Before any registration it is an empty array.
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex_);
        if (self->item_)
            g_variant_builder_add(&items, "s", (self->item_->bus_name + self->item_->path).c_str());
        return g_variant_builder_end(&items);
    }

    void serve(const std::string& address) {
        // This must come before the object is registered: GDBus delivers an object's calls to the
        // context that was the thread's default at that time. It is what brings on_call and
        // on_property to this thread, where held_ needs no lock.
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
        static const GDBusInterfaceVTable vtable = {
            &FakeWatcher::on_call, &FakeWatcher::on_property, nullptr, {}};
        if (node)
            g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                              &vtable, this, nullptr, &error);
        // The name is asked for after the object is registered, so a client that sees the name
        // appear finds the object there. Calls that come before the loop runs wait in the context.
        GVariant* reply =
            node ? g_dbus_connection_call_sync(
                       bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                       G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                 : nullptr;
        {
            std::lock_guard lock(mutex_);
            // One of the two flags is set whatever went wrong above, a failed connection included,
            // so the constructor does not sit out its time limit.
            owned_ = reply != nullptr;
            failed_ = !owned_;
            changed_.notify_all();
        }
        if (reply) {
            g_variant_unref(reply);
            g_main_loop_run(loop_);
        }
        // A call still held gets its error while the connection is open. Answering also gives up
        // the invocation, which would otherwise leak.
        if (held_)
            g_dbus_method_invocation_return_dbus_error(held_, "org.freedesktop.DBus.Error.Failed",
                                                       "the watcher ended");
        g_clear_error(&error);
        if (node) g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        // Undoes the push at the top, which has to happen on the same thread.
        g_main_context_pop_thread_default(context_);
    }

    const bool answer_first_;
    GDBusMethodInvocation* held_ = nullptr;  // on the watcher's thread only
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool owned_ = false;
    bool failed_ = false;
    std::optional<Item> item_;
};

}  // namespace quorvane::testing
