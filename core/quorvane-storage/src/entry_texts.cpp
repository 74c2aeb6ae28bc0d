/*
 * Collects the text of every entry in whatever order SQLite yields the rows; the first failing
 * read ends it with an error.
 */
#include "quorvane_storage/entry_texts.hpp"

namespace quorvane_storage::entry_texts {

StorageResult<std::vector<std::string>> every_text(Connection& conn) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"text\" FROM \"entry\""));
    std::vector<std::string> out;
    while (QV_TRY(stmt->step())) out.push_back(QV_TRY(stmt->row().text(0)));
    return out;
}

}  // namespace quorvane_storage::entry_texts
