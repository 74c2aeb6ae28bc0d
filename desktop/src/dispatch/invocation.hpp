// What a command handler sees of its call: the command name, the calling
// window, the shared state objects and event sink, and the arguments, read
// strictly by key in the order the handler asks for them.
//
//   Answer entry_get(Invocation& call) {
//       auto id = QV_TRY(call.arg<std::string>("id"));
//       auto notebook = QV_TRY(call.state<NotebookState>("notebook"));
//       ...
//   }
//
// An argument that cannot be read fails with the plain-string ArgError
// "invalid args `KEY` for command `NAME`: DETAIL", which QV_TRY returns as
// the call's answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch/answer.hpp"
#include "dispatch/args.hpp"
#include "dispatch/call.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dispatch {

// What the dispatcher hands every handler besides its arguments.
struct Services {
    StateRegistry& states;
    EventSink& events;
};

class Invocation {
public:
    Invocation(std::string command, const Payload& payload, std::string window, Services services);

    const std::string& command() const noexcept { return command_; }
    const std::string& window() const noexcept { return window_; }
    StateRegistry& states() const noexcept { return services_.states; }
    EventSink& events() const noexcept { return services_.events; }

    // A required argument: missing (or a payload that is not an object) and
    // wrong types fail.
    template <class T>
    quorvane_support::Result<T, ArgError> arg(std::string_view key) const {
        return arg_with<T>(key, &ArgDecode<T>::decode);
    }

    // An optional argument: a missing key or null reads as absent.
    template <class T>
    quorvane_support::Result<std::optional<T>, ArgError> optional_arg(std::string_view key) const {
        return optional_arg_with<T>(key, &ArgDecode<T>::decode);
    }

    // Reads with `reader`: (const nlohmann::json&) -> Result<T, std::string>.
    template <class T, class Reader>
    quorvane_support::Result<T, ArgError> arg_with(std::string_view key, Reader&& reader) const {
        auto value = lookup(key, /*optional=*/false);
        if (!value) return quorvane_support::fail(std::move(value).error());
        auto decoded = reader(**value);
        if (!decoded) return quorvane_support::fail(failure(key, decoded.error()));
        return T(std::move(decoded).value());
    }

    template <class T, class Reader>
    quorvane_support::Result<std::optional<T>, ArgError> optional_arg_with(std::string_view key,
                                                                           Reader&& reader) const {
        auto value = lookup(key, /*optional=*/true);
        if (!value) return quorvane_support::fail(std::move(value).error());
        if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
        auto decoded = reader(**value);
        if (!decoded) return quorvane_support::fail(failure(key, decoded.error()));
        return std::optional<T>(T(std::move(decoded).value()));
    }

    // A required text argument that is a secret (a recovery code): its text
    // is handed over and the parsed payload's copy is overwritten in place
    // and removed, so the handler's value (which it wipes when done) is the
    // only copy the call keeps. A second take of the key finds it missing.
    quorvane_support::Result<std::string, ArgError> take_secret_text(std::string_view key);

    // A shared state object by type; `key` names the parameter in the error.
    template <class T>
    quorvane_support::Result<std::shared_ptr<T>, ArgError> state(std::string_view key) const {
        auto object = services_.states.get<T>();
        if (!object) return quorvane_support::fail(state_missing(key));
        return object;
    }

    // The error text for `key` with the given detail.
    ArgError failure(std::string_view key, std::string_view detail) const;

    // Why a text payload cannot be a command's arguments: it does not parse,
    // or it is not an object. An empty text is no arguments at all. The
    // dispatcher refuses such a call before its handler runs, so a command
    // that reads no argument never acts on a payload it did not look at.
    std::optional<ArgError> payload_fault() const;

private:
    // The value under `key`: null pointer when optional and missing.
    quorvane_support::Result<const nlohmann::json*, ArgError> lookup(std::string_view key,
                                                                    bool optional) const;
    ArgError state_missing(std::string_view key) const;

    std::string command_;
    std::string window_;
    Services services_;
    bool bytes_ = false;
    std::optional<nlohmann::json> document_;
    std::string unreadable_;  // the reader's message when the payload text did not parse
};

}  // namespace quorvane::dispatch
