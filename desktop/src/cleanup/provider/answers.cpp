/*
 * Builds the answers for the settings view and turns them into JSON. The factories fill only the
 * fields that belong to their kind, and `answer_json` reads the kind to pick the same fields
 * again, so the two must change together. A finished answer nests the whole status, written by
 * `status_json`.
 */
#include "cleanup/provider/answers.hpp"

namespace quorvane::cleanup::provider {

namespace {

// A missing base and one that `endpoint` rejects both come back as nullopt, so callers treat them
// alike.
std::optional<Endpoint> endpoint_of(std::optional<std::string_view> base) {
    if (!base) return std::nullopt;
    auto checked = endpoint(*base);
    if (auto* ok = std::get_if<Endpoint>(&checked)) return std::move(*ok);
    return std::nullopt;
}

std::string_view field_word(Field field) noexcept {
    switch (field) {
        case Field::Url:
            return "url";
        case Field::Model:
            return "model";
        case Field::Key:
            return "key";
    }
    // Reached only by a value outside the enumerators; the switch handles each named one.
    return "url";
}

}  // namespace

// `kind` is left at its default, which is `Done`.
ProviderAnswer ProviderAnswer::done(Status status) {
    ProviderAnswer a;
    a.status = std::move(status);
    return a;
}

ProviderAnswer ProviderAnswer::notice_needed(std::string provider, std::string origin) {
    ProviderAnswer a;
    a.kind = Kind::NoticeNeeded;
    a.provider = std::move(provider);
    a.origin = std::move(origin);
    return a;
}

ProviderAnswer ProviderAnswer::problem(Field field, std::string_view code) {
    ProviderAnswer a;
    a.kind = Kind::Problem;
    a.field = field;
    a.code = std::string(code);
    return a;
}

std::string notice_name(const Preset& preset, const Endpoint& at) {
    if (const auto own = endpoint_of(preset.default_base)) {
        // A local server moved to another port keeps the preset's name, because both ends are
        // loopback. A remote base that differs from the default shows its host, so the user sees
        // where the text really goes.
        if (own->base == at.base || (own->loopback && at.loopback)) return std::string(preset.name);
    }
    return at.host;
}

// The ordered JSON type keeps the keys in the order they are written here.
nlohmann::ordered_json status_json(const Status& status) {
    auto rows = nlohmann::ordered_json::array();
    for (const Preset& preset : status.presets) {
        const auto own = endpoint_of(preset.default_base);
        nlohmann::ordered_json row;
        row["id"] = id_word(preset.id);
        row["name"] = preset.name;
        // A preset without a default base gets an explicit null, so the key is present in every
        // row.
        row["url"] = preset.default_base ? nlohmann::ordered_json(*preset.default_base) : nullptr;
        row["urlEditable"] = preset.url_editable;
        row["keyNeeded"] = preset.key_needed;
        // A preset whose default base is missing or rejected counts as not local.
        row["local"] = own && own->loopback;
        rows.push_back(std::move(row));
    }
    nlohmann::ordered_json out;
    out["presets"] = std::move(rows);
    // With no provider set up, "saved" is still written, as null, and the presets are sent all the
    // same.
    if (!status.saved) {
        out["saved"] = nullptr;
        return out;
    }
    const SavedView& s = *status.saved;
    nlohmann::ordered_json saved;
    saved["provider"] = id_word(s.provider);
    saved["name"] = s.name;
    saved["url"] = s.url;
    saved["model"] = s.model;
    saved["hasKey"] = s.has_key;
    saved["keyUnreadable"] = s.key_unreadable;
    saved["local"] = s.local;
    saved["keyNeeded"] = s.key_needed;
    out["saved"] = std::move(saved);
    return out;
}

nlohmann::ordered_json answer_json(const ProviderAnswer& answer) {
    nlohmann::ordered_json out;
    switch (answer.kind) {
        case ProviderAnswer::Kind::Done:
            out["kind"] = "done";
            // A finished answer without a status gives null instead of reading an empty optional.
            out["status"] =
                answer.status ? status_json(*answer.status) : nlohmann::ordered_json(nullptr);
            break;
        case ProviderAnswer::Kind::NoticeNeeded:
            out["kind"] = "noticeNeeded";
            out["provider"] = answer.provider;
            out["origin"] = answer.origin;
            break;
        case ProviderAnswer::Kind::Problem:
            out["kind"] = "problem";
            out["field"] = field_word(answer.field);
            out["code"] = answer.code;
            break;
    }
    return out;
}

}  // namespace quorvane::cleanup::provider
