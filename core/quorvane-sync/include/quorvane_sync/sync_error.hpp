// The one error of the sync engine and the sync pass. Its display texts reach
// the diagnostic log and, through the command layer, the user.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup_refusal.hpp"
#include "quorvane_sync/codec_error.hpp"
#include "quorvane_sync/doc.hpp"

namespace quorvane_storage {
class Connection;
}

namespace quorvane_sync {

struct SyncError {
    struct Sql {
        quorvane_storage::StorageError error;
    };
    struct Codec {
        CodecError error;
    };
    struct NotInstalled {};
    struct AlreadyInstalled {};
    struct Corrupt {
        std::string text;
    };
    struct OutboxNotDrained {};
    struct DeleteNotPulledBack {};
    struct RestoreHeld {};
    struct NotBackupAccount {
        backup::BackupRefusal refusal;
    };
    struct RetiredSyncIdentity {};
    struct MalformedRow {
        NotebookRow row;
        std::optional<quorvane_storage::domain::Uuid> id;  // none when unreadable too
    };
    struct NotCaughtUp {
        bool over_quota = false;
    };

    using Detail = std::variant<Sql, Codec, NotInstalled, AlreadyInstalled, Corrupt,
                                OutboxNotDrained, DeleteNotPulledBack, RestoreHeld,
                                NotBackupAccount, RetiredSyncIdentity, MalformedRow, NotCaughtUp>;
    Detail detail;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Detail, V&&>>>
    SyncError(V variant) : detail(std::move(variant)) {}
    // Every storage failure is an Sql error, so storage results pass through
    // QV_TRY in sync code unchanged.
    SyncError(quorvane_storage::StorageError error) : detail(Sql{std::move(error)}) {}
    SyncError(CodecError error) : detail(Codec{error}) {}

    static SyncError corrupt(std::string text) { return SyncError(Corrupt{std::move(text)}); }

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(detail); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&detail); }

    // The display text.
    std::string message() const;
    // The variant name with its fields, for the diagnostic log.
    std::string debug() const;

    // Turns a failed read into an error naming the damaged notebook row, when
    // one can be found; otherwise gives back `error` as it was. Reads only.
    static SyncError naming_the_row(SyncError error, quorvane_storage::Connection& conn,
                                    std::optional<NotebookRow> row);
};

// What every fallible operation of the sync store and engine answers.
template <class T>
using SyncResult = quorvane_support::Result<T, SyncError>;

}  // namespace quorvane_sync
