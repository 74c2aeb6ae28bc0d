/*
 * Reads the desktop's clock setting while keeping process exit from overtaking the read. Each
 * SettingsReading counts itself in a shared state on construction and out again on destruction. At
 * exit a static object's destructor waits for the count to reach zero, then closes the state,
 * after which new readings are refused.
 */
#include "shell/services/desktop_clock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include <gio/gio.h>

namespace quorvane::shell {

namespace {

// The mutex guards both the count and the closed flag, so a reading is either counted before
// closing or refused.
struct Readings {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
};

constexpr auto kExitWait = std::chrono::seconds(2);

// Never freed: a reading may end after the exit stopped waiting.
Readings& readings() {
    static Readings* const state = new Readings;
    struct ExitWait {
        ~ExitWait() {
            std::unique_lock lock(state->mutex);
            // Waiting releases the mutex, so running readings can count themselves out. After two
            // seconds the exit goes on even if some remain.
            state->idle.wait_for(lock, kExitWait, [] { return state->running == 0; });
            state->closed = true;
        }
    };
    // Built on the first call, which registers its destructor to run at exit; a process that never
    // reads settings never waits.
    static ExitWait wait;
    return *state;
}

}  // namespace

SettingsReading::SettingsReading() {
    Readings& r = readings();
    std::lock_guard lock(r.mutex);
    admitted_ = !r.closed;
    if (admitted_) ++r.running;
}

SettingsReading::~SettingsReading() {
    // A refused reading was never counted, so counting it out would push the total below zero.
    if (!admitted_) return;
    Readings& r = readings();
    {
        std::lock_guard lock(r.mutex);
        --r.running;
    }
    r.idle.notify_all();
}

ClockFormat desktop_clock_format() {
    // Held until the function returns, so the settings and schema are released before the exit may
    // proceed.
    const SettingsReading reading;
    if (!reading.admitted()) return ClockFormat::Unstated;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return ClockFormat::Unstated;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return ClockFormat::Unstated;
    ClockFormat format = ClockFormat::Unstated;
    // GLib aborts the program when a missing key is read, so the schema is asked first.
    if (g_settings_schema_has_key(schema, "clock-format")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* text = g_settings_get_string(settings, "clock-format");
        // Any other text leaves the format Unstated.
        if (text && std::string_view(text) == "24h") format = ClockFormat::H24;
        if (text && std::string_view(text) == "12h") format = ClockFormat::H12;
        g_free(text);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return format;
}

}  // namespace quorvane::shell
