/*
 * Decides which models may be offered on a device, which installed model serves a request, and
 * which language to pass to it. Inputs are first normalised, then candidates are filtered and
 * ranked by best. choose_model and take_language take the same language and preference and apply
 * the same normalising, so a change to those rules affects both.
 */
#include "quorvane_stt/policy.hpp"

#include <algorithm>

#include "quorvane_support/ascii.hpp"

namespace quorvane_stt::policy {

namespace {

using quorvane_support::ascii::trim;

// Changes ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Trimmed and lower-cased; blank is none.
std::optional<std::string> language_given(std::optional<std::string_view> language) {
    if (!language) return std::nullopt;
    auto lowered = ascii_lower(trim(*language));
    if (lowered.empty()) return std::nullopt;
    return lowered;
}

// Trimmed; blank and exactly "auto" are none.
std::optional<std::string_view> preferred_given(std::optional<std::string_view> preferred) {
    if (!preferred) return std::nullopt;
    auto trimmed = trim(*preferred);
    if (trimmed.empty() || trimmed == "auto") return std::nullopt;
    return trimmed;
}

// Compares exactly, so the language must already be in lower case, as language_given and
// first_language return it.
bool lists(const std::vector<std::string>& languages, std::string_view language) {
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

// Highest rank wins; between equal ranks the key that sorts first.
template <class Keep>
const InstalledVariant* best(std::span<const InstalledVariant> installed, Keep keep) {
    // Null when no variant passes keep. The winner points into the caller's span and lives only as
    // long as that does.
    const InstalledVariant* winner = nullptr;
    for (const auto& variant : installed) {
        if (!keep(variant)) continue;
        // The key breaks ties so that the result does not depend on the order of the installed
        // list.
        if (!winner || variant.rank > winner->rank ||
            (variant.rank == winner->rank && variant.key < winner->key))
            winner = &variant;
    }
    return winner;
}

// Ignores whether the variant fits; callers that care check that themselves.
const InstalledVariant* installed_with_key(std::span<const InstalledVariant> installed,
                                           std::string_view key) {
    for (const auto& variant : installed) {
        if (variant.key == key) return &variant;
    }
    return nullptr;
}

// A template because the catalogue lists languages as string views and installed variants list
// them as strings. Only the first device language is considered; when it is missing or not in the
// list, the answer is "en".
template <class List>
std::string default_language_in(const List& languages,
                                std::span<const std::string> device_languages) {
    if (auto first = first_language(device_languages)) {
        if (std::find(languages.begin(), languages.end(), *first) != languages.end()) return *first;
    }
    return "en";
}

}  // namespace

// The checks run from the most basic obstacle to the least, and the first that applies is
// reported. A device that is given at all means a refusal, and its name goes into the result.
Fit offered(bool on_this_platform, std::optional<std::string_view> device, std::uint64_t peak_bytes,
            std::uint64_t memory_bytes, std::uint64_t download_bytes,
            std::uint64_t download_cap_bytes) {
    if (!on_this_platform) return fit::NotOnThisPlatform{};
    if (device) return fit::NotAllowlisted{std::string(*device)};
    // A model may use at most half of the memory. With 8,000 bytes a peak of 4,000 still fits and
    // 4,001 does not.
    const std::uint64_t allowed = memory_bytes / 2;
    if (peak_bytes > allowed) return fit::TooMuchMemory{peak_bytes, allowed};
    if (download_bytes > download_cap_bytes)
        return fit::TooLargeToDownload{download_bytes, download_cap_bytes};
    return fit::Fits{};
}

// Selects by language detection and not by engine: a variant must fit and detect languages by
// itself, and must list the language when one is given.
std::optional<std::string> best_whisper(std::optional<std::string_view> language,
                                        std::span<const InstalledVariant> installed) {
    const auto* found = best(installed, [&](const InstalledVariant& v) {
        return v.fits && v.auto_detects_language && (!language || lists(v.languages, *language));
    });
    if (!found) return std::nullopt;
    return found->key;
}

// Returns an empty view when no model was chosen. Otherwise the view points into the given choice,
// which must outlive it.
std::string_view choice_key(const ModelChoice& choice) {
    if (const auto* use = std::get_if<choice::Use>(&choice)) return use->key;
    if (const auto* substituted = std::get_if<choice::Substituted>(&choice))
        return substituted->used;
    return {};
}

// A usable preference is settled first and never falls through to the automatic choice. Without
// one, a known language goes to the best variant that lists it as automatic, and an unknown one to
// the best variant that detects languages.
ModelChoice choose_model(std::optional<std::string_view> language_arg,
                         std::optional<std::string_view> preferred_arg,
                         std::span<const InstalledVariant> installed) {
    const auto language = language_given(language_arg);
    const auto preferred = preferred_given(preferred_arg);
    // Views the local language string, which lives until the function returns.
    const std::optional<std::string_view> wanted =
        language ? std::optional<std::string_view>(*language) : std::nullopt;

    if (preferred) {
        const auto* variant = installed_with_key(installed, *preferred);
        // The flag tells the two cases apart: false when the variant is not installed, true when
        // it is installed but does not fit.
        if (!variant) return choice::Unavailable{std::string(*preferred), false};
        if (!variant->fits) return choice::Unavailable{std::string(*preferred), true};
        // Without a language the preferred model has to detect it, so a model that cannot do so is
        // replaced just like one that lacks the language.
        const bool hears =
            language ? lists(variant->languages, *language) : variant->auto_detects_language;
        if (hears) return choice::Use{variant->key};
        // The substitute is reported along with the preferred key and the language, so the caller
        // can tell the user what was swapped and why.
        if (auto other = best_whisper(wanted, installed))
            return choice::Substituted{*other, std::string(*preferred), language};
        return choice::NothingInstalled{language};
    }

    if (!language) {
        if (auto key = best_whisper(std::nullopt, installed)) return choice::Use{*key};
        return choice::NothingInstalled{std::nullopt};
    }
    // Both lists must hold the language: one says that the variant may be picked unasked, the
    // other that it can transcribe it.
    const auto* automatic = best(installed, [&](const InstalledVariant& v) {
        return v.fits && lists(v.automatic_languages, *language) && lists(v.languages, *language);
    });
    if (automatic) return choice::Use{automatic->key};
    // Models that are not automatic for this language still serve as a fallback, provided they
    // detect languages.
    if (auto key = best_whisper(wanted, installed)) return choice::Use{*key};
    return choice::NothingInstalled{language};
}

// Returns none when the language is left to the model's detection or no model can be determined,
// and a concrete code when the model at hand needs one.
std::optional<std::string> take_language(std::optional<std::string_view> language_arg,
                                         std::optional<std::string_view> preferred_arg,
                                         std::span<const InstalledVariant> installed,
                                         std::span<const std::string> device_languages) {
    // An explicit language wins over everything else; "auto" in any case is treated like no
    // language.
    if (auto language = language_given(language_arg); language && *language != "auto")
        return language;

    if (auto preferred = preferred_given(preferred_arg)) {
        const auto* variant = installed_with_key(installed, *preferred);
        // A model that detects languages needs no code, and for one that is not installed there is
        // no list to choose from.
        if (!variant || variant->auto_detects_language) return std::nullopt;
        return default_language(variant->languages, device_languages);
    }

    // Mirrors choose_model without a language: if a detecting model would be picked, detection is
    // left to it.
    if (best_whisper(std::nullopt, installed)) return std::nullopt;
    auto candidate = [](const InstalledVariant& v) { return v.fits && !v.auto_detects_language; };
    const InstalledVariant* chosen = nullptr;
    if (auto device = first_language(device_languages)) {
        // Prefers a model that lists the device's language, even over one of higher rank that does
        // not.
        chosen = best(installed, [&](const InstalledVariant& v) {
            return candidate(v) && lists(v.languages, *device);
        });
    }
    // No model knows the device's language, so rank alone decides.
    if (!chosen) chosen = best(installed, candidate);
    if (!chosen) return std::nullopt;
    return default_language(chosen->languages, device_languages);
}

// Cuts the first locale name down to its language: "de-DE" and "de_DE.UTF-8" both give "de". Later
// entries are not looked at.
std::optional<std::string> first_language(std::span<const std::string> device_languages) {
    if (device_languages.empty()) return std::nullopt;
    auto text = trim(device_languages.front());
    // Without a separator find_first_of returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find_first_of("-._"));
    if (text.empty()) return std::nullopt;
    return ascii_lower(text);
}

std::string default_language(std::span<const std::string> languages,
                             std::span<const std::string> device_languages) {
    return default_language_in(languages, device_languages);
}

std::string default_language(std::span<const std::string_view> languages,
                             std::span<const std::string> device_languages) {
    return default_language_in(languages, device_languages);
}

}  // namespace quorvane_stt::policy
