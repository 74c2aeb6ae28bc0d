// The notebook's embedding rows of one model version, read once inside one
// retrieval's lease and shared by its vector search and its topic rows, so
// the two see the same vectors and the blobs are decoded once.
#pragma once

#include <quorvane_storage/sqlite.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/search/engine.hpp"

namespace quorvane_ask::orchestrator {

class PhaseVectors final : public search::engine::EmbeddingRows {
public:
    using Row = std::pair<quorvane_storage::domain::Uuid, std::vector<float>>;

    explicit PhaseVectors(std::vector<Row> rows) : rows_(std::move(rows)) {}

    // The rows of `model_version`, by id ascending; the storage error as it is.
    static AskResult<PhaseVectors> read(quorvane_storage::Connection& conn,
                                        std::string_view model_version);

    // A copy of the rows read; never fails.
    AskResult<std::vector<Row>> rows(std::string_view model_version) override;

    const std::vector<Row>& held() const noexcept { return rows_; }

private:
    std::vector<Row> rows_;
};

}  // namespace quorvane_ask::orchestrator
