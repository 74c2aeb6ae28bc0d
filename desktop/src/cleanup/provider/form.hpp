// The settings view's save form, read strictly: only its four keys, each of
// its type, and a provider identifier the table knows.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cleanup/provider/presets.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup::provider {

struct Form {
    ProviderId provider = ProviderId::Custom;
    std::optional<std::string> url;  // ignored for a provider whose base is fixed
    std::string model;
    std::optional<std::string> key;  // absent, null or blank: no new key
};

// The reader's description of the first mismatch on failure.
quorvane_support::Result<Form, std::string> read_form(const nlohmann::json& value);

}  // namespace quorvane::cleanup::provider
