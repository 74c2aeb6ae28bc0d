// The transcript answered to the page, with its keys in a fixed order and
// absent values written as null.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorvane::speech {

// Present when another model than the asked-for or preferred one decoded.
struct SubstitutionDto {
    std::string used;
    std::string used_display_name;
    std::string preferred;
    std::string preferred_display_name;
    std::optional<std::string> language;
    friend bool operator==(const SubstitutionDto&, const SubstitutionDto&) = default;

    nlohmann::ordered_json json() const;
};

struct TranscriptDto {
    std::string text;
    std::optional<std::string> language;
    std::string model;  // "" until the caller names the model that decoded
    std::optional<SubstitutionDto> substitution;
    bool notebook_reset = false;
    friend bool operator==(const TranscriptDto&, const TranscriptDto&) = default;

    nlohmann::ordered_json json() const;
};

}  // namespace quorvane::speech
