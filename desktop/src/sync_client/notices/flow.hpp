// The account notices' flow over the board (notice_board.hpp): the
// dismissal of one card ("sync_dismiss_account_notice" {key, session}). It
// reports no failure: a dismissal with an old session epoch or a key that is
// not 32 hexadecimal digits does nothing and answers null. The drive loop
// reads the notices after a landed pass (drive/notices_read.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::notices {

void dismiss_notice(const States& three, const std::string& key,
                    std::uint64_t session);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::notices
