/*
 * Renders a sync error in two ways, as a sentence and as a debug form, and can replace a vague row
 * failure with one that names the row. Both renderings visit the same variant with one lambda for
 * each alternative, so a new alternative does not compile until both handle it. The replacement
 * works out from the error which kind of row to suspect, then asks storage for a damaged row of
 * that kind.
 */
#include "quorvane_sync/sync_error.hpp"

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/debug_quoted.hpp"

namespace quorvane_sync {
namespace {

// Inherits from every lambda and pulls their call operators into one overload set, so `std::visit`
// picks a lambda by the type of the alternative. Without the `using` line the name lookup across
// the bases would be ambiguous.
template <class... Fs>
struct SyncErrorVisitor : Fs... {
    using Fs::operator()...;
};
// Lets the visitor be built from a list of lambdas, whose types cannot be written out.
template <class... Fs>
SyncErrorVisitor(Fs...) -> SyncErrorVisitor<Fs...>;

const char* row_phrase(NotebookRow row) noexcept {
    return row == NotebookRow::Note ? "a note" : "a category";
}

const char* row_name(NotebookRow row) noexcept {
    return row == NotebookRow::Note ? "Note" : "Category";
}

// These two failures concern a stored value that did not fit the type asked for, which a damaged
// row can explain. Other SQL failures are left as they are.
bool is_row_damage(const quorvane_storage::StorageError& error) noexcept {
    return error.is<quorvane_storage::ConversionFailure>() ||
           error.is<quorvane_storage::InvalidColumnType>();
}

// The row kind whose damage would explain `error`, when it is that kind of failure.
std::optional<NotebookRow> row_to_look_for(const SyncError& error,
                                           std::optional<NotebookRow> given) {
    // An SQL error does not say which kind of row was being read, so the kind comes from the
    // caller; with none given, nothing is looked for.
    if (const auto* sql = error.get_if<SyncError::Sql>()) {
        if (given && is_row_damage(sql->error)) return given;
        return std::nullopt;
    }
    // Here the text decides and `given` is not used. The match is exact, so rewording either
    // message where it is raised would silently stop the row from being named.
    if (const auto* corrupt = error.get_if<SyncError::Corrupt>()) {
        if (corrupt->text == "entry row is malformed") return NotebookRow::Note;
        if (corrupt->text == "category row is malformed") return NotebookRow::Category;
    }
    return std::nullopt;
}

}  // namespace

std::string SyncError::message() const {
    // `std::visit` needs the same return type from each lambda, which is why bare literals are
    // wrapped in `std::string`.
    return std::visit(
        SyncErrorVisitor{
            [](const Sql& e) { return "sqlite: " + e.error.to_string(); },
            [](const Codec& e) { return "codec: " + e.error.message(); },
            [](const NotInstalled&) { return std::string("this database has no sync identity"); },
            [](const AlreadyInstalled&) {
                return std::string("this database already has a sync identity");
            },
            [](const Corrupt& e) { return "local data is unreadable: " + e.text; },
            [](const OutboxNotDrained&) {
                return std::string(
                    "cannot advance the cursor or compact while the outbox is not empty (§7)");
            },
            [](const DeleteNotPulledBack&) {
                return std::string(
                    "cannot compact while a delete this device pushed is above its cursor "
                    "(ADR 0071)");
            },
            [](const RestoreHeld&) {
                return std::string(
                    "cannot compact within thirty days of a merge back after a restore "
                    "(ADR 0275)");
            },
            [](const NotBackupAccount& e) {
                return std::string("refused: ") + backup::refusal_text(e.refusal);
            },
            [](const RetiredSyncIdentity&) {
                return std::string(
                    "this sync identity was retired on this notebook: a new one must be minted "
                    "(D-19)");
            },
            [](const MalformedRow& e) {
                // The sentence tells only the kind of row; the id appears in `debug`.
                return std::string(row_phrase(e.row)) + " in this notebook cannot be read";
            },
            [](const NotCaughtUp& e) {
                return std::string(
                    e.over_quota
                        ? "the account is over its quota, so this device cannot catch up: "
                          "nothing was replayed"
                        : "the account was not read to its end within the cycles allowed: "
                          "nothing was replayed");
            },
        },
        detail);
}

std::string SyncError::debug() const {
    return std::visit(
        SyncErrorVisitor{
            [](const Sql& e) { return "Sql(" + e.error.to_string() + ")"; },
            [](const Codec& e) { return "Codec(" + e.error.debug() + ")"; },
            [](const NotInstalled&) { return std::string("NotInstalled"); },
            [](const AlreadyInstalled&) { return std::string("AlreadyInstalled"); },
            [](const Corrupt& e) { return "Corrupt(" + quorvane_support::debug_quoted(e.text) + ")"; },
            [](const OutboxNotDrained&) { return std::string("OutboxNotDrained"); },
            [](const DeleteNotPulledBack&) { return std::string("DeleteNotPulledBack"); },
            [](const RestoreHeld&) { return std::string("RestoreHeld"); },
            [](const NotBackupAccount& e) {
                return std::string("NotBackupAccount(") + backup::refusal_name(e.refusal) + ")";
            },
            [](const RetiredSyncIdentity&) { return std::string("RetiredSyncIdentity"); },
            [](const MalformedRow& e) {
                // The id is optional, and a row without one prints as `MalformedRow { row: Note,
                // id: None }`.
                return std::string("MalformedRow { row: ") + row_name(e.row) +
                       ", id: " + (e.id ? e.id->text() : std::string("None")) + " }";
            },
            [](const NotCaughtUp& e) {
                return std::string("NotCaughtUp { over_quota: ") +
                       (e.over_quota ? "true" : "false") + " }";
            },
        },
        detail);
}

// Takes the error by value and hands the same one back unless a damaged row is found, so it can
// wrap any failure. The database is read only when the error points to a kind of row.
SyncError SyncError::naming_the_row(SyncError error, quorvane_storage::Connection& conn,
                                    std::optional<NotebookRow> row) {
    const auto kind = row_to_look_for(error, row);
    if (!kind) return error;
    // Storage looks for the first damaged row of that kind, which need not be the one that raised
    // the error.
    auto found = *kind == NotebookRow::Note ? quorvane_storage::repository::first_damaged(conn)
                                            : quorvane_storage::categories::first_damaged(conn);
    // A lookup that fails is treated like one that finds nothing: its own error is dropped so that
    // it does not hide the original.
    if (!found || !*found) return error;
    return SyncError(MalformedRow{*kind, (*found)->id});
}

}  // namespace quorvane_sync
