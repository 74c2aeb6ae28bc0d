/*
 * Holds the constant provider rows and translates between identifiers and their words. The words
 * are found by enumerator value, whereas rows are searched by their id, because the two lists are
 * ordered differently: Anthropic is the second row but the seventh enumerator.
 */
#include "cleanup/provider/presets.hpp"

namespace quorvane::cleanup::provider {

namespace {

// Position equals enumerator value in both directions. Reordering ProviderId without this list
// would change what saved setups and incoming forms mean.
constexpr std::array<std::string_view, 10> kIdWords = {
    "openai", "groq",      "cerebras", "openrouter", "mistral",
    "gemini", "anthropic", "ollama",   "lmstudio",   "custom",
};

// After the name and base come url_editable, key_needed and the API kind. Custom has no base to
// fall back on, so saving it with a blank URL is answered as "missing".
constexpr PresetTable kPresets = {{
    {ProviderId::OpenAi, "OpenAI", "https://api.openai.com/v1", false, true,
     ApiKind::ChatCompletions},
    {ProviderId::Anthropic, "Anthropic", "https://api.anthropic.com/v1", false, true,
     ApiKind::Messages},
    {ProviderId::Groq, "Groq", "https://api.groq.com/openai/v1", false, true,
     ApiKind::ChatCompletions},
    {ProviderId::Cerebras, "Cerebras", "https://api.cerebras.ai/v1", false, true,
     ApiKind::ChatCompletions},
    {ProviderId::OpenRouter, "OpenRouter", "https://openrouter.ai/api/v1", false, true,
     ApiKind::ChatCompletions},
    {ProviderId::Mistral, "Mistral", "https://api.mistral.ai/v1", false, true,
     ApiKind::ChatCompletions},
    {ProviderId::Gemini, "Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai",
     false, true, ApiKind::ChatCompletions},
    {ProviderId::Ollama, "Ollama", "http://localhost:11434/v1", true, false,
     ApiKind::ChatCompletions},
    {ProviderId::LmStudio, "LM Studio", "http://localhost:1234/v1", true, false,
     ApiKind::ChatCompletions},
    {ProviderId::Custom, "Other (OpenAI-compatible)", std::nullopt, true, false,
     ApiKind::ChatCompletions},
}};

}  // namespace

std::string_view id_word(ProviderId id) noexcept {
    return kIdWords[static_cast<std::size_t>(id)];
}

// Matches the exact lower-case word; "OpenAI" finds nothing.
std::optional<ProviderId> id_of(std::string_view word) noexcept {
    for (std::size_t i = 0; i < kIdWords.size(); ++i) {
        if (kIdWords[i] == word) return static_cast<ProviderId>(i);
    }
    return std::nullopt;
}

const PresetTable& presets() noexcept {
    return kPresets;
}

// The reference points into the caller's table and is valid only as long as that table is.
const Preset& preset_of(const PresetTable& table, ProviderId id) noexcept {
    for (const Preset& row : table) {
        if (row.id == id) return row;
    }
    return table.back();  // unreachable for a well-formed table
}

}  // namespace quorvane::cleanup::provider
