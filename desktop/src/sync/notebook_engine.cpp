#include "sync/notebook_engine.hpp"

#include <quorvane_sync/store/meta.hpp>

namespace quorvane::sync {
namespace {

using quorvane_support::fail;
namespace core = quorvane_sync::engine;

template <class T>
SyncResult<T> desktop(quorvane_sync::engine::SyncResult<T> result) {
    if (!result) return fail(desktop_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// A mutation whose answer is the stamp it sent, or none: whether it sent one.
SyncResult<bool> sent(quorvane_sync::engine::SyncResult<std::optional<quorvane_sync::Stamp>> result) {
    if (!result) return fail(desktop_error(result.error()));
    return result->has_value();
}

}  // namespace

quorvane_support::Result<std::unique_ptr<NotebookEngine>, quorvane_sync::SyncError> NotebookEngine::resume(
    quorvane_storage::Connection& writer, std::shared_ptr<SessionCell> session) {
    auto resumed = core::Engine::resume_with(writer, std::move(session));
    if (!resumed) return fail(std::move(resumed).error());
    return std::make_unique<NotebookEngine>(std::move(resumed).value());
}

quorvane_support::Result<std::unique_ptr<NotebookEngine>, quorvane_sync::SyncError> NotebookEngine::install(
    quorvane_storage::Connection& writer, std::string_view device, std::shared_ptr<SessionCell> session) {
    auto installed = core::Engine::install_with(writer, device, std::move(session));
    if (!installed) return fail(std::move(installed).error());
    return std::make_unique<NotebookEngine>(std::move(installed).value());
}

SyncResult<void> NotebookEngine::save_entry(quorvane_storage::Connection& conn,
                                            const quorvane_storage::repository::Entry& entry, Stamp now) {
    auto saved = core_.mutate_in(conn, now, [&](core::Mutation& m) { return m.save_entry(entry); });
    if (!saved) return fail(desktop_error(saved.error()));
    return {};
}

SyncResult<bool> NotebookEngine::delete_entry(quorvane_storage::Connection& conn,
                                              const quorvane_storage::domain::Uuid& id, Stamp now) {
    return sent(core_.mutate_in(conn, now, [&](core::Mutation& m) { return m.delete_entry(id); }));
}

SyncResult<bool> NotebookEngine::recover_entry(quorvane_storage::Connection& conn,
                                               const quorvane_storage::domain::Uuid& id, Stamp now) {
    return sent(core_.mutate_in(conn, now, [&](core::Mutation& m) { return m.recover_entry(id); }));
}

SyncResult<quorvane_storage::trash::DeleteNow> NotebookEngine::delete_now(quorvane_storage::Connection& conn,
                                                                          const quorvane_storage::domain::Uuid& id,
                                                                          Stamp now) {
    return desktop(core_.mutate_in(conn, now, [&](core::Mutation& m) { return m.delete_now(id); }));
}

SyncResult<void> NotebookEngine::save_category(quorvane_storage::Connection& conn,
                                               const quorvane_storage::categories::Category& category,
                                               std::int64_t sort_order, Stamp now) {
    auto saved =
        core_.mutate_in(conn, now, [&](core::Mutation& m) { return m.save_category(category, sort_order); });
    if (!saved) return fail(desktop_error(saved.error()));
    return {};
}

SyncResult<void> NotebookEngine::delete_category(quorvane_storage::Connection& conn,
                                                 const quorvane_storage::domain::Uuid& id, Stamp now) {
    auto deleted = core_.mutate_in(conn, now, [&](core::Mutation& m) { return m.delete_category(id); });
    if (!deleted) return fail(desktop_error(deleted.error()));
    return {};
}

SyncResult<void> NotebookEngine::save_clock(quorvane_storage::Connection& conn) {
    // Every mutation above saved the clock already; an empty one saves it
    // again for a caller that ends its transaction with it.
    return desktop(core_.mutate_in(conn, Stamp{}, [](core::Mutation&) -> core::SyncResult<void> { return {}; }));
}

bool NotebookEngine::holds_note_record(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id) {
    auto stored = quorvane_sync::store::meta::load(conn, quorvane_sync::DocType::note(), quorvane_sync::RecordId(id));
    return stored && stored->has_value();
}

}  // namespace quorvane::sync
