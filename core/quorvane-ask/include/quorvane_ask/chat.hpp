// One turn of a conversation, and one message to the answering model.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_ask {

enum class Role { System, User, Assistant };

// The name written into question ids and requests.
constexpr std::string_view role_name(Role role) {
    switch (role) {
        case Role::System:
            return "system";
        case Role::User:
            return "user";
        case Role::Assistant:
            return "assistant";
    }
    return "user";
}

struct ChatMessage {
    std::string content;
    Role role = Role::User;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace quorvane_ask
