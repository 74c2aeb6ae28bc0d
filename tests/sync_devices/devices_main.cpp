// The device test program's entry: its tests, or the child mode that writes
// a key into a device's keychain.
#include <gtest/gtest.h>

#include <cstring>

#include "put_account_key.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], quorvane::testing::kPutAccountKey) == 0)
        return quorvane::testing::put_account_key_main(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
