/*
 * Gathers the rows of a topic from full-text hits and, when a query vector and stored embeddings
 * are at hand, drops hits that score too low and may add rows found by score alone. The loading
 * step reads the embeddings and passes them to rows_over, which decides membership. The member
 * list and the first page are both derived from that one result, so they follow the same rules. A
 * storage failure at any step ends the call and is handed to the caller.
 */
#include "topic/rows.hpp"

#include <algorithm>
#include <quorvane_storage/filter.hpp>
#include <unordered_map>
#include <unordered_set>

#include "quorvane_ask/search/vector.hpp"
#include "topic/words.hpp"

namespace quorvane_ask::topic {
namespace {

using quorvane_storage::StorageResult;
using quorvane_storage::domain::Uuid;
namespace windows = quorvane_storage::windows;

// Positions in the calibration record. With kDefaultCalibration, position 0 holds 0, so no row
// comes in by vector alone, and position 4 holds scored text hits to 0.65.
constexpr std::size_t kVectorOnlyPresence = 0;
constexpr std::size_t kVectorOnlyFloor = 1;
constexpr std::size_t kTextRowFloor = 4;

// A scope held to a category keeps only that category's rows; an id that
// does not read as one matches no row.
class CategoryTest {
public:
    explicit CategoryTest(const std::optional<std::string>& id)
        : scoped_(id.has_value()), id_(id ? Uuid::parse(*id) : std::nullopt) {}
    bool operator()(const TopicRow& row) const {
        // scoped_ is kept apart from id_ so that an unreadable id is not taken for a missing
        // scope, which would let every row through.
        return !scoped_ || (id_ && row.categoryID == id_);
    }

private:
    bool scoped_;
    std::optional<Uuid> id_;
};

// Rows that compare equal keep their order of arrival, text hits ahead of rows added by score.
void sort_newest_first(std::vector<TopicRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const TopicRow& a, const TopicRow& b) {
        return windows::newest_first(a, b) < 0;
    });
}

}  // namespace

TopicMembers Rows::members() const {
    TopicMembers out;
    for (const TopicRow& row : rows) {
        out.ids.push_back(row.id);
        if (row.isPinned) out.pinned.push_back(row.id);
    }
    out.text_count = text_count;
    out.vector_count = vector_count;
    out.used_vectors = used_vectors;
    return out;
}

StorageResult<Rows> rows_over(quorvane_storage::Connection& conn, const TopicScope& scope,
                              std::span<const float> query, const Calibration& calibration,
                              const search::vector::Table& embedding_rows) {
    Rows out;
    const auto e = expression(scope.terms, scope.language);
    // A topic without a searchable word is an empty result, not an error.
    if (!e) return out;
    auto hits = windows::topic_ids_newest(conn, *e);
    if (!hits) return quorvane_support::fail(std::move(hits.error()));
    const CategoryTest in_category(scope.category_id);

    // Without vectors to compare, the hits inside the category are taken unchecked, and
    // used_vectors stays false.
    if (query.empty() || embedding_rows.empty()) {
        std::copy_if(hits->begin(), hits->end(), std::back_inserter(out.rows), in_category);
        out.text_count = out.rows.size();
        return out;
    }

    const auto scored = search::vector::scores(query, embedding_rows);
    std::unordered_map<Uuid, float> score;
    score.reserve(embedding_rows.size());
    for (std::size_t i = 0; i < embedding_rows.size(); ++i) score.emplace(embedding_rows.id(i), scored[i]);
    // Holds every hit, also those the floor below will drop, so a dropped hit cannot return by
    // score. With a text floor of 0.65 and a vector floor of 0.50, a hit at 0.60 stays out while a
    // row at 0.60 that was no hit is added.
    std::unordered_set<Uuid> hit_ids;
    for (const TopicRow& row : *hits) hit_ids.insert(row.id);

    std::vector<Uuid> vector_only;
    if (calibration[kVectorOnlyPresence] != 0.0f) {
        for (std::size_t i = 0; i < embedding_rows.size(); ++i) {
            const Uuid& id = embedding_rows.id(i);
            if (!hit_ids.count(id) && score.at(id) >= calibration[kVectorOnlyFloor])
                vector_only.push_back(id);
        }
    }
    for (const TopicRow& row : *hits) {
        if (!in_category(row)) continue;
        const auto found = score.find(row.id);
        // A hit without a stored vector cannot be checked and stays. At a floor of 0.65, a hit
        // scoring 0.70 is kept and one scoring 0.60 is dropped.
        if (found == score.end() || found->second >= calibration[kTextRowFloor])
            out.rows.push_back(row);
    }
    // Must be counted before the rows found by score are appended, because vector_count is the
    // difference.
    out.text_count = out.rows.size();
    if (!vector_only.empty()) {
        auto added = windows::topic_rows_by_id(conn, vector_only);
        if (!added) return quorvane_support::fail(std::move(added.error()));
        for (const TopicRow& row : *added) {
            if (in_category(row)) out.rows.push_back(row);
        }
    }
    out.vector_count = out.rows.size() - out.text_count;
    sort_newest_first(out.rows);

    std::unordered_set<Uuid> members;
    for (const TopicRow& row : out.rows) members.insert(row.id);
    // Walks the table, not the rows, so the vectors come in table order and a member without one
    // has no entry.
    for (std::size_t i = 0; i < embedding_rows.size(); ++i) {
        if (!members.count(embedding_rows.id(i))) continue;
        out.vectors.emplace_back(embedding_rows.id(i), embedding_rows.values(i));
    }
    // Tells that scores were applied, even if no member has a vector.
    out.used_vectors = true;
    return out;
}

StorageResult<Rows> rows(quorvane_storage::Connection& conn, const TopicScope& scope,
                         std::span<const float> query, const Calibration& calibration) {
    // An empty query could not be scored, so the embeddings are not read at all.
    if (query.empty()) return rows_over(conn, scope, query, calibration, search::vector::Table{});
    auto stored = quorvane_storage::filter::embedding_rows(conn, scope.model_version);
    if (!stored) return quorvane_support::fail(std::move(stored.error()));
    return rows_over(conn, scope, query, calibration, search::vector::Table(*stored));
}

StorageResult<TopicMembers> members(quorvane_storage::Connection& conn, const TopicScope& scope,
                                    std::span<const float> query, const Calibration& calibration) {
    auto found = rows(conn, scope, query, calibration);
    if (!found) return quorvane_support::fail(std::move(found.error()));
    return found->members();
}

AskResult<FirstPage> first_page(quorvane_storage::Connection& conn, const TopicScope& scope,
                                std::span<const float> query, const Calibration& calibration,
                                const RowLoader& load) {
    const auto found = QV_TRY(rows(conn, scope, query, calibration));
    // Only these rows are loaded, while the members cover the whole topic: of 45 rows, 30 get
    // entries and all 45 are listed; of 12, all 12 are loaded.
    const std::size_t shown = std::min(found.rows.size(), kFirstPage);
    const std::vector<TopicRow> first(found.rows.begin(),
                                      found.rows.begin() + static_cast<std::ptrdiff_t>(shown));
    auto entries = load(conn, first);
    if (!entries) return quorvane_support::fail(std::move(entries.error()));
    return FirstPage{found.members(), std::move(*entries)};
}

}  // namespace quorvane_ask::topic
