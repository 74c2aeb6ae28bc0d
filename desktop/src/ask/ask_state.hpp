// The desktop's one shared object of the question pipeline: the active
// search pack's models (opened on first use and kept until the pack or its
// files change), the user's categories and vocabulary as one snapshot that is
// replaced whole, the gate every answering-endpoint client shares, and the
// hooks by which the notebook's writes keep the entries' vectors current.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <quorvane_ask/ask.hpp>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_ml/reranker.hpp>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ask/answer_host.hpp"
#include "ask/search_turn.hpp"
#include "dto/category.hpp"
#include "error/bridge_error.hpp"
#include "models/search_pack.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::ask {

// Immutable once built; readers hold a shared handle and use the models
// without any lock.
struct LoadedModels {
    std::shared_ptr<const quorvane_ml::Reranker> reranker;  // null: none
    std::shared_ptr<const quorvane_ml::Embedder> embedder;
    bool multilingual = false;
};

// What the front end told the pipeline of the user's words; a question keeps
// the snapshot it took at its start.
struct EngineState {
    std::vector<quorvane_ask::AskCategoryRef> categories;
    std::vector<std::pair<quorvane_storage::domain::Uuid, std::vector<float>>> category_vectors;
    std::map<std::string, std::int64_t> vocabulary;
};

struct VocabularyTerm {
    std::string term;
    std::int64_t count = 0;
};

// The all-languages pack's files in the models folder.
inline constexpr const char* kE5Model = "multilingual-e5-small.onnx";
inline constexpr const char* kE5Tokenizer = "tokenizer.json";
inline constexpr const char* kRerankerModel = "mmarco-mMiniLMv2-L12.onnx";

using ModelsResult =
    quorvane_support::Result<std::shared_ptr<const LoadedModels>, error::BridgeError>;

// Opens the models of one pack; the real one reads the pack's files.
using ModelOpener = std::function<ModelsResult(
    models::SearchPack, const std::filesystem::path& models_dir, models::PackStore& packs)>;

// Whether this build opens models at all (the native inference libraries
// were found); without them every pack answers from keywords.
bool has_model_runtime();

// The files of the pack, opened with the native inference library.
ModelsResult open_pack_models(models::SearchPack pack, const std::filesystem::path& models_dir,
                              models::PackStore& packs);

class AskState {
public:
    // No pack store: `loaded` always fails and the hooks do nothing.
    AskState();
    AskState(std::filesystem::path models_dir, std::shared_ptr<models::PackStore> packs,
             ModelOpener opener = open_pack_models);
    virtual ~AskState() = default;

    const std::filesystem::path models_dir;
    const std::shared_ptr<models::PackStore> packs;
    // Serialises calls to the answering endpoint; one per process.
    const std::shared_ptr<std::mutex> upstream_gate = std::make_shared<std::mutex>();
    // Orders the browse searches; one per process.
    SearchTurn search_turn;

    // The active pack's models, opened when the cache holds none of that
    // pack; a failure caches nothing, so the next call tries again.
    ModelsResult loaded();
    // The cached models when they belong to the active pack and the cache is
    // not being filled or read this instant; never waits and never opens.
    std::shared_ptr<const LoadedModels> loaded_now();
    // Empties the cache; the next `loaded` opens the active pack's files.
    void invalidate_models();
    std::uint64_t models_invalidated() const { return invalidated_.load(); }

    std::shared_ptr<const EngineState> engine() const;
    quorvane_support::Result<void, error::BridgeError> set_categories(
        const std::vector<dto::CategoryDto>& categories);
    void set_vocabulary(const std::vector<VocabularyTerm>& terms);
    // After the notebook was emptied or its contents replaced. The entries'
    // vectors left with their rows; what the front end said of the old
    // notebook's categories and words goes too, and a sweep under way ends
    // after its page, its progress zeroed. Answers whether one was running,
    // so that the caller can tell the windows it stopped.
    bool forget_notebook();

    // Answers one question; see answer_host.hpp. Runs on a blocking worker.
    AnswerResult answer(state::NotebookState& notebook, AnswerRequest request);
    AnswerHost host() const;
    void set_host(AnswerHost host);

    // The notebook's hooks (commands/write_road.hpp calls them with the
    // writer held, after the write landed). Best effort: a vector that
    // cannot be computed or written leaves the entry for the next sweep.
    //
    // After a direct write: embeds the entry when it is not current (always
    // when forced).
    virtual void embed_written(quorvane_storage::Connection& writer,
                               const quorvane_storage::repository::Entry& entry, bool force);
    // Writes the entry and embeds it; a changed text never keeps the old vector.
    quorvane_support::Result<void, quorvane_storage::StorageError> write_then_embed(
        quorvane_storage::Connection& writer, quorvane_storage::repository::Entry entry);
    // After an engine write or a recovery: embeds the stored entry unless it
    // is current or empty.
    virtual void embed_materialized(quorvane_storage::Connection& writer,
                                    const quorvane_storage::domain::Uuid& id);
    // After many notes landed by one write of their own (an import): the
    // models are fetched once, then each stored entry is embedded as
    // `embed_materialized` does.
    virtual void embed_landed(quorvane_storage::Connection& writer,
                              const std::vector<quorvane_storage::domain::Uuid>& ids);
    // After an entry left the notebook; its vector left with its row.
    virtual void forget_removed(quorvane_storage::Connection& writer,
                                const quorvane_storage::domain::Uuid& id);

    // Entries without a vector of `version`, by the notebook's census; 0
    // when it cannot be read.
    std::uint32_t pending_count(state::NotebookState& notebook, const std::string& version);
    // Whether some entry with text lacks a vector of `version`.
    bool owes_a_sweep(state::NotebookState& notebook, const std::string& version);

private:
    ModelOpener opener_;
    std::mutex models_mutex_;
    std::shared_ptr<const LoadedModels> models_;
    mutable std::mutex engine_mutex_;
    std::shared_ptr<EngineState> engine_ = std::make_shared<EngineState>();
    std::atomic<std::uint64_t> invalidated_{0};
    mutable std::mutex host_mutex_;
    AnswerHost host_;
};

// An entry carries a vector of `version`.
bool is_current(const quorvane_storage::repository::Entry& entry, const std::string& version);

}  // namespace quorvane::ask
