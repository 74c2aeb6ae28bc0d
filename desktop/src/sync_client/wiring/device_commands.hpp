// The settings page's commands over the account's devices: the roster
// ("sync_devices"), the device-lock confirmation that grants the one-time
// pass ("sync_device_lock"), removing and cutting off another device
// ("sync_forget_device", "sync_cut_off_device"), dropping an unused pass
// ("sync_device_pass_drop") and taking the notice that a cut-off was
// settled ("sync_cut_off_notice_take").
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::devices_commands {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::devices_commands
