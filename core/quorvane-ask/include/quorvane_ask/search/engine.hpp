// Hybrid retrieval: a full-text ranking and a vector ranking of one notebook,
// fused by weighted reciprocal rank, the entries fetched in fused order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/search/vector.hpp"

namespace quorvane_ask::search::engine {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// How the full-text list is obtained.
struct FullTextQuery {
    struct Expression {
        std::string match;  // a ready FTS5 match expression
    };
    struct FromQuery {};  // built from the query text by the storage's builder
    struct Off {};

    std::variant<Off, FromQuery, Expression> how = FromQuery{};
};

struct RetrievalOptions {
    double fts_weight = 0.5;  // the vector list always weighs 1.0
    double rrf_k = 60.0;
    bool relative_cut = false;
    float relative_margin = 0.0f;
    float cut_floor = 0.0f;
    float cut = 0.0f;  // absolute cut, or the cap of the relative one
    bool keep_other_script = false;
    bool any_word = true;
};

struct RetrievalDetail {
    std::vector<Entry> entries;     // fused order
    std::vector<Uuid> full_text_ids;  // full-text rank order
    std::vector<Uuid> vector_ids;     // the vector hits kept by the cut, rank order
};

// A source of the (id, vector) rows to search, loaded once and shared, never
// copied per call.
class EmbeddingRows {
public:
    virtual ~EmbeddingRows() = default;
    virtual AskResult<std::shared_ptr<const vector::Table>> rows(std::string_view model_version) = 0;
};

// The vector cut-off: `cut`, or in relative mode (with a best hit) the best
// hit less the margin held between the floor and the cap. A NaN operand of
// either bound yields the other operand.
float cut_off(const RetrievalOptions& options, std::optional<float> best);

struct SearchEngine {
    std::string model_version;
    FullTextQuery full_text;
    quorvane_storage::Connection& conn;
    std::size_t per_list_limit = 200;
    EmbeddingRows* rows = nullptr;  // none: the notebook's rows, kept with the connection

    // `limit` fused ids are fetched; a deleted entry shortens the result. Any
    // storage error ends the retrieval: no partial result.
    AskResult<RetrievalDetail> retrieve_detailed(std::string_view query, std::span<const float> vector,
                                                 std::size_t limit, const RetrievalOptions& options);
    AskResult<std::vector<Entry>> retrieve(std::string_view query, std::span<const float> vector, std::size_t limit,
                                           const RetrievalOptions& options);
};

}  // namespace quorvane_ask::search::engine
