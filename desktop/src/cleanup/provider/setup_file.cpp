/*
 * Converts two small JSON records, the provider setup and the stored key, between text and
 * structs. Both readers go through object_of and string_member, so malformed text or a bad
 * required member ends as nullopt, with no reason given. The writers only return text; storing it
 * is left to the caller.
 */
#include "cleanup/provider/setup_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::cleanup::provider {

namespace {

// The result points into the object, so callers copy the string before the document goes away.
const std::string* string_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

std::optional<nlohmann::json> object_of(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

// The whole file, or none when it cannot be read (missing, a folder, an
// I/O error).
std::optional<std::string> read_whole(const std::filesystem::path& path) {
    // A folder opens without error here and fails only at the first read. O_CLOEXEC keeps the
    // descriptor out of programs this process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any byte arrived, so trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file. On an error the part already read is dropped, so a partial
        // file is never returned.
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<Setup> read_setup(const std::filesystem::path& path) {
    const auto text = read_whole(path);
    if (!text) return std::nullopt;
    const auto doc = object_of(*text);
    if (!doc) return std::nullopt;
    const auto* provider = string_member(*doc, "provider");
    const auto* url = string_member(*doc, "url");
    const auto* model = string_member(*doc, "model");
    if (!provider || !url || !model) return std::nullopt;
    const auto id = id_of(*provider);
    if (!id) return std::nullopt;
    Setup setup{*id, *url, *model, {}};
    // A missing list means no origin was agreed to, but a single entry that is not a string
    // refuses the whole setup.
    if (const auto noticed = doc->find("noticed"); noticed != doc->end()) {
        if (!noticed->is_array()) return std::nullopt;
        for (const auto& origin : *noticed) {
            if (!origin.is_string()) return std::nullopt;
            setup.noticed.push_back(origin.get<std::string>());
        }
    }
    return setup;
}

std::string setup_text(const Setup& setup) {
    // ordered_json keeps insertion order, so the order of these assignments is the order in the
    // file.
    nlohmann::ordered_json doc;
    doc["provider"] = id_word(setup.provider);
    doc["url"] = setup.url;
    doc["model"] = setup.model;
    doc["noticed"] = setup.noticed;
    return doc.dump(2);
}

std::optional<StoredKey> read_stored_key(std::string_view bytes) {
    const auto doc = object_of(bytes);
    if (!doc) return std::nullopt;
    const auto* origin = string_member(*doc, "origin");
    const auto* key = string_member(*doc, "key");
    if (!origin || !key) return std::nullopt;
    return StoredKey{*origin, *key};
}

std::string stored_key_text(const StoredKey& key) {
    nlohmann::ordered_json doc;
    doc["origin"] = key.origin;
    doc["key"] = key.key;
    return doc.dump();
}

}  // namespace quorvane::cleanup::provider
