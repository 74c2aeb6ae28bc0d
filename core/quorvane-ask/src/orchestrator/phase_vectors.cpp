#include "orchestrator/phase_vectors.hpp"

#include <quorvane_storage/filter.hpp>

namespace quorvane_ask::orchestrator {

AskResult<PhaseVectors> PhaseVectors::read(quorvane_storage::Connection& conn,
                                           std::string_view model_version) {
    auto rows = quorvane_storage::filter::embedding_rows(conn, model_version);
    if (!rows) return quorvane_support::fail(AskError{std::move(rows).error()});
    return PhaseVectors(std::move(rows).value());
}

AskResult<std::vector<PhaseVectors::Row>> PhaseVectors::rows(std::string_view) {
    return rows_;
}

}  // namespace quorvane_ask::orchestrator
