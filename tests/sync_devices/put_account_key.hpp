// The child mode of the device test program that writes an account key into
// a device's keychain slot. A process keeps one connection to its session
// bus, so each device's bus is reached from a child started with that bus's
// address:
//
//   quorvane_sync_devices_tests --put-account-key BASE ACCOUNT   (key in hex on stdin)
#pragma once

namespace quorvane::testing {

inline constexpr const char* kPutAccountKey = "--put-account-key";

// The child's body: 0 when the key was stored.
int put_account_key_main(int argc, char** argv);

}  // namespace quorvane::testing
