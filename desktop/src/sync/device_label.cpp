#include "sync/device_label.hpp"

#include <fstream>
#include <sys/utsname.h>

#include <quorvane_storage/event_label.hpp>

#include "quorvane_support/utf8.hpp"

namespace quorvane::sync::device_name {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string os_release_field(std::string_view key) {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

std::string this_machine() {
    const std::string name = os_release_field("NAME");
    const std::string version = os_release_field("VERSION_ID");
    if (!name.empty()) return version.empty() ? "Linux " + name : "Linux " + name + " " + version;
    utsname u{};
    if (::uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
    return "Linux";
}

std::string compose_label(std::optional<std::string_view> own, std::string_view machine) {
    std::string_view chosen = machine;
    if (own && !trim(*own).empty()) chosen = *own;
    std::string_view label = trim(chosen);
    if (label.size() > 32) label = label.substr(0, quorvane_support::utf8::floor_boundary(label, 32));
    return std::string(trim(label));
}

bool set_event_label(quorvane_storage::Connection& conn, const std::string& label) {
    return static_cast<bool>(quorvane_storage::event_label::set(conn, label));
}

}  // namespace quorvane::sync::device_name
