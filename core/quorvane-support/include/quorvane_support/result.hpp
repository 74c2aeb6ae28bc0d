// A value or an error, in the spirit of std::expected (which g++ 12 lacks).
//
// Every fallible operation of the project returns Result<T, E> with the error
// type of its own subsystem; nothing is reported by exceptions across module
// boundaries.
//
//   Result<int, StorageError> count(...);
//   auto n = count(db);
//   if (!n) return fail(n.error());
//   use(*n);
//
// QV_TRY(expr) evaluates a Result and, on error, returns that error from the
// enclosing function (whose own Result must accept the same error type);
// otherwise it yields the value.
#pragma once

#include <cassert>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane_support {

template <class E>
struct Failure {
    E error;
};

// Wraps an error so that it converts into any Result<T, E>.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    template <class U = T,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                       !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(state_); }
    const T& value() const& { assert(has_value()); return std::get<0>(state_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!has_value()); return std::get<1>(state_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    // Converts the error with f, keeping a value as it is.
    template <class F>
    auto map_error(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
        if (has_value()) return std::move(*this).value();
        return fail(std::invoke(std::forward<F>(f), std::move(*this).error()));
    }

private:
    std::variant<T, E> state_;
};

// The result of an operation that yields nothing but can fail.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;

    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & { assert(!has_value()); return std::get<1>(state_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(state_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

    template <class F>
    auto map_error(F&& f) && -> Result<void, std::invoke_result_t<F, E&&>> {
        if (has_value()) return {};
        return fail(std::invoke(std::forward<F>(f), std::move(*this).error()));
    }

private:
    std::variant<std::monostate, E> state_;
};

}  // namespace quorvane_support

// Statement expressions are a GNU extension, supported by g++ and clang.
#define QV_TRY(expr)                                                       \
    ({                                                                     \
        auto&& qv_try_result_ = (expr);                                    \
        if (!qv_try_result_) {                                             \
            return ::quorvane_support::fail(std::move(qv_try_result_).error()); \
        }                                                                  \
        std::move(qv_try_result_).value();                                 \
    })

#define QV_TRY_VOID(expr)                                                  \
    do {                                                                   \
        auto&& qv_try_result_ = (expr);                                    \
        if (!qv_try_result_) {                                             \
            return ::quorvane_support::fail(std::move(qv_try_result_).error()); \
        }                                                                  \
    } while (0)
