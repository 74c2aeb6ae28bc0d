// What a command handler answers: a JSON value (null for nothing), a
// BridgeError, or the shell's own failure (argument reading, state lookup)
// as a plain JSON string.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "dispatch/reply.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dispatch {

// The shell's own failure text, sent to the page as a JSON string.
struct ArgError {
    std::string text;
};

class Answer {
public:
    Answer() = default;  // null
    Answer(std::nullptr_t) {}
    Answer(error::BridgeError e) : reply_{false, error::to_invoke_error(e)} {}
    Answer(ArgError e) : reply_{false, string_json(e.text)} {}
    template <class E>
    Answer(quorvane_support::Failure<E> f) : Answer(std::move(f.error)) {}
    Answer(quorvane_support::Result<void, error::BridgeError> r) {
        if (!r) *this = Answer(std::move(r).error());
    }
    template <class T>
    Answer(quorvane_support::Result<T, error::BridgeError> r) {
        if (!r) *this = Answer(std::move(r).error());
        else *this = value(std::move(r).value());
    }

    // A value, written as JSON text; a value that cannot be written (a text
    // that is not UTF-8) answers the writer's description as an error.
    static Answer value(const nlohmann::json& v);
    static Answer value(const nlohmann::ordered_json& v);
    template <class T>
    static Answer value(const T& v) {
        try {
            return value(nlohmann::json(v));
        } catch (const nlohmann::json::exception& e) {
            return writer_failure(e.what());
        }
    }
    // A value already written as JSON text.
    static Answer raw_json(std::string text) {
        Answer a;
        a.reply_ = Reply{true, std::move(text)};
        return a;
    }

    bool ok() const noexcept { return reply_.ok; }
    const Reply& reply() const& noexcept { return reply_; }
    Reply reply() && noexcept { return std::move(reply_); }

    static std::string string_json(std::string_view text);

private:
    static Answer writer_failure(std::string_view description);
    Reply reply_;
};

}  // namespace quorvane::dispatch
