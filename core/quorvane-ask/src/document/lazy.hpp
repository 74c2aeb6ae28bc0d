// A table built once, on first use, from one ask document, then shared
// read-only by every thread for the life of the process.
//
// Concurrent first callers wait on the cell's mutex while one of them
// builds; the built value is published through an atomic pointer, so later
// callers take no lock. A build that throws keeps nothing: the cell stays
// empty and the next use builds again. The mutex is never held while
// another cell's is waited on except when a derived table builds from its
// record, which always locks the derived cell first, then the record's.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace quorvane_ask::document {

class CellBase {
public:
    CellBase(std::string_view cell, std::string_view document);
    virtual ~CellBase() = default;
    CellBase(const CellBase&) = delete;
    CellBase& operator=(const CellBase&) = delete;

    std::string_view cell() const { return cell_; }
    std::string_view document() const { return document_; }
    // How many builds were attempted, successful or not.
    std::size_t builds() const { return builds_.load(); }
    // Test hook: forget the built value (kept alive for any holder).
    virtual void reset() = 0;

protected:
    std::atomic<std::size_t> builds_{0};

private:
    std::string_view cell_;
    std::string_view document_;
};

// Attempted builds of the cell named `cell`, 0 when it was never used.
std::size_t builds_for_tests(std::string_view cell);
// Forgets every cell built from `document`.
void reset_cells_of(std::string_view document);

template <class T>
class Lazy final : public CellBase {
public:
    Lazy(std::string_view cell, std::string_view document, std::function<T()> build)
        : CellBase(cell, document), build_(std::move(build)) {}

    const T& get() {
        if (const T* ready = value_.load(std::memory_order_acquire)) return *ready;
        std::lock_guard lock(mutex_);
        if (const T* ready = value_.load(std::memory_order_relaxed)) return *ready;
        builds_.fetch_add(1);
        auto built = std::make_unique<const T>(build_());
        const T* published = built.get();
        built_.push_back(std::move(built));
        value_.store(published, std::memory_order_release);
        return *published;
    }

    void reset() override {
        std::lock_guard lock(mutex_);
        value_.store(nullptr, std::memory_order_release);
    }

private:
    std::function<T()> build_;
    std::mutex mutex_;
    std::atomic<const T*> value_{nullptr};
    // Every value built, kept to the end of the process: a reset in a test
    // must not free a value another thread still reads.
    std::vector<std::unique_ptr<const T>> built_;
};

}  // namespace quorvane_ask::document
