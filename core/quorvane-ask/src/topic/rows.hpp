// The notebook rows of a topic: the full-text matches, checked and widened by
// vector similarity when the question was embedded. Nothing here writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/windows.hpp>
#include <span>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/search/vector.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::topic {

using quorvane_storage::windows::TopicRow;
using EmbeddingRow = std::pair<quorvane_storage::domain::Uuid, std::vector<float>>;

// The embedder's calibration record: a presence word and the vector-only
// floor, then the values numbered 2 to 6; the fifth word (index 4) is the
// floor of text-matched rows.
using Calibration = std::array<float, 7>;

// The multilingual embedder's record, used when no embedder serves a scope.
inline constexpr Calibration kDefaultCalibration = {0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};

struct Rows {
    std::vector<TopicRow> rows;         // newest first
    std::vector<EmbeddingRow> vectors;  // of the members, in the order the rows were read
    std::uint64_t text_count = 0;
    std::uint64_t vector_count = 0;
    bool used_vectors = false;

    TopicMembers members() const;
};

// Reads the embedding rows of the scope's model version only when `query`
// is not empty.
quorvane_storage::StorageResult<Rows> rows(quorvane_storage::Connection& conn,
                                           const TopicScope& scope, std::span<const float> query,
                                           const Calibration& calibration);
// With the embedding rows given; an empty table means none.
quorvane_storage::StorageResult<Rows> rows_over(quorvane_storage::Connection& conn,
                                                const TopicScope& scope,
                                                std::span<const float> query,
                                                const Calibration& calibration,
                                                const search::vector::Table& embedding_rows);
quorvane_storage::StorageResult<TopicMembers> members(quorvane_storage::Connection& conn,
                                                      const TopicScope& scope,
                                                      std::span<const float> query,
                                                      const Calibration& calibration);

// The browse topic's notebook step: the members, and the entries of the
// first rows loaded in row order by `load`.
inline constexpr std::size_t kFirstPage = 30;
using RowLoader = std::function<AskResult<std::vector<quorvane_storage::repository::Entry>>(
    quorvane_storage::Connection&, const std::vector<TopicRow>&)>;
struct FirstPage {
    TopicMembers members;
    std::vector<quorvane_storage::repository::Entry> entries;
};
AskResult<FirstPage> first_page(quorvane_storage::Connection& conn, const TopicScope& scope,
                                std::span<const float> query, const Calibration& calibration,
                                const RowLoader& load);

}  // namespace quorvane_ask::topic
