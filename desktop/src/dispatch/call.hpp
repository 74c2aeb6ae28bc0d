// One invocation of a command as the shell delivers it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dispatch/reply.hpp"

namespace quorvane::dispatch {

// The arguments: a JSON document's text (normally an object keyed by the
// handler's camelCase parameter names) or, exceptionally, raw bytes.
struct Payload {
    std::variant<std::string, std::vector<std::uint8_t>> body = std::string("{}");

    static Payload json(std::string text) { return Payload{std::move(text)}; }
    static Payload bytes(std::vector<std::uint8_t> data) { return Payload{std::move(data)}; }
};

struct Call {
    std::string command;
    Payload payload;
    std::string window;  // the label of the calling window ("main", "quickcapture", ...)
    Responder reply;
};

}  // namespace quorvane::dispatch
