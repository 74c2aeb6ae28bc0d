/*
 * Reports the speech and clean-up models as they stand on disk and in transfer, and removes their
 * files. A status joins the pinned size and digest, the file found at the pin's path, and the
 * shared download state, which is matched by key. on_disk decides for both kinds whether a model
 * is installed, and json() only lays out the values gathered before. Removal announces that the
 * file is leaving, deletes it and then drops its memoised digest.
 */
#include "models/status.hpp"

#include <sys/stat.h>

#include <system_error>

#include "models/model_files.hpp"
#include "models/model_hooks.hpp"
#include "quorvane_llm/prompt.hpp"
#include "quorvane_support/debug_quoted.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;

namespace {

// None when stat fails, as for a missing file; the removals use this as their existence test,
// while on_disk turns it into 0 bytes.
std::optional<std::uint64_t> size_on_disk(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

struct OnDisk {
    std::uint64_t bytes = 0;
    std::optional<std::string> sha256;
    bool installed = false;
};

// Hashes only a file of the pinned size, through the memo.
OnDisk on_disk(const ModelState& state, const fs::path& path, const Pinned& pin) {
    OnDisk found;
    found.bytes = size_on_disk(path).value_or(0);
    // A partial or wrong-sized file is reported with its size but no digest, so "sha256" becomes
    // null.
    if (found.bytes != pin.bytes) return found;
    if (auto digest = state.memo->sha256(path)) {
        // The comparison must precede the move below, which leaves the digest's text unspecified.
        // A file of the right size with another digest is reported with that digest, but not as
        // installed.
        found.installed = *digest == pin.sha256;
        found.sha256 = std::move(*digest);
    }
    return found;
}

nlohmann::ordered_json strings(std::span<const std::string_view> list) {
    auto out = nlohmann::ordered_json::array();
    for (auto item : list) out.push_back(item);
    return out;
}

}  // namespace

nlohmann::ordered_json ModelStatus::json() const {
    nlohmann::ordered_json out;
    out["key"] = model->key;
    out["displayName"] = model->display_name;
    out["engine"] = quorvane_stt::catalogue::engine_word(model->engine);
    out["languages"] = strings(model->languages);
    out["rank"] = model->rank;
    out["isDefault"] = model->key == quorvane_stt::catalogue::kDefaultModel;
    out["installed"] = installed;
    out["path"] = path;
    out["bytes"] = bytes;
    out["expectedBytes"] = expected_bytes;
    out["expectedSha"] = expected_sha;
    out["sha256"] = sha256 ? nlohmann::ordered_json(*sha256) : nlohmann::ordered_json(nullptr);
    // Same value as "installed", which already requires a matching digest.
    out["verified"] = installed;
    out["downloading"] = downloading;
    out["receivedBytes"] = received_bytes;
    out["partialBytes"] = partial_bytes;
    return out;
}

nlohmann::ordered_json CleanupModelStatus::json() const {
    nlohmann::ordered_json out;
    out["key"] = kCleanupModel.key;
    out["displayName"] = kCleanupModel.display_name;
    out["installed"] = installed;
    out["bytes"] = bytes;
    out["expectedBytes"] = expected_bytes;
    out["downloading"] = downloading;
    out["receivedBytes"] = received_bytes;
    out["partialBytes"] = partial_bytes;
    out["otherDownload"] = other_download;
    out["defaultInstructions"] = quorvane_llm::builtin_instructions;
    return out;
}

ModelStatus status_of(const ModelState& state, const SttModel& model) {
    const Pinned& pin = state.pins.of(model);
    const fs::path path = state.dir / pin.file;
    const OnDisk found = on_disk(state, path, pin);
    ModelStatus status;
    // Only the address is kept and json() reads through it, so the model must outlive the status.
    status.model = &model;
    // A path may hold bytes that are not UTF-8, on which nlohmann's dump throws by default.
    status.path = quorvane_support::utf8::sanitize(path.native());
    status.bytes = found.bytes;
    status.expected_bytes = pin.bytes;
    status.expected_sha = pin.sha256;
    status.sha256 = found.sha256;
    status.installed = found.installed;
    status.downloading = state.in_flight->get() == std::optional<std::string>(pin.key);
    // Both kinds of download share one counter, so it is read only when the key matches; otherwise
    // this model would show another's bytes.
    status.received_bytes = status.downloading ? state.received->load() : 0;
    status.partial_bytes = partial_len(path);
    return status;
}

CleanupModelStatus cleanup_status_of(const ModelState& state) {
    const Pinned& pin = state.pins.cleanup;
    const fs::path path = state.dir / pin.file;
    const OnDisk found = on_disk(state, path, pin);
    CleanupModelStatus status;
    // The digest can be dereferenced because on_disk sets it whenever it sets `installed`, and &&
    // skips it otherwise.
    status.installed = found.installed && found.sha256->size() == 64;
    status.bytes = found.bytes;
    status.expected_bytes = pin.bytes;
    status.downloading = state.in_flight->get() == std::optional<std::string>(pin.key);
    status.received_bytes = status.downloading ? state.received->load() : 0;
    status.partial_bytes = partial_len(path);
    // True while the store is busy with another key, or with none set.
    status.other_download = state.busy->load() && !status.downloading;
    return status;
}

quorvane_support::Result<const SttModel*, BridgeError> resolve_key(
    const std::optional<std::string>& key) {
    // No key means the default model, whereas an unknown key is an error and does not fall back to
    // it.
    if (!key) return quorvane_stt::catalogue::model_for(quorvane_stt::catalogue::kDefaultModel);
    if (const auto* model = quorvane_stt::catalogue::model_for(*key)) return model;
    return fail(BridgeError::invalid("key", quorvane_support::debug_quoted(*key) +
                                                " is not one of the speech models"));
}

quorvane_support::Result<bool, BridgeError> stt_model_remove(
    dispatch::StateRegistry& states, const ModelState& state,
    const std::optional<std::string>& key) {
    const SttModel* model = QV_TRY(resolve_key(key));
    const fs::path path = state.dir / state.pins.of(*model).file;
    // With no file there is nothing to announce, so the engine is not disturbed.
    if (!size_on_disk(path)) return false;
    // The engine lets go of the file before it goes away.
    announce(states, &ModelHooks::speech_leaving);
    std::error_code ec;
    // remove returns false both for a missing file, with `ec` clear, and for a failure, with `ec`
    // set. Only the second is an error, so a file that vanished after the size check still counts
    // as removed.
    if (!fs::remove(path, ec) && ec)
        return fail(BridgeError::path(path.string() + ": " + ec.message()));
    state.memo->forget(path);
    announce(states, &ModelHooks::speech_changed);
    return true;
}

// Same order as stt_model_remove, but nothing is announced after the deletion: ModelHooks has no
// slot for a clean-up model already removed.
quorvane_support::Result<bool, BridgeError> cleanup_model_remove(dispatch::StateRegistry& states,
                                                                 const ModelState& state) {
    const fs::path path = state.dir / state.pins.cleanup.file;
    if (!size_on_disk(path)) return false;
    announce(states, &ModelHooks::cleanup_leaving);
    std::error_code ec;
    if (!fs::remove(path, ec) && ec)
        return fail(BridgeError::path(path.string() + ": " + ec.message()));
    state.memo->forget(path);
    return true;
}

}  // namespace quorvane::models
