/*
 * Puts together the JSON answer about the speech models from the catalogue, each model's state on
 * disk and the memory at hand. stt_models_for reads the disk through states_on_disk and passes the
 * rows to assemble_with, which opens no file. There the installed models go to the policy first,
 * which settles the language and then the model, and after that one row is written per model.
 * on_this_processor is a separate last pass over a finished answer. The JSON type keeps keys in
 * the order they are written, so the order of the assignments is part of the answer.
 */
#include "models/stt_models.hpp"

#include <fstream>
#include <limits>
#include <sstream>

#include "models/status.hpp"
#include "quorvane_stt/catalogue.hpp"
#include "quorvane_stt/policy.hpp"
#include "quorvane_support/ascii.hpp"

namespace quorvane::stt_models {

namespace policy = quorvane_stt::policy;
using quorvane_stt::catalogue::kCatalogue;
using quorvane_stt::catalogue::kDefaultModel;

namespace {

using quorvane_support::ascii::trim;

// The last argument is the largest 64-bit number, so no model size can exceed it and memory is
// what decides here. The peak may be at most half the memory: with a peak of 1000 bytes, 2000 fits
// and 1999 does not.
policy::Fit fit_of(const SttModel& model, std::uint64_t memory_bytes) {
    return policy::offered(true, std::nullopt, model.peak_bytes(), memory_bytes, model.bytes,
                           std::numeric_limits<std::uint64_t>::max());
}

// Each alternative writes its own "kind" and only the figures that belong to it. An alternative
// without a branch here would come out as JSON null, because nothing is assigned to the value, so
// a new one needs its own branch.
nlohmann::ordered_json fit_json(const policy::Fit& fit) {
    nlohmann::ordered_json out;
    if (std::holds_alternative<policy::fit::Fits>(fit)) {
        out["kind"] = "fits";
    } else if (std::holds_alternative<policy::fit::NotOnThisPlatform>(fit)) {
        out["kind"] = "notOnThisPlatform";
    } else if (const auto* device = std::get_if<policy::fit::NotAllowlisted>(&fit)) {
        out["kind"] = "notAllowlisted";
        out["device"] = device->device;
    } else if (const auto* memory = std::get_if<policy::fit::TooMuchMemory>(&fit)) {
        out["kind"] = "tooMuchMemory";
        out["peakBytes"] = memory->peak_bytes;
        out["allowedBytes"] = memory->allowed_bytes;
    } else if (const auto* large = std::get_if<policy::fit::TooLargeToDownload>(&fit)) {
        out["kind"] = "tooLargeToDownload";
        out["bytes"] = large->bytes;
        out["capBytes"] = large->cap_bytes;
    }
    return out;
}

// An absent text becomes an explicit null, so the key is still present in the answer.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json choice_json(const policy::ModelChoice& choice) {
    nlohmann::ordered_json out;
    if (const auto* use = std::get_if<policy::choice::Use>(&choice)) {
        out["kind"] = "use";
        out["key"] = use->key;
    } else if (const auto* substituted = std::get_if<policy::choice::Substituted>(&choice)) {
        out["kind"] = "substituted";
        out["used"] = substituted->used;
        out["preferred"] = substituted->preferred;
        out["language"] = optional_text(substituted->language);
    } else if (const auto* unavailable = std::get_if<policy::choice::Unavailable>(&choice)) {
        out["kind"] = "unavailable";
        out["preferred"] = unavailable->preferred;
        // Turned round on purpose of the key's name: a preferred model that is on disk but cannot
        // be used gives false, one that is not on disk gives true.
        out["notInstalled"] = !unavailable->installed;
    } else if (const auto* nothing = std::get_if<policy::choice::NothingInstalled>(&choice)) {
        out["kind"] = "nothingInstalled";
        out["neededFor"] = optional_text(nothing->language);
    }
    return out;
}

nlohmann::ordered_json strings(std::span<const std::string_view> list) {
    // Starts as an array so that an empty list is written as [] and not as null.
    auto out = nlohmann::ordered_json::array();
    for (auto item : list) out.push_back(item);
    return out;
}

}  // namespace

std::uint64_t available_memory_in(const std::string& meminfo_path) {
    std::ifstream in(meminfo_path);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test; the 13 below is the length of that prefix.
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        std::uint64_t kib = 0;
        std::string unit;
        // A missing number, or a unit other than kB, counts as unreadable. The 0 then lets no
        // model fit, rather than letting one start on a guess.
        if (!(fields >> kib >> unit) || unit != "kB") return 0;
        // Checked before the multiplication, since an unsigned product would wrap round to a small
        // number; the largest value is answered instead.
        if (kib > std::numeric_limits<std::uint64_t>::max() / 1024)
            return std::numeric_limits<std::uint64_t>::max();
        return kib * 1024;
    }
    return 0;
}

std::uint64_t available_memory() {
    return available_memory_in("/proc/meminfo");
}

OnDisk states_on_disk(const ModelState& state) {
    OnDisk out;
    for (const auto& model : kCatalogue) {
        const auto status = models::status_of(state, model);
        // RowState is filled by position: three byte counts, then the two flags. Swapping two of
        // the counts would still compile.
        out.emplace_back(&model, RowState{status.bytes, status.received_bytes, status.partial_bytes,
                                          status.installed, status.downloading});
    }
    return out;
}

