/*
 * Loads the stored vectors of one model version into a shared table; rows ignores its argument and
 * returns that same table, so the version given to read decides what callers get.
 */
#include "orchestrator/phase_vectors.hpp"

#include "search/stored_vectors.hpp"

namespace quorvane_ask::orchestrator {

AskResult<PhaseVectors> PhaseVectors::read(quorvane_storage::Connection& conn,
                                           std::string_view model_version) {
    auto table = search::stored_vectors(conn, model_version);
    if (!table) return quorvane_support::fail(std::move(table).error());
    return PhaseVectors(std::move(table).value());
}

AskResult<std::shared_ptr<const search::vector::Table>> PhaseVectors::rows(std::string_view) {
    return table_;
}

}  // namespace quorvane_ask::orchestrator
