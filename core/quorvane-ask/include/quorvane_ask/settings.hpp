// AskSettings: the settings record of one question. The host fills every
// field once per question and hands it by reference to every step, which
// only read it; the record has no defaults of its own. Steps that wrap the
// lease or the model client work on a copy with those two replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/llm.hpp"

namespace quorvane_ml {
class Embedder;
class Reranker;
}  // namespace quorvane_ml

namespace quorvane_ask {

// A moment in the user's time zone (an IANA name; an unknown one reads as UTC).
struct ZonedNow {
    std::chrono::system_clock::time_point instant{};
    std::string zone = "UTC";
};

struct AskSettings {
    ZonedNow now;
    std::uint64_t pool_size = 0;
    std::uint64_t confident_cap = 0;
    double fts_weight = 0;
    double rrf_k = 0;
    std::uint64_t widen_target = 0;
    float band_margin = 0;
    float vector_margin = 0;
    float script_bonus = 0;
    float recency_weight = 0;
    float recency_sigma_days = 0;
    float mmr_lambda = 0;
    std::optional<AskLanguage> language_hint;
    bool list_answers = false;
    bool clarify_conflicts = false;
    bool evidence_prompt = false;
    bool reembedding = false;
    NotebookLease* lease = nullptr;
    const quorvane_ml::Embedder* embedder = nullptr;
    std::vector<AskCategoryRef> categories;
    std::vector<std::pair<quorvane_storage::domain::Uuid, std::vector<float>>> category_vectors;
    std::function<AskLanguage(std::string_view)> detect_language;
    std::map<std::string, std::int64_t> vocabulary;
    std::function<std::string(const ZonedNow&, std::string_view date_locale)> date_label;
    const quorvane_ml::Reranker* reranker = nullptr;
    std::uint64_t list_cap = 0;
    std::uint64_t page_size = 0;
    std::uint64_t recap_limit = 0;
    std::uint64_t short_page = 0;
    std::uint64_t first_band_limit = 0;
    std::uint64_t second_band_limit = 0;
    LlmClient* model = nullptr;
    bool has_model = false;  // exactly when `model` is set
    bool by_updated = false;
    std::chrono::weekday week_start = std::chrono::Monday;
};

// Both maps are ordered by the id text, byte by byte; of two categories with
// one id, the later in the list wins.
std::map<std::string, std::string> category_names(const std::vector<AskCategoryRef>& categories);
// Leaves out every category whose about text is empty.
std::map<std::string, std::string> category_abouts(const std::vector<AskCategoryRef>& categories);

}  // namespace quorvane_ask
