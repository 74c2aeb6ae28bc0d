/*
 * Reads a notebook file into plain values that tests can compare and wait on. read_notebook opens
 * it as a reader and, inside one transaction, has rows_of print each table as lines of text, then
 * reads the outbox length, the merged position and the relay-behind flag from the same connection.
 * Failing to open or to begin returns at once; a failed table query, outbox or cursor read puts
 * its text in view.error and the reading goes on, so a later failure replaces an earlier one.
 * first_difference then explains where two lists of lines part.
 */
#include "notebook_view.hpp"

#include <algorithm>

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane::testing {

namespace {

std::string blob_hex(const quorvane_storage::Bytes& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        // Unsigned, so both halves stay within 0 to 15 as indexes: 0xB4 gives 11 and 4, hence
        // "b4".
        const auto b = static_cast<unsigned char>(byte);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Each row of the query as one line, columns joined by " | ".
std::vector<std::string> rows_of(quorvane_storage::Connection& conn, const std::string& sql, std::string& error) {
    std::vector<std::string> out;
    auto stmt = quorvane_storage::Statement::prepare(conn, sql);
    if (!stmt) {
        // Written only on failure, so several calls can share one string without a good query
        // wiping an earlier error.
        error = sql + ": " + stmt.error().to_string();
        return out;
    }
    for (;;) {
        auto more = stmt->step();
        // Two layers: an empty `more` is a failed step, while a false inside it is the end of the
        // rows. After a failed step the rows read so far are still returned.
        if (!more) {
            error = sql + ": " + more.error().to_string();
            return out;
        }
        if (!*more) return out;
        auto row = stmt->row();
        std::string line;
        for (int i = 0; i < row.width(); ++i) {
            if (i) line += " | ";
            // The type decides how a value is printed, so the text '3' and the integer 3 differ in
            // a comparison. A row of text ab, integer 3 and null becomes 'ab' | 3 | NULL.
            switch (row.type(i).value_or(quorvane_storage::ValueType::Null)) {
                case quorvane_storage::ValueType::Integer:
                    line += std::to_string(*row.integer(i));
                    break;
                case quorvane_storage::ValueType::Real:
                    line += std::to_string(*row.real(i));
                    break;
                case quorvane_storage::ValueType::Text:
                    line += "'" + row.text(i).value_or("?") + "'";
                    break;
                case quorvane_storage::ValueType::Blob:
                    line += "x" + blob_hex(row.optional_bytes(i).value_or(std::nullopt).value_or(quorvane_storage::Bytes{}));
                    break;
                default:
                    line += "NULL";
            }
        }
        out.push_back(std::move(line));
    }
}

}  // namespace

NotebookView read_notebook(const std::string& path) {
    NotebookView view;
    auto opened = quorvane_storage::setup::open(path, quorvane_storage::setup::Role::Reader);
    if (!opened) {
        view.error = "open: " + opened.error().to_string();
        return view;
    }
    auto& conn = *opened;
    // One read transaction: the program may write beside us.
    if (!conn.execute_batch("BEGIN")) {
        view.error = "BEGIN failed";
        return view;
    }
    // Plain BEGIN reads nothing yet in SQLite; this first SELECT fixes the state that all later
    // reads see. Sorting by id lines up two devices' rows whatever order they were stored in.
    view.shared.entries = rows_of(conn, "SELECT * FROM \"entry\" ORDER BY \"id\"", view.error);
    // Without "deletedAt": the device that deleted a note keeps its own
    // clock's time, the others the deletion's stamp (the two may lie a few
    // milliseconds apart), and it only decides when the local trash lets
    // the note go.
    view.shared.trashed = rows_of(conn,
                                  "SELECT \"id\", \"kind\", \"text\", \"categoryID\", \"dueDate\", \"done\", "
                                  "\"createdAt\", \"updatedAt\", \"embeddingModelVersion\", \"hasTime\", "
                                  "\"isPinned\", \"isLocked\", \"alarmEnabled\", \"alarmDate\", \"completedAt\" "
                                  "FROM \"deleted_entry\" ORDER BY \"id\"",
                                  view.error);
    view.shared.categories = rows_of(conn,
                                     "SELECT \"id\", \"name\", \"shortcut\", \"colorHex\", \"sortOrder\", \"about\" "
                                     "FROM \"category\" ORDER BY \"id\"",
                                     view.error);
    view.shared.meta = rows_of(conn,
                               "SELECT \"docType\", \"recordID\", \"createdMS\", \"deletedStamp\", \"versions\" "
                               "FROM \"sync_record_meta\" ORDER BY \"docType\", \"recordID\"",
                               view.error);
    {
        auto stmt = quorvane_storage::Statement::prepare(conn, "SELECT \"id\", \"text\" FROM \"entry\" ORDER BY \"id\"");
        if (stmt) {
            // A failed step ends the loop just as the last row does.
            while (stmt->step().value_or(false)) {
                auto row = stmt->row();
                view.texts.emplace_back(row.text(0).value_or(""), row.text(1).value_or(""));
            }
        }
    }
    // Read in the same transaction as the rows, so an empty outbox and the position below describe
    // the same moment as the texts.
    if (auto waiting = quorvane_sync::store::outbox::len(conn)) {
        view.outbox = *waiting;
    } else {
        view.error = "the outbox: " + waiting.error().debug();
    }
    if (auto merged = quorvane_sync::relay::merged_to(conn)) {
        view.position = merged->position;
    } else {
        view.error = "the cursor: " + merged.error().debug();
    }
    if (auto behind = quorvane_sync::backup::relay_behind(conn)) view.relay_behind = *behind;
    (void)conn.execute_batch("ROLLBACK");
    return view;
}

std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Runs to the longer list, so an extra row at the end counts: {x, y} against {x} gives "row 1:
    // y  vs  (none)". Rows are matched by index, so one missing in the middle shows as a mismatch
    // with its successor.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "(none)";
        const std::string right = i < b.size() ? b[i] : "(none)";
        if (left != right) return "row " + std::to_string(i) + ": " + left + "  vs  " + right;
    }
    return "no difference";
}

}  // namespace quorvane::testing
