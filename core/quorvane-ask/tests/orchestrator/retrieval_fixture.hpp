// A notebook in memory behind a lease, the deterministic models and the
// desktop's own settings, for the semantic retrieval tests.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "notebook_doubles.hpp"
#include "quorvane_ask/desktop_defaults.hpp"
#include "quorvane_ask/lease.hpp"
#include "ranking_doubles.hpp"

namespace quorvane_ask::testing {

// The trigram embedder with cut-offs of the test's choosing.
class TunedEmbedder final : public quorvane_ml::Embedder {
public:
    std::array<float, 7> values{0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
    bool failing = false;
    std::string model_version() const override { return "e5-small-multi-1"; }
    std::size_t dimension() const override { return 384; }
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view text, bool) const override {
        if (failing) return quorvane_support::fail(quorvane_ml::MlError::onnx("refused"));
        return trigram_vector(text);
    }
    std::array<float, 7> calibration() const override { return values; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return true; }
};

inline Entry embedded(
    int n, std::string text,
    quorvane_storage::domain::EntryKind kind = quorvane_storage::domain::EntryKind::Note) {
    auto e = note(n, text, trigram_vector(text), "e5-small-multi-1");
    e.kind = kind;
    return e;
}

// The desktop's own tuning over the fixture's notebook, models and a fixed
// Monday noon in Berlin.
inline AskSettings desktop_settings(NotebookLease& lease, const quorvane_ml::Embedder& embedder,
                                    const quorvane_ml::Reranker* reranker) {
    using namespace std::chrono;
    AskSettings s = desktop_defaults();
    s.now = ZonedNow{sys_days{2026y / 3 / 2} + 12h, "Europe/Berlin"};
    s.lease = &lease;
    s.embedder = &embedder;
    s.reranker = reranker;
    return s;
}

inline std::vector<int> numbers(const std::vector<Entry>& entries) {
    std::vector<int> out;
    for (const auto& e : entries) out.push_back(std::stoi(e.id.text().substr(24)));
    return out;
}

}  // namespace quorvane_ask::testing
