// Which search pack questions and searches embed with: the English pack
// shipped in the resources, or the downloaded multilingual pack. The user's
// choice is the marker "search-pack" beside the notebook; the English files
// are verified once per process, on first use.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "dispatch/invocation.hpp"
#include "error/bridge_error.hpp"
#include "models/ml_models.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

enum class SearchPack { English, Multilingual };

std::string_view word_of(SearchPack pack);
// Exactly "english" or "multilingual".
std::optional<SearchPack> search_pack_from(std::string_view word);

inline constexpr std::string_view kPackMarker = "search-pack";

// A file of the English pack: name, size and SHA-256 (which only detect a
// damaged or wrong file).
struct EnglishFile {
    std::string_view name;
    std::uint64_t bytes;
    std::string_view sha256;
};

inline constexpr std::array<EnglishFile, 2> kEnglishFiles{{
    {"all-MiniLM-L6-v2.onnx", 90'335'471,
     "0d7115026dad229c37f46f2181343a7344646c744caadba7c4375b9294e3c735"},
    {"wordpiece-vocab.txt", 231'508,
     "07eced375cec144d27c900241f3e339478dec958f92fddbc551f295c992038a3"},
}};

// The resolved resource paths of the English files, each when present.
struct EnglishPackLocation {
    std::optional<std::filesystem::path> model;
    std::optional<std::filesystem::path> vocab;
};

struct EnglishPackPaths {
    std::filesystem::path model;
    std::filesystem::path vocab;
};

// "resources/ml/NAME" in the resource folder, when it is a regular file.
std::optional<std::filesystem::path> locate(const std::filesystem::path& resources,
                                            std::string_view name);

// Nothing, or why the file is not the one this build ships.
std::optional<std::string> verify_file(const std::filesystem::path& path, std::uint64_t bytes,
                                       std::string_view sha256);

class PackStore {
public:
    // Multilingual is the default only when all its files are in the data
    // folder's "models"; otherwise English is active whatever the marker
    // says. Launch never writes the marker.
    static std::shared_ptr<PackStore> for_launch(const std::filesystem::path& data,
                                                 EnglishPackLocation english);
    PackStore(const std::filesystem::path& data, EnglishPackLocation english,
              bool default_multilingual);

    // The recorded choice; none when the marker cannot be read.
    std::optional<SearchPack> chosen() const;
    SearchPack active() const;
    // Records the choice when it differs from the marker (failures ignored)
    // and answers whether the active pack changed.
    bool set_active(SearchPack pack);
    // The verified English paths, or the failure text; computed once.
    quorvane_support::Result<EnglishPackPaths, std::string> english_paths();
    // Neither English file is in this copy: the pack was never installed
    // here (a copy built without it), which is not damage. One file of the
    // two, or a file that fails its check, is damage.
    bool english_absent() const { return !english.model && !english.vocab; }

    std::filesystem::path marker;
    EnglishPackLocation english;
    // Tests put pins of small generated files here before the first use.
    std::array<EnglishFile, 2> english_files = kEnglishFiles;

    // The re-embedding's progress, written by the re-embedding thread.
    std::atomic<bool> running{false};
    std::atomic<std::uint32_t> done{0};
    std::atomic<std::uint32_t> total{0};
    // Grows with every switch; a sweep started before it is outdated.
    std::atomic<std::uint32_t> generation{0};

private:
    mutable std::mutex active_mutex_;
    bool multilingual_ = false;
    std::mutex english_mutex_;
    std::optional<std::variant<EnglishPackPaths, std::string>> english_memo_;
};

// The "ask_pack_status" answer.
nlohmann::ordered_json status(PackStore& packs, const MlModelState& models);

// Switches to `pack` unless its row has a problem; a change drops the ask
// state's models, bumps the generation and starts re-embedding.
quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> ask_set_pack(
    dispatch::Services app, PackStore& packs, const MlModelState& models, SearchPack pack);

}  // namespace quorvane::models
