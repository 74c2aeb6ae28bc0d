// A push body read without a JSON tree, when it is exactly in the form the
// desktop client writes it: `{"cursor":"…","device":"…","ops":[{"body":"…",
// "idem":"…"},…]}`, no space anywhere, every text plain printable ASCII
// without a quote or a backslash. Such a body is one the strict reader takes
// with these very texts (its keys are distinct and it nests three deep), so
// the route may use them instead of its tree; any other body answers none
// and goes to the strict reader, whose refusals stay the route's.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quorvane::testing {

struct PushAsSent {
    struct Op {
        std::string_view body, idem;
    };
    std::string_view cursor, device;
    std::vector<Op> ops;
};

// The texts of `body`, each a view into it; none unless the body is in the
// form above.
std::optional<PushAsSent> read_push_as_sent(std::string_view body);

}  // namespace quorvane::testing
