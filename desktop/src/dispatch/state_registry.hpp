// Shared state objects by type, the way the shell manages them: the first
// registration of a type wins, lookups work from any thread, and an object
// lives as long as the registry (the application's lives until the process
// exits).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

#include "dispatch/app_lease.hpp"

namespace quorvane::dispatch {

class StateRegistry {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;
    ~StateRegistry() { lease_->end(); }

    // Held by threads that may outlive the registry while they use it.
    std::shared_ptr<AppLease> lease() const { return lease_; }

    // Registers `object` as the state of type T; false (and `object` is not
    // kept) when a T is already registered.
    template <class T>
    bool manage(std::shared_ptr<T> object) {
        if (!object) return false;
        std::unique_lock lock(mutex_);
        return objects_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(object)))
            .second;
    }

    template <class T, class... Args>
    bool manage_new(Args&&... args) {
        return manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // The registered T, or null.
    template <class T>
    std::shared_ptr<T> get() const {
        std::shared_lock lock(mutex_);
        auto found = objects_.find(std::type_index(typeid(T)));
        if (found == objects_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    template <class T>
    bool has() const {
        return get<T>() != nullptr;
    }

private:
    std::shared_ptr<AppLease> lease_ = std::make_shared<AppLease>();
    mutable std::shared_mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace quorvane::dispatch
