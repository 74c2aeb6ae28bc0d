#include "clock_locale/clock_locale.hpp"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace quorvane::clock_locale {

namespace {

bool all_of(std::string_view s, int (*pred)(int)) {
    for (char c : s)
        if (!pred(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Reading the desktop's settings loads the settings backend's modules with
// dlopen. A process that exits meanwhile has already run its libraries'
// finalizers, and the loader then runs their constructors a second time for
// the new module: the type system registers its fundamental types again and
// aborts. So the exit waits, a bounded time, for the readings in progress and
// then admits no new one. The state is never freed: a reading may end after
// the exit stopped waiting.
struct Readings {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
};

constexpr auto kExitWait = std::chrono::seconds(2);

Readings& readings() {
    static Readings* const state = new Readings;
    struct ExitWait {
        ~ExitWait() {
            std::unique_lock lock(state->mutex);
            state->idle.wait_for(lock, kExitWait, [] { return state->running == 0; });
            state->closed = true;
        }
    };
    static ExitWait wait;
    return *state;
}

// A reading of the desktop's settings, counted while it lasts; not admitted
// once the process is exiting.
class Reading {
public:
    Reading() : readings_(readings()) {
        std::lock_guard lock(readings_.mutex);
        admitted_ = !readings_.closed;
        if (admitted_) ++readings_.running;
    }
    ~Reading() {
        if (!admitted_) return;
        {
            std::lock_guard lock(readings_.mutex);
            --readings_.running;
        }
        readings_.idle.notify_all();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    bool admitted() const { return admitted_; }

private:
    Readings& readings_;
    bool admitted_ = false;
};

// The desktop's clock format ("12h" or "24h") from its interface settings,
// when the desktop installed that schema; none otherwise.
HourCycle desktop_hour_cycle() {
    const Reading reading;
    if (!reading.admitted()) return HourCycle::None;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return HourCycle::None;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return HourCycle::None;
    HourCycle cycle = HourCycle::None;
    if (g_settings_schema_has_key(schema, "clock-format")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* format = g_settings_get_string(settings, "clock-format");
        if (format && std::string_view(format) == "24h") cycle = HourCycle::H23;
        if (format && std::string_view(format) == "12h") cycle = HourCycle::H12;
        g_free(format);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return cycle;
}

std::optional<std::string> compute() {
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale) return std::nullopt;
    return tag_for(locale, desktop_hour_cycle());
}

}  // namespace

std::optional<std::string> tag_for(std::string_view posix_locale, HourCycle cycle) {
    // language[_territory][.codeset][@modifier]: the codeset says nothing of
    // the tag; a modifier is a variant only when it reads as one.
    std::string_view id = posix_locale.substr(0, posix_locale.find_first_of(".@"));
    std::string_view modifier;
    if (auto at = posix_locale.find('@'); at != std::string_view::npos) modifier = posix_locale.substr(at + 1);

    std::vector<std::string_view> subtags;
    while (!id.empty()) {
        auto cut = id.find_first_of("_-");
        subtags.push_back(id.substr(0, cut));
        if (cut == std::string_view::npos) break;
        id.remove_prefix(cut + 1);
    }
    if (subtags.empty()) return std::nullopt;
    const std::string_view language = subtags[0];
    if ((language.size() != 2 && language.size() != 3) || !all_of(language, std::isalpha)) return std::nullopt;

    std::string tag = lower(language);
    std::optional<std::string> script, region;
    std::vector<std::string> variants;
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        const std::string_view s = subtags[i];
        const bool letters = all_of(s, std::isalpha), digits = all_of(s, std::isdigit);
        if (!script && !region && variants.empty() && s.size() == 4 && letters) {
            script = upper(s.substr(0, 1)) + lower(s.substr(1));
        } else if (!region && variants.empty() && ((s.size() == 2 && letters) || (s.size() == 3 && digits))) {
            region = upper(s);
        } else if (all_of(s, std::isalnum) &&
                   ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && std::isdigit(static_cast<unsigned char>(s[0]))))) {
            std::string v = lower(s);
            for (const auto& seen : variants)
                if (seen == v) return std::nullopt;
            variants.push_back(std::move(v));
        } else {
            return std::nullopt;
        }
    }
    if (!modifier.empty() && all_of(modifier, std::isalnum) && modifier.size() >= 5 && modifier.size() <= 8)
        variants.push_back(lower(modifier));

    if (script) tag += "-" + *script;
    if (region) tag += "-" + *region;
    for (const auto& v : variants) tag += "-" + v;
    if (cycle == HourCycle::H23) tag += "-u-hc-h23";
    if (cycle == HourCycle::H12) tag += "-u-hc-h12";
    return tag;
}

const std::optional<std::string>& current() {
    static const std::optional<std::string> value = compute();
    return value;
}

void warm_up() {
    // Counted from here, on the starting thread, so an exit that comes
    // before the new thread runs still waits for it.
    auto reading = std::make_shared<const Reading>();
    std::thread([reading = std::move(reading)] { (void)current(); }).detach();
}

}  // namespace quorvane::clock_locale
