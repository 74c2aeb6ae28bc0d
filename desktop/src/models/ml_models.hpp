// The multilingual search pack's three files: their pins, the store that
// downloads them one at a time into the "models" folder, and their status.
//
// Unlike the speech models this download never resumes or retries: every
// attempt truncates "NAME.partial" and either installs a verified file by
// rename or ends. It may run beside a speech or clean-up download; the two
// stores share nothing but the folder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/invocation.hpp"
#include "error/bridge_error.hpp"
#include "models/hash_memo.hpp"
#include "models/model_state.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

inline constexpr std::string_view kMlDownloadEvent = "ml:download";

// One pinned file of the multilingual pack. `required`: questions cannot run
// the pack without it (the reranker is used only when present).
struct MlArtifact {
    std::string_view name;
    std::uint64_t bytes;
    bool required;
    std::string_view sha256;
};

inline constexpr std::array<MlArtifact, 3> kMlArtifacts{{
    {"multilingual-e5-small.onnx", 470'155'058, true,
     "ae6e4c6742b2e4a6f739a948af7f0a0befed87ddea9f87f04345f509b6d0f337"},
    {"tokenizer.json", 17'082'730, true,
     "0b44a9d7b51c3c62626640cda0e2c2f70fdacdc25bbbd68038369d14ebdf4c39"},
    {"mmarco-mMiniLMv2-L12.onnx", 470'709'997, false,
     "f0048d8cc0c5bdede88635a6650260d51c9d98874ff550454de46e18280a391c"},
}};
inline constexpr std::string_view kRerankerFile = "mmarco-mMiniLMv2-L12.onnx";

// The store, registered for the life of the process. The atomics and
// `in_flight` are shared so the download on the blocking pool holds its own
// handles; `busy` is the one-at-a-time guard, won by compare-and-swap.
class MlModelState {
public:
    // `dir` is the data folder's "models" folder. Tests pass pins of small
    // generated files in place of the built-in three.
    explicit MlModelState(std::filesystem::path dir,
                          std::vector<MlArtifact> artifacts = {kMlArtifacts.begin(),
                                                               kMlArtifacts.end()});

    // Bytes on disk: the installed file's size, else (when this artifact is
    // not the one downloading) its partial file's, else 0.
    std::uint64_t bytes_held(const MlArtifact& artifact, bool downloading) const;
    // The artifact named `key` byte for byte, or the invalid "key" error
    // (the English pack's two files have their own text).
    quorvane_support::Result<const MlArtifact*, error::BridgeError> find(std::string_view key) const;

    std::filesystem::path final_path(const MlArtifact& artifact) const;
    std::filesystem::path partial_path(const MlArtifact& artifact) const;

    std::filesystem::path dir;
    std::vector<MlArtifact> artifacts;
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> received =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<InFlight> in_flight = std::make_shared<InFlight>();
    std::shared_ptr<HashMemo> memo = std::make_shared<HashMemo>();
};

// The download address of `name`: QUORVANE_ML_MODEL_BASE when set, valid
// and not empty, else the built-in host's "/multilingual/v1"; trailing "/"
// removed, then "/" and the name.
std::string ml_url_for(std::string_view name);

// Emits "ml:download" to every window; a failure to emit is ignored.
void emit(dispatch::EventSink& events, std::string_view key, std::string_view phase,
          std::uint64_t received, std::uint64_t total, std::optional<std::string> message = {});

// One attempt: true when installed, false when cancelled.
quorvane_support::Result<bool, error::BridgeError> download(
    dispatch::EventSink& events, const std::filesystem::path& dir, const MlArtifact& artifact,
    const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& received);

// The command's whole run: the busy guard, the blocking download, the final
// event, and the ask state told to drop its models whatever the outcome.
quorvane_support::Result<bool, error::BridgeError> ask_model_download(
    dispatch::Services app, const std::shared_ptr<MlModelState>& state, std::string_view key);

// The three status rows, pack order.
nlohmann::ordered_json statuses(const MlModelState& state);

// True when a file was removed, false when there was none.
quorvane_support::Result<bool, error::BridgeError> ask_model_remove(dispatch::StateRegistry& states,
                                                                    const MlModelState& state,
                                                                    std::string_view key);

}  // namespace quorvane::models
