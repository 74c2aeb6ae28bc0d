#include "cleanup/provider/setup_file.hpp"

#include <fstream>
#include <iterator>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::cleanup::provider {

namespace {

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

}  // namespace

std::optional<Setup> read_setup(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    const auto doc = object_of(text);
    if (!doc) return std::nullopt;
    const auto* provider = string_member(*doc, "provider");
    const auto* url = string_member(*doc, "url");
    const auto* model = string_member(*doc, "model");
    if (!provider || !url || !model) return std::nullopt;
    const auto id = id_of(*provider);
    if (!id) return std::nullopt;
    Setup setup{*id, *url, *model, {}};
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
