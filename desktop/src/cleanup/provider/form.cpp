/*
 * Reads the save form from JSON and stops at the first mismatch with a readable message. It checks
 * only shape and types: blank text passes, and ProviderCleanup::save judges the content later. The
 * provider word is resolved through the preset table's identifiers, which also supply the list in
 * the error text.
 */
#include "cleanup/provider/form.hpp"

#include "dispatch/args.hpp"

namespace quorvane::cleanup::provider {

using quorvane_support::fail;

namespace {

constexpr const char* kExpected = "expected one of `provider`, `url`, `model`, `key`";

quorvane_support::Result<std::optional<std::string>, std::string> optional_text(
    const nlohmann::json& v) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return fail(dispatch::mismatch(v, "a string"));
    return std::optional<std::string>(v.get<std::string>());
}

std::string variants() {
    std::string out;
    // Counts through the enumerators up to Custom, so Custom must stay the last one or later
    // identifiers go unlisted.
    for (int i = 0; i <= static_cast<int>(ProviderId::Custom); ++i) {
        out += (i == 0 ? "`" : ", `") + std::string(id_word(static_cast<ProviderId>(i))) + "`";
    }
    return out;
}

}  // namespace

quorvane_support::Result<Form, std::string> read_form(const nlohmann::json& value) {
    if (!value.is_object()) return fail(dispatch::mismatch(value, "struct Form"));
    Form form;
    // Form's defaults look like real values (Custom and an empty model), so absence has to be
    // tracked separately.
    bool has_provider = false, has_model = false;
    // nlohmann::json keeps object members sorted by name, so with several bad members the
    // alphabetically first one is reported.
    for (const auto& [key, member] : value.items()) {
        if (key == "provider") {
            if (!member.is_string())
                return fail(dispatch::mismatch(member, "a provider identifier"));
            const auto id = id_of(member.get_ref<const std::string&>());
            if (!id)
                return fail("unknown variant `" + member.get<std::string>() +
                            "`, expected one of " + variants());
            form.provider = *id;
            has_provider = true;
        } else if (key == "model") {
            if (!member.is_string()) return fail(dispatch::mismatch(member, "a string"));
            form.model = member.get<std::string>();
            has_model = true;
        } else if (key == "url" || key == "key") {
            auto text = optional_text(member);
            if (!text) return fail(std::move(text).error());
            (key == "url" ? form.url : form.key) = std::move(text).value();
        } else {
            return fail("unknown field `" + key + "`, " + kExpected);
        }
    }
    if (!has_provider) return fail(std::string("missing field `provider`"));
    if (!has_model) return fail(std::string("missing field `model`"));
    return form;
}

}  // namespace quorvane::cleanup::provider
