/*
 * Fills one `AskSettings` with fixed values and returns it by value, so a caller can change its
 * own copy; a field that is not set here keeps whatever `AskSettings` itself starts with.
 */
#include "quorvane_ask/desktop_defaults.hpp"

namespace quorvane_ask {

AskSettings desktop_defaults() {
    AskSettings s;
    s.pool_size = 40;
    s.confident_cap = 8;
    s.fts_weight = 0.5;
    s.rrf_k = 60.0;
    s.widen_target = 20;
    s.band_margin = 4.0f;
    s.vector_margin = 0.1f;
    s.script_bonus = 0.002f;
    s.recency_weight = 0.3f;
    s.recency_sigma_days = 90.0f;
    s.mmr_lambda = 0.6f;
    s.clarify_conflicts = false;
    s.evidence_prompt = true;
    s.list_cap = 40;
    s.page_size = 60;
    s.recap_limit = 90;
    s.short_page = 12;
    s.first_band_limit = 6;
    s.second_band_limit = 20;
    s.by_updated = false;
    s.week_start = std::chrono::Monday;
    return s;
}

}  // namespace quorvane_ask
