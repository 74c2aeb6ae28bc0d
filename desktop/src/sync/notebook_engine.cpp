/*
 * Carries the notebook's writes into the sync library, each as one `mutate_in` call on the
 * caller's connection with a lambda that names the operation to run. Two helpers reduce the
 * library's answer to a bool or to plain success, while the two writes with richer answers unwrap
 * theirs by hand. A write's library error passes through `desktop_error`, so callers meet one
 * error type. Nothing here opens or ends a transaction, so committing, or rolling back after a
 * failure, stays with the caller.
 */
#include "sync/notebook_engine.hpp"

#include <quorvane_sync/store.hpp>

namespace quorvane::sync {
namespace {

using quorvane_support::fail;
namespace core = quorvane_sync::engine;

using Sent = quorvane_sync::SyncResult<std::optional<quorvane_sync::Stamp>>;

// A mutation whose answer is the stamp it sent, or none: whether it sent one.
EngineResult<bool> sent(Sent result) {
    // Two layers are told apart: a failed outer result is an error, while a success holding an
    // empty optional means the mutation ran but sent nothing, which gives false.
    if (!result) return fail(desktop_error(result.error()));
    return result->has_value();
}

// The same, for a caller that needs only to know it succeeded.
EngineResult<void> landed(Sent result) {
    // The optional stamp is dropped on purpose of the return type, so a save that sent no
    // operation still counts as success.
    if (!result) return fail(desktop_error(result.error()));
    return {};
}

}  // namespace

EngineResult<void> NotebookEngine::save_entry(quorvane_storage::Connection& conn,
                                            const quorvane_storage::repository::Entry& entry, Stamp now) {
    return landed(core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.save_entry(entry); }));
}

EngineResult<std::optional<quorvane_storage::domain::Uuid>> NotebookEngine::save_entry_displacing(
    quorvane_storage::Connection& conn, const quorvane_storage::repository::Entry& entry, Stamp now) {
    auto saved = core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.save_entry_displacing(entry); });
    if (!saved) return fail(desktop_error(saved.error()));
    // `*saved` is the inner optional: empty means no conflict copy was due, which is a success
    // with no id and not an error.
    if (!*saved) return std::optional<quorvane_storage::domain::Uuid>{};
    return std::optional<quorvane_storage::domain::Uuid>((*saved)->uuid());
}

EngineResult<bool> NotebookEngine::delete_entry(quorvane_storage::Connection& conn,
                                              const quorvane_storage::domain::Uuid& id, Stamp now) {
    return sent(core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.delete_entry(id); }));
}

EngineResult<bool> NotebookEngine::recover_entry(quorvane_storage::Connection& conn,
                                               const quorvane_storage::domain::Uuid& id, Stamp now) {
    return sent(core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.recover_entry(id); }));
}

EngineResult<quorvane_storage::trash::DeleteNow> NotebookEngine::delete_now(quorvane_storage::Connection& conn,
                                                                          const quorvane_storage::domain::Uuid& id,
                                                                          Stamp now) {
    auto purged = core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.delete_now(id); });
    if (!purged) return fail(desktop_error(purged.error()));
    return *purged;
}

EngineResult<void> NotebookEngine::save_category(quorvane_storage::Connection& conn,
                                               const quorvane_storage::categories::Category& category,
                                               std::int64_t sort_order, Stamp now) {
    return landed(
        core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.save_category(category, sort_order); }));
}

EngineResult<void> NotebookEngine::delete_category(quorvane_storage::Connection& conn,
                                                 const quorvane_storage::domain::Uuid& id, Stamp now) {
    return landed(core_->mutate_in(conn, now, [&](core::Mutation& m) { return m.delete_category(id); }));
}

EngineResult<void> NotebookEngine::save_clock(quorvane_storage::Connection&) {
    // Every call above ran as a mutation, which saved the clock when its body
    // succeeded: nothing is left to write.
    return {};
}

// Gives true only when the load succeeded and also found a record; a failed load therefore gives
// false too, and its error goes no further.
bool NotebookEngine::holds_note_record(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id) {
    auto stored = quorvane_sync::store::meta::load(conn, quorvane_sync::DocType::note(), quorvane_sync::RecordId(id));
    return stored && stored->has_value();
}

// The flag keeps a retired sync identity apart from other errors, since the message alone is only
// text to the layers above.
SyncFailure desktop_error(const quorvane_sync::SyncError& error) {
    return SyncFailure{error.is<quorvane_sync::SyncError::RetiredSyncIdentity>(), error.message()};
}

EngineResult<Probe> probe(quorvane_storage::Connection& conn) {
    auto probed = quorvane_sync::store::cursor::probe(conn);
    if (!probed) return quorvane_support::fail(desktop_error(probed.error()));
    return std::move(probed).value();
}

}  // namespace quorvane::sync
