/*
 * Runs the multilingual pack's store: one download at a time, a status that hashes what is on
 * disk, and removal. A download claims the busy flag, resets the shared progress, does its
 * blocking work off the calling thread, frees the store and then emits its last event. Status
 * reads the same shared progress, and gets digests through the memo so that unchanged files are
 * not read again. Download and removal make the memo forget a file they replaced or deleted, and
 * both announce the change to the search side.
 */
#include "models/ml_models.hpp"

#include <sys/stat.h>

#include "error/debug_text.hpp"
#include "models/download.hpp"
#include "models/model_files.hpp"
#include "models/model_hooks.hpp"
#include "models/path_error.hpp"
#include "net/api_base.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::string_view kBuiltInBase =
    "https://models." QUORVANE_SERVICE_DOMAIN "/multilingual/v1";

// Follows symbolic links; a folder, a device or a missing file gives nullopt, so it never counts
// as held bytes.
std::optional<std::uint64_t> regular_size(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// Gives the store back on every way out of the blocking work, an escaped
// exception included: left busy, every later download would be refused.
class StoreRelease {
public:
    explicit StoreRelease(std::shared_ptr<MlModelState> state) : state_(std::move(state)) {}
    ~StoreRelease() { release(); }
    StoreRelease(const StoreRelease&) = delete;
    StoreRelease& operator=(const StoreRelease&) = delete;
    void release() {
        // The exchange lets only the first call through. A later call, the destructor's included,
        // must not clear the busy flag that a newer download may have won in between.
        if (done_.exchange(true)) return;
        state_->busy->store(false);
        state_->in_flight->set(std::nullopt);
    }

private:
    std::shared_ptr<MlModelState> state_;
    std::atomic<bool> done_{false};
};

// Carries the download's own result inside the outer one, so a download that failed stays distinct
// from work that off_thread could not finish.
struct DownloadOutcome {
    quorvane_support::Result<bool, BridgeError> result;
};

void invalidate(dispatch::StateRegistry& states) {
    announce(states, &ModelHooks::search_changed);
}

}  // namespace

MlModelState::MlModelState(fs::path dir_, std::vector<MlArtifact> artifacts_)
    : dir(std::move(dir_)), artifacts(std::move(artifacts_)) {}

fs::path MlModelState::final_path(const MlArtifact& artifact) const {
    return dir / std::string(artifact.name);
}

fs::path MlModelState::partial_path(const MlArtifact& artifact) const {
    return dir / (std::string(artifact.name) + ".partial");
}

// While this artifact downloads, its partial is left out, because the progress of that transfer is
// reported separately as receivedBytes.
std::uint64_t MlModelState::bytes_held(const MlArtifact& artifact, bool downloading) const {
    if (auto size = regular_size(final_path(artifact))) return *size;
    if (downloading) return 0;
    return regular_size(partial_path(artifact)).value_or(0);
}

quorvane_support::Result<const MlArtifact*, BridgeError> MlModelState::find(
    std::string_view key) const {
    if (key == "all-MiniLM-L6-v2.onnx" || key == "wordpiece-vocab.txt")
        return fail(BridgeError::invalid(
            "key", error::debug_quoted(key) +
                       " ships inside the app — the English pack is never downloaded or removed"));
    // The returned pointer aims into `artifacts`, so it holds only while that vector is left
    // unchanged.
    for (const MlArtifact& artifact : artifacts)
        if (artifact.name == key) return &artifact;
    return fail(BridgeError::invalid("key", error::debug_quoted(key) + " is not one of the Ask models"));
}

std::string ml_url_for(std::string_view name) {
    return url_under("QUORVANE_ML_MODEL_BASE", kBuiltInBase, name);
}

void emit(dispatch::EventSink& events, std::string_view key, std::string_view phase,
          std::uint64_t received, std::uint64_t total, std::optional<std::string> message) {
    emit_to(events, kMlDownloadEvent, key, phase, received, total, std::move(message));
}

