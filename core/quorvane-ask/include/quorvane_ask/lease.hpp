// The pipeline's only door to the notebook, and the pin that ties one
// question to the notebook it started on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <quorvane_storage/sqlite.hpp>

namespace quorvane_ask {

class NotebookLease {
public:
    virtual ~NotebookLease() = default;
    // Runs `work` with the notebook's connection (inside a read transaction
    // on the desktop). It may not run at all: callers keep a "not run" value.
    virtual void lease(const std::function<void(quorvane_storage::Connection&)>& work) = 0;
    // The notebook's generation counter, none when the implementor has none.
    virtual const std::atomic<std::uint64_t>* generation() const = 0;

    // Runs a typed closure through `lease`; none when it did not run.
    template <class F>
    auto with_conn(F&& work)
        -> std::optional<decltype(work(std::declval<quorvane_storage::Connection&>()))> {
        std::optional<decltype(work(std::declval<quorvane_storage::Connection&>()))> out;
        lease([&](quorvane_storage::Connection& conn) { out.emplace(work(conn)); });
        return out;
    }
};

// The generation a question started on. A changed counter, in either
// direction, makes the pin stale; a pin without a counter never is. The
// loads are sequentially consistent: a switch the notebook owner made
// before the test is always seen.
struct GenerationPin {
    const std::atomic<std::uint64_t>* counter = nullptr;
    std::uint64_t seen = 0;

    static GenerationPin of(const NotebookLease& lease);
    bool stale() const;
};

// A lease whose closures do not run once the pin is stale.
class Pinned final : public NotebookLease {
public:
    Pinned(NotebookLease& inner, const GenerationPin& pin) : inner_(inner), pin_(pin) {}
    void lease(const std::function<void(quorvane_storage::Connection&)>& work) override;
    const std::atomic<std::uint64_t>* generation() const override { return inner_.generation(); }

private:
    NotebookLease& inner_;
    const GenerationPin& pin_;
};

}  // namespace quorvane_ask
