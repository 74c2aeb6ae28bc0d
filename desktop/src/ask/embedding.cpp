#include "ask/embedding.hpp"

#include <quorvane_storage/entry_vector.hpp>
#include <quorvane_storage/filter.hpp>

#include <quorvane_storage/setup.hpp>

#include "ask/notebook_pages.hpp"
#include "state/connections.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::ask {

namespace repository = quorvane_storage::repository;
namespace filter = quorvane_storage::filter;
using quorvane_storage::Connection;
using quorvane_storage::domain::Uuid;

namespace {

// Embeds `text` as a passage and writes the vector if the row still holds it.
void embed_and_write(Connection& writer, const LoadedModels& models, const Uuid& id,
                     const std::string& text) {
    auto vector = models.embedder->embed(text, true);
    if (!vector) return;
    (void)quorvane_storage::entry_vector::write_if_text(writer, id, text, *vector,
                                                        models.embedder->model_version());
}

}  // namespace

void AskState::embed_written(Connection& writer, const repository::Entry& entry, bool force) {
    auto models = loaded();
    if (!models) return;
    if (!force && is_current(entry, (*models)->embedder->model_version())) return;
    embed_and_write(writer, **models, entry.id, entry.text);
}

quorvane_support::Result<void, quorvane_storage::StorageError> AskState::write_then_embed(
    Connection& writer, repository::Entry entry) {
    bool force = true;
    if (auto stored = repository::fetch(writer, entry.id); stored && *stored) {
        if ((*stored)->text == entry.text) {
            force = false;
        } else {
            entry.embedding.clear();
            entry.embeddingModelVersion.clear();
        }
    }
    if (auto written = repository::upsert(writer, entry); !written) return written;
    embed_written(writer, entry, force);
    return {};
}

namespace {

// The stored entry's vector brought up to date, unless it is current or
// has no text.
void embed_stored(Connection& writer, const LoadedModels& models, const std::string& version,
                  const Uuid& id) {
    auto stored = repository::fetch(writer, id);
    if (!stored || !*stored) return;
    const auto& entry = **stored;
    if (is_current(entry, version) || entry.text.empty()) return;
    embed_and_write(writer, models, entry.id, entry.text);
}

}  // namespace

void AskState::embed_materialized(Connection& writer, const Uuid& id) {
    auto models = loaded();
    if (!models) return;
    embed_stored(writer, **models, (*models)->embedder->model_version(), id);
}

void AskState::embed_landed(Connection& writer, const std::vector<Uuid>& ids) {
    if (ids.empty()) return;
    auto models = loaded();
    if (!models) return;
    const std::string version = (*models)->embedder->model_version();
    for (const auto& id : ids) embed_stored(writer, **models, version, id);
}

void AskState::forget_removed(Connection&, const Uuid&) {}

namespace {

// A census reads every row of the notebook (at launch, before the page's
// first answers): on a read-only connection of its own, opened for it and
// closed after, so no read of the page waits behind it on the shared reader.
// A notebook not in write-ahead mode (where a second reader would wait on the
// writer) or a file that does not open again counts on the shared reader.
quorvane_storage::StorageResult<filter::EmbeddingCensus> census_of(state::NotebookState& notebook) {
    auto own = Connection::open(state::linkless(notebook.path()).string(), state::kReaderFlags);
    if (own && state::prepare_connection(*own)) {
        auto mode = quorvane_storage::setup::journal_mode(*own);
        if (mode && *mode == quorvane_storage::setup::JournalMode::WriteAhead && own->execute_batch("BEGIN DEFERRED")) {
            auto census = filter::embedding_census(*own);
            (void)own->execute_batch("COMMIT");
            return census;
        }
    }
    return notebook.with_reader([](Connection& conn) { return filter::embedding_census(conn); });
}

}  // namespace

std::uint32_t AskState::pending_count(state::NotebookState& notebook, const std::string& version) {
    auto census = census_of(notebook);
    if (!census) return 0;
    std::uint64_t owed = census->without_vector;
    for (const auto& [stored, count] : census->by_version)
        if (stored != version) owed += count;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(owed, UINT32_MAX));
}

bool AskState::owes_a_sweep(state::NotebookState& notebook, const std::string& version) {
    if (pending_count(notebook, version) == 0) return false;
    NotebookPages pages;
    while (true) {
        auto page = notebook.with_reader([&](Connection& conn) { return pages.next(conn); });
        if (!page || page->empty()) return false;
        for (const auto& entry : *page)
            if (!entry.text.empty() && entry.embeddingModelVersion != version) return true;
    }
}

}  // namespace quorvane::ask
