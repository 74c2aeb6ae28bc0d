// The providers a user may set up for transcript clean-up, and the constant
// row each one is offered with. The table's order is the display order of
// the settings view.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvane::cleanup::provider {

enum class ProviderId {
    OpenAi,
    Groq,
    Cerebras,
    OpenRouter,
    Mistral,
    Gemini,
    Anthropic,
    Ollama,
    LmStudio,
    Custom,
};

// The identifier of every wire and of the setup file ("openai", ...).
std::string_view id_word(ProviderId id) noexcept;
std::optional<ProviderId> id_of(std::string_view word) noexcept;

enum class ApiKind { ChatCompletions, Messages };

struct Preset {
    ProviderId id;
    std::string_view name;
    std::optional<std::string_view> default_base;  // none for "custom"
    bool url_editable;
    bool key_needed;
    ApiKind api;
};

using PresetTable = std::array<Preset, 10>;

// The shipped rows. A hosted provider's base is fixed here and never taken
// from the user or the setup file.
const PresetTable& presets() noexcept;

// The row of `id` in `table` (every table holds one row per identifier).
const Preset& preset_of(const PresetTable& table, ProviderId id) noexcept;

}  // namespace quorvane::cleanup::provider
