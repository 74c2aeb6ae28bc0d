#include "ask/embedding.hpp"

namespace quorvane::ask {

namespace repository = quorvane_storage::repository;

quorvane_storage::StorageResult<void> AskState::write_then_embed(quorvane_storage::Connection& writer,
                                                                 repository::Entry entry) {
    auto stored = repository::fetch(writer, entry.id);
    if (!stored) return quorvane_support::fail(std::move(stored).error());
    const bool changed = !*stored || (*stored)->text != entry.text;
    if (*stored && changed) {
        entry.embedding.clear();
        entry.embeddingModelVersion.clear();
    }
    if (auto written = repository::upsert(writer, entry); !written) return written;
    embed_written(writer, entry, changed);
    return {};
}

void AskState::embed_materialized(quorvane_storage::Connection&, const quorvane_storage::domain::Uuid&) {}

void AskState::embed_written(quorvane_storage::Connection&, const repository::Entry&, bool) {}

}  // namespace quorvane::ask
