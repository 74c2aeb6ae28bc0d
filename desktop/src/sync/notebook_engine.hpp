// The notebook's sync engine: the command layer's `Engine` over the sync
// library's engine. Each call is one mutation inside the caller's write
// transaction; the library's errors reach the commands in the desktop's form.
#pragma once

#include <memory>
#include <string_view>

#include <quorvane_sync/engine.hpp>

#include "sync/engine.hpp"

namespace quorvane::sync {

class NotebookEngine final : public Engine {
public:
    explicit NotebookEngine(quorvane_sync::engine::Engine core) : core_(std::move(core)) {}

    // The engine of a notebook whose store holds an identity.
    static quorvane_support::Result<std::unique_ptr<NotebookEngine>, quorvane_sync::SyncError> resume(
        quorvane_storage::Connection& writer, std::shared_ptr<SessionCell> session);
    // A new identity on a notebook whose sync tables exist and hold none.
    static quorvane_support::Result<std::unique_ptr<NotebookEngine>, quorvane_sync::SyncError> install(
        quorvane_storage::Connection& writer, std::string_view device, std::shared_ptr<SessionCell> session);

    quorvane_sync::engine::Engine* library_engine() noexcept override { return &core_; }

    EngineResult<void> save_entry(quorvane_storage::Connection& conn, const quorvane_storage::repository::Entry& entry,
                                Stamp now) override;
    EngineResult<std::optional<quorvane_storage::domain::Uuid>> save_entry_displacing(
        quorvane_storage::Connection& conn, const quorvane_storage::repository::Entry& entry, Stamp now) override;
    EngineResult<bool> delete_entry(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id,
                                  Stamp now) override;
    EngineResult<bool> recover_entry(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id,
                                   Stamp now) override;
    EngineResult<quorvane_storage::trash::DeleteNow> delete_now(quorvane_storage::Connection& conn,
                                                              const quorvane_storage::domain::Uuid& id,
                                                              Stamp now) override;
    EngineResult<void> save_category(quorvane_storage::Connection& conn,
                                   const quorvane_storage::categories::Category& category, std::int64_t sort_order,
                                   Stamp now) override;
    EngineResult<void> delete_category(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id,
                                     Stamp now) override;
    EngineResult<void> save_clock(quorvane_storage::Connection& conn) override;
    bool holds_note_record(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id) override;

private:
    quorvane_sync::engine::Engine core_;
};

}  // namespace quorvane::sync