nlohmann::ordered_json assemble_with(const OnDisk& states,
                                     std::optional<std::string_view> language_arg,
                                     std::optional<std::string_view> preferred_arg,
                                     std::uint64_t memory_bytes,
                                     std::span<const std::string> device_languages) {
    // The language is only trimmed here: the policy lower-cases it, the
    // rows compare it as given.
    std::optional<std::string_view> language;
    // Only the exact word "auto" or blank text means no language. "AUTO" stays a language, and as
    // no model lists it, no row is selectable.
    if (language_arg) {
        auto trimmed = trim(*language_arg);
        if (!trimmed.empty() && trimmed != "auto") language = trimmed;
    }
    std::optional<std::string_view> preferred;
    if (preferred_arg) {
        auto trimmed = trim(*preferred_arg);
        if (!trimmed.empty() && trimmed != "auto" && trimmed != "automatic") preferred = trimmed;
    }

    std::vector<policy::InstalledVariant> installed;
    for (const auto& [model, state] : states) {
        // The policy chooses among verified models only; a damaged or half-loaded file does not
        // take part.
        if (!state.installed) continue;
        policy::InstalledVariant variant;
        variant.key = std::string(model->key);
        variant.languages.assign(model->languages.begin(), model->languages.end());
        variant.automatic_languages.assign(model->automatic_languages.begin(),
                                           model->automatic_languages.end());
        variant.rank = model->rank;
        variant.auto_detects_language = model->auto_detects_language;
        // Uses the same memory figure as the rows below, so the choice and the row's fit cannot
        // disagree.
        variant.fits = std::holds_alternative<policy::fit::Fits>(fit_of(*model, memory_bytes));
        installed.push_back(std::move(variant));
    }
    // The language has to be settled first because the model is chosen for it. With only
    // parakeet-v2 installed and a German device, heard is "en".
    const auto heard = policy::take_language(language, preferred, installed, device_languages);
    const auto choice = policy::choose_model(
        heard ? std::optional<std::string_view>(*heard) : std::nullopt, preferred, installed);

    auto rows = nlohmann::ordered_json::array();
    std::uint64_t installed_bytes = 0;
    for (const auto& [model, state] : states) {
        const auto fit = fit_of(*model, memory_bytes);
        const bool fits = std::holds_alternative<policy::fit::Fits>(fit);
        bool hears = !language;
        // Without a language hears is already true, so the || stops before the empty optional is
        // read.
        for (auto code : model->languages) hears = hears || code == *language;
        // Counts the files whose size and digest match, not partial data or damaged files.
        if (state.installed) installed_bytes += state.bytes;
        nlohmann::ordered_json row;
        row["key"] = model->key;
        row["displayName"] = model->display_name;
        row["engine"] = quorvane_stt::catalogue::engine_word(model->engine);
        row["languages"] = strings(model->languages);
        row["automaticLanguages"] = strings(model->automatic_languages);
        row["autoDetectsLanguage"] = model->auto_detects_language;
        row["rank"] = model->rank;
        row["isDefault"] = model->key == kDefaultModel;
        row["installed"] = state.installed;
        row["bytes"] = state.bytes;
        row["expectedBytes"] = model->bytes;
        row["downloading"] = state.downloading;
        row["receivedBytes"] = state.received_bytes;
        row["partialBytes"] = state.partial_bytes;
        row["peakBytes"] = model->peak_bytes();
        row["fit"] = fit_json(fit);
        row["offered"] = fits;
        // Stricter than "offered", which asks for the fit alone: the model must also be installed
        // and hear the language asked for.
        row["selectable"] = fits && state.installed && hears;
        // Only a model that cannot detect the language, asked without one, has to be told what to
        // listen for; the others get null.
        if (!language && !model->auto_detects_language)
            row["listensFor"] = policy::default_language(model->languages, device_languages);
        else
            row["listensFor"] = nullptr;
        rows.push_back(std::move(row));
    }

    nlohmann::ordered_json out;
    out["models"] = std::move(rows);
    out["preferred"] = preferred ? std::string(*preferred) : std::string("automatic");
    out["choice"] = choice_json(choice);
    out["heardIn"] = optional_text(heard);
    out["deviceLanguage"] = optional_text(policy::first_language(device_languages));
    out["availableMemoryBytes"] = memory_bytes;
    out["installedBytes"] = installed_bytes;
    out["defaultModel"] = kDefaultModel;
    // Written empty so that the key is present on each machine; on_this_processor replaces it when
    // features are missing.
    out["missingCpuFeatures"] = nlohmann::ordered_json::array();
    return out;
}

nlohmann::ordered_json stt_models_for(const ModelState& state,
                                      std::optional<std::string_view> language,
                                      std::optional<std::string_view> preferred,
                                      std::uint64_t memory_bytes,
                                      std::span<const std::string> device_languages) {
    return assemble_with(states_on_disk(state), language, preferred, memory_bytes,
                         device_languages);
}

nlohmann::ordered_json on_this_processor(nlohmann::ordered_json answer,
                                         const std::optional<std::vector<std::string>>& missing) {
    // Presence of the list is what counts, not its length: an empty list that is present would
    // still make the rows unselectable. "fit" and "offered" are left as they were.
    if (!missing) return answer;
    answer["missingCpuFeatures"] = *missing;
    for (auto& row : answer["models"]) row["selectable"] = false;
    return answer;
}

}  // namespace quorvane::stt_models
