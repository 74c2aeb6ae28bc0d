/*
 * Stores an embedding on an entry provided the entry still holds the text that was embedded. Check
 * and write are one UPDATE, so a text edited in the meantime leaves the row untouched and the
 * result is false.
 */
#include "quorvane_storage/entry_vector.hpp"

#include "quorvane_storage/write.hpp"

namespace quorvane_storage::entry_vector {

namespace {

constexpr std::string_view WRITE_VECTOR =
    "UPDATE \"entry\" SET \"embedding\" = ?1, \"embeddingDim\" = ?2, \"embeddingModelVersion\" = "
    "?3\n"
    "WHERE \"id\" = ?4 AND \"text\" = ?5";

StorageResult<bool> write_row(Connection& conn, const domain::Uuid& id, std::string_view text,
                              const std::vector<float>& embedding, std::string_view version) {
    auto stmt = QV_TRY(conn.prepare_cached(WRITE_VECTOR));
    QV_TRY_VOID(stmt->bind(1, domain::encode_embedding(embedding)));
    QV_TRY_VOID(stmt->bind(2, static_cast<std::int64_t>(embedding.size())));
    QV_TRY_VOID(stmt->bind(3, std::string(version)));
    QV_TRY_VOID(stmt->bind(4, id.text()));
    QV_TRY_VOID(stmt->bind(5, std::string(text)));
    const auto changed = QV_TRY(stmt->execute());
    // No changed row means that the id is gone or its text differs; the two are not told apart.
    return changed > 0;
}

}  // namespace

StorageResult<bool> write_if_text(Connection& conn, const domain::Uuid& id,
                                  std::string_view embedded_text,
                                  const std::vector<float>& embedding, std::string_view version) {
    // Outside autocommit a transaction is already open, so the update joins it and shares its
    // commit or rollback.
    if (!conn.is_autocommit()) return write_row(conn, id, embedded_text, embedding, version);
    return write(
        conn, [&](Connection& c) { return write_row(c, id, embedded_text, embedding, version); });
}

}  // namespace quorvane_storage::entry_vector
