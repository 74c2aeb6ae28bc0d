// The speech-model choice: pure functions over the installed models that
// decide which model fits this machine, which language a take is heard in
// and which model transcribes it. No file system, no clock, no state; any
// thread may call them at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane_stt::policy {

// One installed model as the policy sees it; only installed models become
// variants, in catalogue order.
struct InstalledVariant {
    std::string key;
    std::vector<std::string> languages;
    std::vector<std::string> automatic_languages;
    std::uint32_t rank = 0;
    bool auto_detects_language = false;
    bool fits = false;  // the fit check answered Fits
};

namespace fit {
struct Fits {
    friend bool operator==(const Fits&, const Fits&) = default;
};
struct NotOnThisPlatform {
    friend bool operator==(const NotOnThisPlatform&, const NotOnThisPlatform&) = default;
};
struct NotAllowlisted {
    std::string device;
    friend bool operator==(const NotAllowlisted&, const NotAllowlisted&) = default;
};
struct TooMuchMemory {
    std::uint64_t peak_bytes = 0;
    std::uint64_t allowed_bytes = 0;
    friend bool operator==(const TooMuchMemory&, const TooMuchMemory&) = default;
};
struct TooLargeToDownload {
    std::uint64_t bytes = 0;
    std::uint64_t cap_bytes = 0;
    friend bool operator==(const TooLargeToDownload&, const TooLargeToDownload&) = default;
};
}  // namespace fit

using Fit = std::variant<fit::Fits, fit::NotOnThisPlatform, fit::NotAllowlisted, fit::TooMuchMemory,
                         fit::TooLargeToDownload>;

namespace choice {
struct Use {
    std::string key;
    friend bool operator==(const Use&, const Use&) = default;
};
struct Substituted {
    std::string used;
    std::string preferred;
    std::optional<std::string> language;
    friend bool operator==(const Substituted&, const Substituted&) = default;
};
struct Unavailable {
    std::string preferred;
    bool installed = false;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct NothingInstalled {
    std::optional<std::string> language;  // the language it was needed for
    friend bool operator==(const NothingInstalled&, const NothingInstalled&) = default;
};
}  // namespace choice

using ModelChoice =
    std::variant<choice::Use, choice::Substituted, choice::Unavailable, choice::NothingInstalled>;

// A model fits when its peak is at most half the memory (rounded down);
// the first failing rule of platform, device, memory and download cap wins.
Fit offered(bool on_this_platform, std::optional<std::string_view> device, std::uint64_t peak_bytes,
            std::uint64_t memory_bytes, std::uint64_t download_bytes,
            std::uint64_t download_cap_bytes);

// The best fitting, language-detecting variant that lists `language` when
// one is given. Best: highest rank, then the key that sorts first.
std::optional<std::string> best_whisper(std::optional<std::string_view> language,
                                        std::span<const InstalledVariant> installed);

std::string_view choice_key(const ModelChoice& choice);  // the model used, or empty

ModelChoice choose_model(std::optional<std::string_view> language,
                         std::optional<std::string_view> preferred,
                         std::span<const InstalledVariant> installed);

// The language a take is heard in; none means the engine detects it.
std::optional<std::string> take_language(std::optional<std::string_view> language,
                                         std::optional<std::string_view> preferred,
                                         std::span<const InstalledVariant> installed,
                                         std::span<const std::string> device_languages);

// The base code of the first preferred language ("zh-Hant_TW" gives "zh");
// later entries are never looked at.
std::optional<std::string> first_language(std::span<const std::string> device_languages);

// The device's first language when the model lists it, else "en".
std::string default_language(std::span<const std::string> languages,
                             std::span<const std::string> device_languages);
std::string default_language(std::span<const std::string_view> languages,
                             std::span<const std::string> device_languages);

}  // namespace quorvane_stt::policy
