// The notebook's embedding rows of one model version, read once inside one
// retrieval's lease (or kept from an earlier one while the file is unchanged)
// and shared by its vector search and its topic rows, so the two see the same
// vectors and the blobs are decoded once.
#pragma once

#include <memory>
#include <quorvane_storage/sqlite.hpp>
#include <string_view>
#include <utility>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/search/engine.hpp"
#include "quorvane_ask/search/vector.hpp"

namespace quorvane_ask::orchestrator {

class PhaseVectors final : public search::engine::EmbeddingRows {
public:
    explicit PhaseVectors(std::shared_ptr<const search::vector::Table> table) : table_(std::move(table)) {}

    // The rows of `model_version`, by id ascending; the storage error as it is.
    static AskResult<PhaseVectors> read(quorvane_storage::Connection& conn,
                                        std::string_view model_version);

    // The rows read, shared; never fails.
    AskResult<std::shared_ptr<const search::vector::Table>> rows(std::string_view model_version) override;

    const search::vector::Table& held() const noexcept { return *table_; }

private:
    std::shared_ptr<const search::vector::Table> table_;
};

}  // namespace quorvane_ask::orchestrator
