/*
 * Names this device after its host name and its system, both read from small text files.
 * this_machine takes the system from the first os-release file that opens and the kind from
 * machine_kind, which prefers the pretty host name to the static one. Values pass through unquote,
 * so text that is malformed counts as absent and the next fallback applies. compose_label then
 * joins the parts and gives up the kind first when the result would be too long.
 */
#include "sync/device_name.hpp"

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

// Works on bytes, not characters; the boundary search keeps a multi-byte character from being
// split, so the result may be a little shorter than the limit.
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
        // Stops at the first closing quote that is not escaped, and whatever follows it on the
        // line is ignored.
        for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
            if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
    } else {
        value = std::string(raw);
    }
    if (!quorvane_support::utf8::is_valid(value)) return {};
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    // The first trim worked outside the quotes; this one removes blanks inside them, so " Arch "
    // in quotes reads as Arch.
    return std::string(trim(value));
}

std::string field(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The size test comes first because it makes line[key.size()] a valid index.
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
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// "Debian GNU/Linux" and "Fedora Linux" say "Debian" and "Fedora"; a name
// that is nothing but the words stays as it is.
std::string without_linux_words(std::string name) {
    for (const std::string_view tail : {std::string_view(" GNU/Linux"), std::string_view(" Linux")}) {
        // Each tail begins with a blank, so only a separate word is dropped: "Debian GNU/Linux"
        // loses 10 of its 16 bytes, while "AlmaLinux" stays whole. The strict size test keeps the
        // name from becoming empty.
        if (name.size() > tail.size() && name.ends_with(tail)) {
            name.resize(name.size() - tail.size());
            return std::string(trim(name));
        }
    }
    return name;
}

// The first line of /etc/hostname that is not blank or a comment.
std::string first_name_line(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The first usable line settles the answer: if unquote rejects it, the result is empty and
        // later lines are not tried.
        if (!line.empty() && line.front() != '#') return unquote(line);
    }
    return {};
}

bool names_no_machine(std::string_view name) {
    return name.empty() || name == "localhost" || name == "localhost.localdomain";
}

}  // namespace

Machine from_os_release(std::string_view text) {
    Machine m{std::string(kind_of_machine), field(text, "NAME"), field(text, "VERSION_ID")};
    if (m.version.empty()) {
        if (auto pretty = field(text, "PRETTY_NAME"); !pretty.empty()) m.system = std::move(pretty);
    }
    // Runs after the PRETTY_NAME fallback, so both sources lose the words, but only at the end:
    // "Debian GNU/Linux trixie/sid" is left as it is.
    m.system = without_linux_words(std::move(m.system));
    if (m.system.empty()) m.system = "Linux";
    return m;
}

std::string machine_kind(std::string_view machine_info, std::string_view static_hostname) {
    if (auto pretty = field(machine_info, "PRETTY_HOSTNAME"); !names_no_machine(pretty)) return pretty;
    if (auto name = first_name_line(static_hostname); !names_no_machine(name)) return name;
    return std::string(kind_of_machine);
}

Machine this_machine(const MachineFiles& files) {
    // Stands when neither file opens: the system is then "Linux" with no version.
    Machine m = from_os_release({});
    for (const std::string& path : {files.os_release, files.os_release_fallback}) {
        if (auto text = read_small(path.c_str())) {
            m = from_os_release(*text);
            break;
        }
    }
    // Set after the loop, since from_os_release replaces the whole Machine and would put "PC"
    // back. The temporary strings behind the two views last until this statement ends, and
    // machine_kind returns a string of its own.
    m.kind = machine_kind(read_small(files.machine_info.c_str()).value_or(""),
                          read_small(files.hostname.c_str()).value_or(""));
    return m;
}

std::string compose_label(std::optional<std::string_view> kind, std::string_view system, std::string_view version) {
    std::string joined = std::string(system) + " " + std::string(version);
    const std::string system_text(trim(joined));
    if (kind) {
        const std::string named = std::string(*kind) + " (" + system_text + ")";
        // The kind is kept whole or dropped, never shortened: "ana-laptop (Fedora 40)" is 22 bytes
        // and fits, while "Living Room Media Computer (Debian 12)" is 38 and becomes "Debian 12".
        if (named.size() <= max_bytes) return named;
    }
    return std::string(cut(system_text));
}

std::string device_label(const MachineFiles& files) {
    const Machine m = this_machine(files);
    return compose_label(m.kind, m.system, m.version);
}

bool set_event_label(quorvane_storage::Connection& conn, const std::string& label) {
    // Only success or failure survives the cast; the cause of a failure is not passed on.
    return static_cast<bool>(quorvane_storage::event_label::set(conn, label));
}

}  // namespace quorvane::sync::device_name
