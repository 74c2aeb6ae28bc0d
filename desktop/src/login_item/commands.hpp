// The login-item commands of the settings pages: "login_item_status",
// "login_item_set" and "login_item_show_window" (their file work runs on the
// blocking pool) and "login_item_show_at_next_start".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "login_item/markers.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::login_item {

// {supported, enabled, translocated, showWindow}, in that order; fails with
// the enabled check's error text.
quorvane_support::Result<nlohmann::ordered_json, std::string> status(const ShowWindowAtLogin* show_window);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::login_item
