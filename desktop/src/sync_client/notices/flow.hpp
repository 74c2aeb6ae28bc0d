// The account notices' flows over the board (notice_board.hpp): the read after a
// landed pass, and the dismissal of one card ("sync_dismiss_account_notice"
// {key, session}). Neither reports a failure: a read that cannot be made
// leaves the notices due or waiting for their next trigger; a dismissal with
// an old session epoch or a key that is not 32 hexadecimal digits does
// nothing and answers null.
#pragma once

#include <cstdint>
#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/drive/cycle.hpp"

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::notices {

// After a landed pass, with the drive gate not held by the caller: reads
// the account's notices when they are due, on a client from `make` (the
// loop's quick one) without retries, and lets the loop tell the windows when
// the cards changed.
void after_cycle(const States& three, std::int64_t now_ms, const ClientMaker& make);

void dismiss_notice(const States& three, const std::string& key,
                    std::uint64_t session);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::notices
