// A lease over an in-memory notebook that can bump its generation inside the
// work or refuse to run it, and an embedder that maps texts to fixed vectors.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <quorvane_ml/embedder.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../notebook_doubles.hpp"
#include "quorvane_ask/lease.hpp"

namespace quorvane_ask::testing {

class TestLease final : public NotebookLease {
public:
    explicit TestLease(quorvane_storage::Connection& conn) : conn_(conn) {}

    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
        ++leases;
        if (refuse) return;
        work(conn_);
        if (bump_inside) counter.fetch_add(1);
    }
    const std::atomic<std::uint64_t>* generation() const override { return &counter; }

    std::atomic<std::uint64_t> counter{7};
    bool refuse = false;
    bool bump_inside = false;
    int leases = 0;

private:
    quorvane_storage::Connection& conn_;
};

// Every text embeds as {1, 0} unless `vectors` names it; "v" is the version
// of the notes' stored vectors.
class TestEmbedder final : public quorvane_ml::Embedder {
public:
    explicit TestEmbedder(bool cjk = true, std::string version = "v")
        : cjk_(cjk), version_(std::move(version)) {}

    std::string model_version() const override { return version_; }
    std::size_t dimension() const override { return 2; }
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view text, bool) const override {
        embedded.emplace_back(text);
        if (during) during();
        return std::vector<float>{1.0f, 0.0f};
    }
    std::array<float, 7> calibration() const override { return {}; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return cjk_; }

    mutable std::vector<std::string> embedded;
    std::function<void()> during;

private:
    bool cjk_;
    std::string version_;
};

}  // namespace quorvane_ask::testing
