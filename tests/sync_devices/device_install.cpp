/*
 * Prepares the device's notebook for sync, then runs this same program again as a child on the
 * device's bus, which gets the account key on standard input and stores it.
 */
#include "device_install.hpp"

#include <sys/wait.h>

#include "child_process.hpp"
#include "put_account_key.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {

namespace {

// High half of each byte first: 0x1f gives "1f", so 32 bytes make 64 digits.
std::string key_hex(const std::array<std::uint8_t, 32>& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace

std::string install_sync(const TestDevice& device, const std::string& api_base, const SyncInstall& install) {
    if (auto failed = install_notebook_sync(device.notebook(), api_base, install, device.label()); !failed.empty())
        return failed;
    // The mode name as the first argument makes main store the key instead of running the tests.
    std::vector<std::string> argv = {"/proc/self/exe", kPutAccountKey, api_base, install.account};
    ChildProcess child(argv, device.keyring().environment(), device.data().parent_path() / "put-account-key.log",
                       key_hex(install.key) + "\n");
    if (!child.started()) return "the key child did not start";
    const int status = child.wait();
    // A child ended by a signal has no exit code, so that is ruled out first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the key child failed: " + read_file(device.data().parent_path() / "put-account-key.log");
    return {};
}

}  // namespace quorvane::testing
