/*
 * Writes the transcript and its optional substitution as JSON objects. ordered_json keeps keys in
 * insertion order, so the order of the assignments is the order the page receives.
 */
#include "speech/transcript_dto.hpp"

namespace quorvane::speech {

namespace {

// An absent text becomes null but its key stays; an empty string stays "" and is not turned into
// null.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json SubstitutionDto::json() const {
    nlohmann::ordered_json out;
    out["used"] = used;
    out["usedDisplayName"] = used_display_name;
    out["preferred"] = preferred;
    out["preferredDisplayName"] = preferred_display_name;
    out["language"] = text_or_null(language);
    return out;
}

nlohmann::ordered_json TranscriptDto::json() const {
    nlohmann::ordered_json out;
    out["text"] = text;
    out["language"] = text_or_null(language);
    out["model"] = model;
    out["substitution"] = substitution ? substitution->json() : nlohmann::ordered_json(nullptr);
    out["notebookReset"] = notebook_reset;
    return out;
}

}  // namespace quorvane::speech
