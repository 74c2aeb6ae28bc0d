// The browse view's search box: the hybrid retrieval without reranking,
// planning or a language model. Full-text matches with their snippets, a few
// notes only the vectors found, and a spelling fix when nothing matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/browse/snippet.hpp"
#include "quorvane_ask/lease.hpp"

namespace quorvane_ml {
class Embedder;
}

namespace quorvane_ask::browse {

inline constexpr std::size_t kMatchLimit = 100;
inline constexpr std::size_t kRelatedLimit = 5;
inline constexpr std::size_t kListLimit = 200;  // per ranked list of the retrieval
inline constexpr std::size_t kVocabularyWordLength = 3;

enum class HitArm { Bm25, Semantic, Both };

// "bm25", "semantic", "both".
std::string_view arm_word(HitArm arm);

struct Hit {
    quorvane_storage::repository::Entry entry;
    Snippet snippet;
    HitArm arm = HitArm::Bm25;
};

struct NotSearchable {
    friend bool operator==(NotSearchable, NotSearchable) = default;
};

struct Found {
    std::vector<Hit> matches;                 // arm bm25 or both, fused order
    std::vector<Hit> related;                 // arm semantic, fused order
    std::optional<std::string> did_you_mean;  // only when `matches` is empty
    std::uint64_t total = 0;                  // every note the full-text expression matches
    bool used_embedder = false;
};

using SearchOutcome = std::variant<NotSearchable, Found>;

// A notebook emptied or replaced while the search ran answers the cancelled
// error (`is_cancelled`), and nothing of what was found.
AskResult<SearchOutcome> search(NotebookLease& lease, const quorvane_ml::Embedder* embedder,
                                std::string_view query);

// Two grapheme clusters once trimmed, or one Han, kana or Hangul character.
bool searchable(std::string_view text);

// False only for an embedder that does not read CJK and a text whose CJK
// letters outnumber its other letters.
bool embedder_reads(const quorvane_ml::Embedder* embedder, std::string_view text);

// The suggestion, unless it is the query with other ASCII capitals only.
std::optional<std::string> offered_suggestion(std::string_view query,
                                              std::optional<std::string> suggestion);

// How the browse calls say the notebook changed under them.
AskError cancelled();
bool is_cancelled(const AskError& error);

}  // namespace quorvane_ask::browse
