/*
 * Decides which search pack is active, checks the bundled English files and reports both packs as
 * JSON. The choice is held twice: in the marker file, which outlasts the process, and in
 * `multilingual_`, from which active() answers; the two can differ after a launch without all
 * multilingual files. ask_set_pack uses status() as its gate, switches through set_active and then
 * tells the listeners. Separate mutexes guard the active flag and the memoised English check, so a
 * long hash does not hold up active().
 */
#include "models/search_pack.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "durable/durable.hpp"
#include "models/digest.hpp"
#include "models/model_hooks.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::string_view kMissingProblem =
    "Download it before switching — Ask cannot run a pack that is not here.";
// A copy without the English files: a pack not installed, with nothing to
// repair. Its row has no problem to show; only a switch to it is refused.
constexpr std::string_view kEnglishAbsent = "the English search pack is not installed in this copy";

// stat follows symbolic links, so a link to a regular file counts; a folder, a dangling link or a
// failed stat gives false.
bool is_regular(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string trimmed(std::string text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

// The marker's trimmed text; none when it cannot be read.
std::optional<std::string> read_marker(const fs::path& marker) {
    std::ifstream in(marker, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Inserting an empty file sets failbit on `text`, which is not tested, so an empty marker
    // yields empty text rather than none.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return trimmed(std::move(text).str());
}

std::string system_text(const fs::path& path, const std::error_code& ec) {
    return path.string() + ": " + ec.message();
}

}  // namespace

std::string_view word_of(SearchPack pack) {
    return pack == SearchPack::Multilingual ? "multilingual" : "english";
}

std::optional<SearchPack> search_pack_from(std::string_view word) {
    if (word == "english") return SearchPack::English;
    if (word == "multilingual") return SearchPack::Multilingual;
    return std::nullopt;
}

std::optional<fs::path> locate(const fs::path& resources, std::string_view name) {
    fs::path path = resources / "resources" / "ml" / std::string(name);
    if (!is_regular(path)) return std::nullopt;
    return path;
}

std::optional<std::string> verify_file(const fs::path& path, std::uint64_t bytes,
                                       std::string_view sha256) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const std::string name = path.filename().string();
    if (ec) return system_text(path, ec);
    // The size is compared first because it costs one lookup while the digest reads the whole
    // file: a vocabulary of 231,507 bytes instead of 231,508 is refused without hashing.
    if (size != bytes)
        return name + " is " + std::to_string(size) + " bytes and this build expects " +
               std::to_string(bytes);
    auto digest = sha256_of(path);
    if (!digest) return system_text(path, digest.error());
    if (*digest != sha256) return name + " does not match the checksum this build ships";
    return std::nullopt;
}

std::shared_ptr<PackStore> PackStore::for_launch(const fs::path& data,
                                                 EnglishPackLocation english) {
    const fs::path models = data / "models";
    bool complete = true;
    for (const MlArtifact& artifact : kMlArtifacts)
        complete = complete && is_regular(models / std::string(artifact.name));
    auto store = std::make_shared<PackStore>(data, std::move(english), complete);
    // The constructor lets a readable marker win over the default, so a recorded "multilingual"
    // would stay active with a file missing. The flag is overridden here, and the untouched marker
    // brings the choice back at a later launch that finds all the files.
    if (!complete) {
        std::lock_guard lock(store->active_mutex_);
        store->multilingual_ = false;
    }
    return store;
}

PackStore::PackStore(const fs::path& data, EnglishPackLocation english_, bool default_multilingual)
    : marker(data / std::string(kPackMarker)), english(std::move(english_)) {
    const auto recorded = read_marker(marker);
    // Recorded text other than "multilingual" selects English; the default counts only when no
    // marker can be read.
    multilingual_ = recorded ? *recorded == "multilingual" : default_multilingual;
}

std::optional<SearchPack> PackStore::chosen() const {
    const auto recorded = read_marker(marker);
    if (!recorded) return std::nullopt;
    return *recorded == "multilingual" ? SearchPack::Multilingual : SearchPack::English;
}

SearchPack PackStore::active() const {
    std::lock_guard lock(active_mutex_);
    return multilingual_ ? SearchPack::Multilingual : SearchPack::English;
}

bool PackStore::set_active(SearchPack pack) {
    // Held across the marker comparison, the write and the flag update, so two simultaneous
    // switches cannot interleave these steps. chosen() takes no lock, which is why it can be
    // called here.
    std::lock_guard lock(active_mutex_);
    // An unreadable marker compares unequal to both packs, so the choice is then written.
    if (chosen() != pack) {
        std::error_code ignored;
        fs::create_directories(marker.parent_path(), ignored);
        (void)durable::replace_whole(marker, word_of(pack));
    }
    const bool multilingual = pack == SearchPack::Multilingual;
    // Compared with the flag, not the marker: after a launch that fell back to English under a
    // "multilingual" marker, switching to Multilingual writes nothing yet returns true.
    const bool changed = multilingual != multilingual_;
    multilingual_ = multilingual;
    return changed;
}

quorvane_support::Result<EnglishPackPaths, std::string> PackStore::english_paths() {
    // Held while hashing, so simultaneous first callers wait for one check and share its result. A
    // failure is memoised too: files repaired while the process runs are not noticed until the
    // next start.
    std::lock_guard lock(english_mutex_);
    if (!english_memo_ && english_absent()) english_memo_.emplace(std::string(kEnglishAbsent));
    if (!english_memo_) {
        std::optional<std::string> reason;
        // The first failure wins. The assignment inside the last condition keeps the model's
        // failure text, and the vocabulary is only hashed once the model has passed.
        if (!english.model)
            reason = std::string(english_files[0].name) + " is not in it";
        else if (!english.vocab)
            reason = std::string(english_files[1].name) + " is not in it";
        else if (!(reason = verify_file(*english.model, english_files[0].bytes,
                                        english_files[0].sha256)))
            reason = verify_file(*english.vocab, english_files[1].bytes, english_files[1].sha256);
        if (reason)
            english_memo_.emplace(
                "The built-in English search pack is not usable in this build — " + *reason +
                ". Reinstall Quorvane, or switch to All languages in Settings ▸ Voice & AI.");
        else
            english_memo_.emplace(EnglishPackPaths{*english.model, *english.vocab});
    }
    if (const auto* paths = std::get_if<EnglishPackPaths>(&*english_memo_)) return *paths;
    return fail(std::get<std::string>(*english_memo_));
}

nlohmann::ordered_json status(PackStore& packs, const MlModelState& models) {
    const SearchPack active = packs.active();
    // The first call in a process may hash both English files here; later calls read the memo.
    auto english_ok = packs.english_paths();

    nlohmann::ordered_json english;
    english["pack"] = "english";
    english["bundled"] = true;
    english["installed"] = english_ok.has_value();
    english["active"] = active == SearchPack::English;
    english["reranks"] = false;
    english["embedderVersion"] = "minilm-l6-v2-1";
    english["downloads"] = nlohmann::ordered_json::array();
    english["packBytes"] = 0;
    english["downloadBytes"] = 0;
    english["problem"] = english_ok || packs.english_absent()
                             ? nlohmann::ordered_json(nullptr)
                             : nlohmann::ordered_json(english_ok.error());

    nlohmann::ordered_json missing = nlohmann::ordered_json::array();
    std::uint64_t pack_bytes = 0;
    std::uint64_t download_bytes = 0;
    bool reranks = false;
    // Only presence is tested here, not size or digest. With artifacts of 120 and 80 bytes and the
    // second missing, packBytes is 200, downloadBytes is 80, and the pack is not installed.
    for (const MlArtifact& artifact : models.artifacts) {
        pack_bytes += artifact.bytes;
        const bool present = is_regular(models.final_path(artifact));
        if (artifact.name == kRerankerFile) reranks = present;
        if (present) continue;
        missing.push_back(artifact.name);
        download_bytes += artifact.bytes;
    }
    const bool installed = missing.empty();
    nlohmann::ordered_json multilingual;
    multilingual["pack"] = "multilingual";
    multilingual["bundled"] = false;
    multilingual["installed"] = installed;
    multilingual["active"] = active == SearchPack::Multilingual;
    multilingual["reranks"] = reranks;
    multilingual["embedderVersion"] = "e5-small-multi-1";
    multilingual["downloads"] = std::move(missing);
    multilingual["packBytes"] = pack_bytes;
    multilingual["downloadBytes"] = download_bytes;
    multilingual["problem"] =
        installed ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(kMissingProblem);

    nlohmann::ordered_json answer;
    answer["active"] = word_of(active);
    // Read from the marker, so it may name another pack than "active", or be null when there is no
    // readable marker.
    const auto chosen = packs.chosen();
    answer["chosen"] = chosen ? nlohmann::ordered_json(word_of(*chosen)) : nlohmann::ordered_json(nullptr);
    // The order matters: ask_set_pack takes row 0 as English and row 1 as Multilingual.
    answer["packs"] = nlohmann::ordered_json::array({std::move(english), std::move(multilingual)});
    nlohmann::ordered_json reembed;
    // Three separate loads, not one snapshot: the re-embedding thread may advance between them.
    reembed["running"] = packs.running.load();
    reembed["done"] = packs.done.load();
    reembed["total"] = packs.total.load();
    answer["reembed"] = std::move(reembed);
    return answer;
}

quorvane_support::Result<nlohmann::ordered_json, BridgeError> ask_set_pack(
    dispatch::Services app, PackStore& packs, const MlModelState& models, SearchPack pack) {
    const nlohmann::ordered_json before = status(packs, models);
    const auto& row = before["packs"][pack == SearchPack::English ? 0 : 1];
    if (!row["problem"].is_null())
        return fail(BridgeError::invalid("pack", row["problem"].get<std::string>()));
    // Reached only by an absent English pack, whose row has a null problem; a multilingual pack
    // that is not installed always has one and is refused above.
    if (!row["installed"].get<bool>())
        return fail(BridgeError::invalid("pack", std::string(kEnglishAbsent)));
    // Choosing the pack that is already active announces nothing. On a change, the held models are
    // dropped and the generation grows before pack_switched runs, so the work it starts sees the
    // new pack and the new generation.
    if (packs.set_active(pack)) {
        announce(app.states, &ModelHooks::search_changed);
        packs.generation.fetch_add(1);
        announce_pack_switched(app, pack);
    }
    return status(packs, models);
}

}  // namespace quorvane::models
