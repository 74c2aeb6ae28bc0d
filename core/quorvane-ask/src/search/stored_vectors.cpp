/*
 * Returns the embedding table for one model version, reusing the one kept with the connection
 * while both the file version and the model still match. Otherwise it reads the rows again and
 * builds a new table.
 */
#include "search/stored_vectors.hpp"

#include <cstdint>
#include <optional>
#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/read_version.hpp>
#include <string>

namespace quorvane_ask::search {

namespace {

struct KeptVectors {
    std::optional<std::uint32_t> file_version;
    std::string model_version;
    // Shared, so a caller still holding this table keeps it alive after a newer one replaces it
    // here.
    std::shared_ptr<const vector::Table> table;
};

}  // namespace

AskResult<std::shared_ptr<const vector::Table>> stored_vectors(quorvane_storage::Connection& conn,
                                                              std::string_view model_version) {
    const auto version = quorvane_storage::read_version(conn);
    auto& kept = conn.memo<KeptVectors>();
    // Without a version the kept table is passed over but left in place for later calls.
    if (version && kept.table && kept.file_version == version && kept.model_version == model_version)
        return kept.table;
    auto rows = QV_TRY(quorvane_storage::filter::embedding_rows(conn, model_version));
    auto table = std::make_shared<const vector::Table>(rows);
    // What a write transaction read may yet roll back: never kept.
    if (version) kept = {version, std::string(model_version), table};
    return table;
}

}  // namespace quorvane_ask::search
