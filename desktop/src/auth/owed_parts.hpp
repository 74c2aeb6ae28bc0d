// The record of destructive work still owed, and its file form: one compact
// JSON object with twelve keys in a fixed order. Reading is strict about
// types and required keys and ignores keys it does not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::auth {

enum class EmptyKind { Remove, Wipe };
enum class DeleteState { Asking, Unknown, Confirmed, RecordingsGone, Said };

// An identity this device left behind in an account.
struct Retired {
    std::string account;
    std::string device;
    std::optional<std::string> left_row;
    friend bool operator==(const Retired&, const Retired&) = default;
};

struct Emptying {
    EmptyKind kind = EmptyKind::Remove;
    bool committed = false;
    std::optional<std::string> session_id;
    std::optional<Retired> retiring;
    friend bool operator==(const Emptying&, const Emptying&) = default;
};

struct DeletedAccount {
    std::string id;
    DeleteState state = DeleteState::Asking;
    friend bool operator==(const DeletedAccount&, const DeletedAccount&) = default;
};

struct OwedParts {
    std::optional<Emptying> emptying;
    bool page = false;
    bool page_replaced = false;
    bool page_wiped = false;
    std::optional<std::string> leaving_session;
    bool session = false;
    bool keys = false;
    std::optional<Retired> retired;
    std::optional<DeletedAccount> deleted_account;
    std::vector<std::string> recordings_at_press;
    std::optional<std::string> cut_off_notice;
    std::vector<std::string> cut_off_forgets;

    friend bool operator==(const OwedParts&, const OwedParts&) = default;
    // Nothing is owed.
    bool empty() const { return *this == OwedParts{}; }
};

std::string to_file_text(const OwedParts& parts);
// Fails with a short reason when the text is not a well-formed record.
quorvane_support::Result<OwedParts, std::string> parse_owed(std::string_view text);

}  // namespace quorvane::auth
