/*
 * Holds what questions share: the active pack's models and the front end's categories and
 * vocabulary. Both are handed out as shared handles, so a reader keeps what it took while a newer
 * version replaces it. Models are opened and cached under models_mutex_; the engine snapshot is
 * copied, changed and swapped under engine_mutex_. The functions here never hold both locks at
 * once: set_categories finishes loading and embedding before it takes the engine lock.
 */
#include "ask/ask_state.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#ifdef QUORVANE_ML_MODELS
#include <quorvane_ml/cross_encoder.hpp>
#include <quorvane_ml/sentence_embedders.hpp>
#endif

namespace quorvane::ask {

namespace fs = std::filesystem;
using error::BridgeError;
using models::SearchPack;
using quorvane_support::fail;

namespace {

bool regular_file(const fs::path& path) {
    // The error_code overload does not throw; a path that cannot be examined simply counts as no
    // regular file.
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Fills the opener slot of a state without a pack store, where loaded returns the same message
// before it would call an opener.
ModelsResult no_pack_store(SearchPack, const fs::path&, models::PackStore&) {
    return fail(BridgeError::ask("no search pack is set up"));
}

#ifdef QUORVANE_ML_MODELS
template <class T>
std::shared_ptr<const T> shared(T value) {
    return std::make_shared<const T>(std::move(value));
}
#endif

}  // namespace

bool has_model_runtime() {
#ifdef QUORVANE_ML_MODELS
    return true;
#else
    return false;
#endif
}

ModelsResult open_pack_models(SearchPack pack, const fs::path& models_dir,
                              models::PackStore& packs) {
    auto built = std::make_shared<LoadedModels>();
    built->multilingual = pack == SearchPack::Multilingual;
    if (built->multilingual) {
        const auto model = models_dir / kE5Model;
        const auto tokenizer = models_dir / kE5Tokenizer;
        const auto reranker = models_dir / kRerankerModel;
        // The reranker is left out of this check because the pack also works without one. The
        // files are checked before the runtime matters, so a build without it still reports a
        // missing pack first.
        if (!regular_file(model) || !regular_file(tokenizer))
            return fail(
                BridgeError::ask("the all-languages search pack is not installed — open Settings ▸ "
                                 "Voice & AI and download it, or "
                                 "switch back to English"));
#ifdef QUORVANE_ML_MODELS
        auto embedder = quorvane_ml::E5Embedder::open(model.string(), tokenizer.string());
        if (!embedder)
            return fail(
                BridgeError::ask("could not load the embedder: " + embedder.error().display()));
        built->embedder = shared(std::move(*embedder));
        // A missing reranker leaves the pointer null, but one that is present and fails to open
        // fails the whole pack.
        if (regular_file(reranker)) {
            auto opened = quorvane_ml::MmarcoReranker::open(reranker.string(), tokenizer.string());
            if (!opened)
                return fail(
                    BridgeError::ask("could not load the reranker: " + opened.error().display()));
            built->reranker = shared(std::move(*opened));
        }
#else
        (void)reranker;
#endif
    } else {
        // The English pack has no reranker, so that pointer stays null.
        auto paths = packs.english_paths();
        if (!paths) return fail(BridgeError::ask(paths.error()));
#ifdef QUORVANE_ML_MODELS
        auto embedder =
            quorvane_ml::MiniLmEmbedder::open(paths->model.string(), paths->vocab.string());
        if (!embedder)
            return fail(
                BridgeError::ask("could not load the embedder: " + embedder.error().display()));
        built->embedder = shared(std::move(*embedder));
#endif
    }
#ifndef QUORVANE_ML_MODELS
    return fail(BridgeError::ask("could not load the embedder: this build has no model runtime"));
#else
    return std::shared_ptr<const LoadedModels>(std::move(built));
#endif
}

AskState::AskState() : AskState({}, nullptr, no_pack_store) {}

AskState::AskState(fs::path models_dir, std::shared_ptr<models::PackStore> packs,
                   ModelOpener opener)
    : models_dir(std::move(models_dir)), packs(std::move(packs)), opener_(std::move(opener)) {}

ModelsResult AskState::loaded() {
    if (!packs) return fail(BridgeError::ask("no search pack is set up"));
    const SearchPack active = packs->active();
    const bool multilingual = active == SearchPack::Multilingual;
    // Held while the files are opened, so of two simultaneous first callers one opens the models
    // and the other waits, then finds them cached.
    std::lock_guard lock(models_mutex_);
    // A cached English set does not serve the multilingual pack: the flags differ and the opener
    // runs again.
    if (models_ && models_->multilingual == multilingual) return models_;
    auto opened = opener_(active, models_dir, *packs);
    // The previous pack's models stay cached after a failure, but the flag comparison keeps them
    // from being returned for the active pack.
    if (!opened) return opened;
    models_ = *opened;
    return models_;
}

std::shared_ptr<const LoadedModels> AskState::loaded_now() {
    if (!packs) return nullptr;
    const bool multilingual = packs->active() == SearchPack::Multilingual;
    // If another thread holds the lock, for instance during a slow opening, the answer is null at
    // once.
    std::unique_lock lock(models_mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !models_ || models_->multilingual != multilingual) return nullptr;
    return models_;
}

void AskState::invalidate_models() {
    {
        std::lock_guard lock(models_mutex_);
        models_.reset();
    }
    // Raised after the cache is emptied, so whoever sees the new count cannot be looking at a
    // cache not yet cleared. Handles already given out keep their models alive.
    invalidated_.fetch_add(1);
}

std::shared_ptr<const EngineState> AskState::engine() const {
    std::lock_guard lock(engine_mutex_);
    return engine_;
}

quorvane_support::Result<void, BridgeError> AskState::set_categories(
    const std::vector<dto::CategoryDto>& records) {
    std::vector<quorvane_ask::AskCategoryRef> categories;
    std::vector<quorvane_storage::domain::Uuid> ids;
    for (const auto& record : records) {
        // All ids are parsed before anything is published; one bad id returns an error and leaves
        // the old snapshot whole.
        auto id = quorvane_storage::domain::Uuid::parse(record.id);
        if (!id)
            return fail(BridgeError::invalid_argument(
                "category.id", nlohmann::json(record.id).dump() + " is not a UUID"));
        ids.push_back(*id);
        categories.push_back({id->text(), record.name, record.about});
    }
    std::vector<std::pair<quorvane_storage::domain::Uuid, std::vector<float>>> vectors;
    // Without models the categories are still published, with no vectors. A failed embedding, by
    // contrast, ends the call with the old snapshot in place.
    if (auto models = loaded()) {
        for (std::size_t i = 0; i < categories.size(); ++i) {
            // Categories without a description get no vector, so the lists can differ in length:
            // three categories with one empty description give two vectors. Each vector therefore
            // carries its category's id.
            if (categories[i].about.empty()) continue;
            auto vector = (*models)->embedder->embed(categories[i].about, true);
            if (!vector)
                return fail(BridgeError::ask("embedding a category: " + vector.error().display()));
            vectors.emplace_back(ids[i], std::move(*vector));
        }
    }
    std::lock_guard lock(engine_mutex_);
    // Copied under the lock so that a vocabulary set while the embedding ran is kept.
    auto next = std::make_shared<EngineState>(*engine_);
    next->categories = std::move(categories);
    next->category_vectors = std::move(vectors);
    engine_ = std::move(next);
    return {};
}

void AskState::set_vocabulary(const std::vector<VocabularyTerm>& terms) {
    std::map<std::string, std::int64_t> vocabulary;
    // The new terms replace the whole vocabulary; when a term is repeated, its last count stands.
    for (const auto& t : terms) vocabulary[t.term] = t.count;
    std::lock_guard lock(engine_mutex_);
    auto next = std::make_shared<EngineState>(*engine_);
    next->vocabulary = std::move(vocabulary);
    engine_ = std::move(next);
}

bool AskState::forget_notebook() {
    {
        std::lock_guard lock(engine_mutex_);
        // A fresh object instead of clearing the old one, which a running question may still be
        // reading.
        engine_ = std::make_shared<EngineState>();
    }
    if (!packs) return false;
    // A newer generation ends the sweep after its page, with no notice of
    // its own; the progress it leaves behind counted the old entries.
    packs->generation.fetch_add(1, std::memory_order_acq_rel);
    packs->done.store(0);
    packs->total.store(0);
    // Only reports the flag; it does not wait for the sweep to end.
    return packs->running.load(std::memory_order_acquire);
}

// An entry with no vector is never current, even when its recorded version matches.
bool is_current(const quorvane_storage::repository::Entry& entry, const std::string& version) {
    return !entry.embedding.empty() && entry.embeddingModelVersion == version;
}

}  // namespace quorvane::ask
