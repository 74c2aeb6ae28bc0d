/*
 * Gathers facts about the machine and the build into the fields of a log header. The readers
 * return none when a source fails, and the header then writes "unknown", or zero for memory, so
 * those fields stay present. Texts read from the system pass through one reducing step before they
 * are recorded.
 */
#include "diag/sys.hpp"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <ctime>
#include <fstream>

#include "diag/redact.hpp"

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "0.0.0"
#endif

namespace quorvane::diag::sys {

namespace {

std::optional<std::string> os_release_value(std::string_view key) {
    // The first file that opens decides: if it lacks the key, the second is not tried.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            // The "=" must follow the key directly, so "ID" does not match "ID_LIKE=". The length
            // test comes first and keeps the index within the line.
            if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
                line[key.size()] != '=') {
                continue;
            }
            std::string value = line.substr(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view machine_word() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace

std::string text(std::optional<std::string_view> value) {
    if (!value) return "unknown";
    std::string reduced = redact::plain(*value, 64);
    return reduced.empty() ? std::string("unknown") : reduced;
}

std::optional<std::string> os_version() {
    // Joins whatever parts are found with single spaces, such as "debian 12 6.1.0"; none is
    // returned only if all are missing.
    std::string out;
    if (auto id = os_release_value("ID")) out += *id;
    if (auto version = os_release_value("VERSION_ID")) {
        if (!out.empty()) out.push_back(' ');
        out += *version;
    }
    struct utsname u {};
    if (::uname(&u) == 0) {
        if (!out.empty()) out.push_back(' ');
        out += u.release;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                const auto start = line.find_first_not_of(' ', colon + 1);
                if (start != std::string::npos) return line.substr(start);
            }
        }
    }
    return std::nullopt;
}

std::optional<unsigned long long> memory_bytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    // The total is in units of mem_unit bytes, and it is widened before multiplying so that a
    // 32-bit long cannot overflow.
    return static_cast<unsigned long long>(info.totalram) * info.mem_unit;
}

std::vector<Field> header(std::optional<std::string_view> preferred_language) {
    std::vector<Field> fields;
    fields.push_back({"version", Value::word(Word::trusted(QUORVANE_VERSION))});
    fields.push_back({"build", Value::word("release")});
    fields.push_back({"os", Value::word("linux")});
    // Kept in a local because the view passed to text points into it.
    const auto os = os_version();
    fields.push_back({"os_version", Value::redacted(text(os ? std::optional<std::string_view>(*os) : std::nullopt))});
    fields.push_back({"arch", Value::word(Word::trusted(machine_word()))});
    const auto cpu = cpu_model();
    fields.push_back({"cpu", Value::redacted(text(cpu ? std::optional<std::string_view>(*cpu) : std::nullopt))});
    // Shifting by 20 divides by 1048576, so 17179869184 bytes give 16384.
    fields.push_back({"ram_mb", Value::count(memory_bytes().value_or(0) >> 20)});
    fields.push_back({"locale", Value::redacted(text(preferred_language))});
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    // The offset is in seconds east of UTC: 19800 gives 330, and places to the west give negative
    // minutes. If the conversion fails, the field is left out.
    if (::localtime_r(&now, &local) != nullptr) {
        fields.push_back({"utc_offset_min", Value::signed_(local.tm_gmtoff / 60)});
    }
    return fields;
}

}  // namespace quorvane::diag::sys
