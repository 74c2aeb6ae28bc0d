/*
 * Builds a short name for this device out of the os-release text. The file is read up to a fixed
 * cap, field picks single assignments out of it, and unquote turns each into plain text or into
 * nothing. from_os_release fills the gaps with fallbacks, so compose_label has a system name to
 * work with when it joins the parts within max_bytes.
 */
#include "sync/device_label.hpp"

#include <fstream>
#include <sstream>

#include <quorvane_storage/event_label.hpp>

#include "quorvane_support/utf8.hpp"

namespace quorvane::sync::device_name {

namespace {

constexpr std::string_view kind_of_machine = "PC";
// An os-release file is a handful of short lines; anything longer is not one.
constexpr std::streamsize os_release_cap = 64 * 1024;

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Stepping back to a character boundary can leave fewer than max_bytes: when a two-byte character
// starts at byte 32, the result is 31 bytes long.
std::string_view cut(std::string_view s) {
    if (s.size() <= max_bytes) return s;
    return s.substr(0, quorvane_support::utf8::floor_boundary(s, max_bytes));
}

// One assignment's value: quotes dropped and backslash escapes undone, as
// the file's shell-like syntax has them. Text that is not UTF-8 or carries
// control characters reads as empty.
std::string unquote(std::string_view raw) {
    raw = trim(raw);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
        const char quote = raw.front();
        for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
            // Only double quotes honour the backslash, so \" gives a plain quote there and does
            // not end the value; between single quotes it is an ordinary character.
            if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
    } else {
        value = std::string(raw);
    }
    if (!quorvane_support::utf8::is_valid(value)) return {};
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    return std::string(trim(value));
}

// The first line with the key decides, even if its value reads as empty. The key must start the
// line and be followed at once by '=', so NAME does not match PRETTY_NAME=.
std::string field(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return unquote(line.substr(key.size() + 1));
    }
    return {};
}

std::optional<std::string> read_small(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(os_release_cap), '\0');
    in.read(text.data(), os_release_cap);
    // A short file sets the stream's fail bit, so the length comes from gcount; without this
    // resize the text would keep its padding of zero bytes.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

Machine from_os_release(std::string_view text) {
    Machine m{std::string(kind_of_machine), field(text, "NAME"), field(text, "VERSION_ID")};
    if (m.version.empty()) {
        if (auto pretty = field(text, "PRETTY_NAME"); !pretty.empty()) m.system = std::move(pretty);
    }
    if (m.system.empty()) m.system = "Linux";
    return m;
}

Machine this_machine() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (auto text = read_small(path)) return from_os_release(*text);
    return from_os_release({});
}

std::string compose_label(std::optional<std::string_view> kind, std::string_view system, std::string_view version) {
    std::string joined = std::string(system) + " " + std::string(version);
    // With no version the joined text ends in a blank, which the trim removes.
    const std::string system_text(trim(joined));
    if (kind) {
        const std::string named = std::string(*kind) + " (" + system_text + ")";
        // The kind "PC" and its punctuation take 5 bytes, so a system text of up to 27 bytes keeps
        // the kind; one of 28 stands alone.
        if (named.size() <= max_bytes) return named;
    }
    return std::string(cut(system_text));
}

std::string device_label() {
    const Machine m = this_machine();
    return compose_label(m.kind, m.system, m.version);
}

bool set_event_label(quorvane_storage::Connection& conn, const std::string& label) {
    return static_cast<bool>(quorvane_storage::event_label::set(conn, label));
}

}  // namespace quorvane::sync::device_name