quorvane_support::Result<bool, BridgeError> ask_model_download(
    dispatch::Services app, const std::shared_ptr<MlModelState>& state, std::string_view key) {
    const MlArtifact* artifact = QV_TRY(state->find(key));
    bool idle = false;
    // Tests and claims in one atomic step, so of two simultaneous calls one wins and the other
    // gets the busy error without touching the progress fields.
    if (!state->busy->compare_exchange_strong(idle, true))
        return fail(BridgeError::busy("a model download is already running"));
    auto release = std::make_shared<StoreRelease>(state);
    // Lowered only after the store is won; a refused second call therefore cannot wipe out a
    // cancel meant for the running download.
    state->cancel->store(false);
    state->received->store(0);
    state->in_flight->set(std::string(artifact->name));

    dispatch::EventSink& events = app.events;
    auto cancel = state->cancel;
    auto received = state->received;
    const fs::path dir = state->dir;
    // A copy, so the work does not depend on the pointer into the store's list.
    const MlArtifact pin = *artifact;
    auto finished = offload::off_thread([&]() -> quorvane_support::Result<DownloadOutcome, BridgeError> {
        auto result = download(events, dir, pin, *cancel, *received);
        // The store is freed before the final event, so a page that answers "done" by asking for
        // the next file is not refused as busy.
        release->release();
        if (!result)
            emit(events, pin.name, "failed", received->load(), pin.bytes, result.error().display());
        else if (*result)
            emit(events, pin.name, "done", received->load(), pin.bytes);
        else
            emit(events, pin.name, "cancelled", 0, pin.bytes);
        return DownloadOutcome{std::move(result)};
    });
    // Does nothing when the work already released the store; it matters when the work ended before
    // reaching that point.
    release->release();
    if (!finished)
        return fail(BridgeError::network("the download task did not finish: " +
                                         finished.error().display()));
    auto result = std::move(finished).value().result;
    // Only an installation changes the final file, so a cancelled or failed attempt keeps the
    // remembered digest.
    if (result && *result) state->memo->forget(state->final_path(pin));
    invalidate(app.states);
    return result;
}

nlohmann::ordered_json statuses(const MlModelState& state) {
    const auto downloading_key = state.in_flight->get();
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const MlArtifact& artifact : state.artifacts) {
        const fs::path path = state.final_path(artifact);
        std::optional<std::string> digest;
        // A file of the wrong size cannot match the pin, so it is not hashed. If tokenizer.json
        // holds 17'082'729 bytes, one short, its row shows those bytes with a null sha256 and
        // verified false. A missing file gives nullopt, which also compares unequal.
        if (regular_size(path) == artifact.bytes) {
            if (auto sha = state.memo->sha256(path)) digest = *sha;
        }
        // A file of the right size but other content keeps its digest in the row, while installed
        // and verified are both false.
        const bool verified = digest && *digest == artifact.sha256;
        const bool downloading = downloading_key && *downloading_key == artifact.name;
        nlohmann::ordered_json row;
        row["key"] = artifact.name;
        row["path"] = path.string();
        row["required"] = artifact.required;
        row["installed"] = verified;
        row["bytes"] = state.bytes_held(artifact, downloading);
        row["expectedBytes"] = artifact.bytes;
        row["expectedSha"] = artifact.sha256;
        row["sha256"] = digest ? nlohmann::ordered_json(*digest) : nlohmann::ordered_json(nullptr);
        row["verified"] = verified;
        row["downloading"] = downloading;
        row["receivedBytes"] = downloading ? state.received->load() : 0;
        rows.push_back(std::move(row));
    }
    // Paths are shown as text; a name that is not UTF-8 must not fail the read.
    return nlohmann::ordered_json::parse(
        rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

quorvane_support::Result<bool, BridgeError> ask_model_remove(dispatch::StateRegistry& states,
                                                             const MlModelState& state,
                                                             std::string_view key) {
    const MlArtifact* artifact = QV_TRY(state.find(key));
    const fs::path final_file = state.final_path(*artifact);
    std::error_code ec;
    // Looks at the link itself rather than its target, so a dangling symbolic link counts as
    // present and can be removed.
    const bool present = fs::exists(fs::symlink_status(final_file, ec));
    // Sent before the deletion, so the search side hears of the change while the file is still
    // there.
    if (present) invalidate(states);
    const fs::path partial = state.partial_path(*artifact);
    // remove() returns false without an error when nothing was there, so a missing partial does
    // not fail the command.
    if (!fs::remove(partial, ec) && ec && ec != std::errc::no_such_file_or_directory)
        return fail(path_error(partial, ec));
    // The answer concerns the installed file: deleting a lone partial still gives false.
    if (!present) return false;
    if (!fs::remove(final_file, ec) && ec) return fail(path_error(final_file, ec));
    state.memo->forget(final_file);
    return true;
}

}  // namespace quorvane::models
